// The compiler: lines and tokens into statements in the code heap, macros, conditional compilation,
// includes, token compilation into expression cells, and the declaration pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/code_heap.h"
#include "script/script_lexer.h"
#include "script/script_source.h"

class MScriptSystem;

/// Token compile modes: a bare word must be reserved (0), is text (1), or is an identifier (2).
enum MTokenMode : int { kModeReserved = 0, kModeText = 1, kModeIdentifier = 2 };

/// The substitutions of one include_for_each inclusion.
struct MIncludeSubst {
  bool active = false;
  std::string name;
  std::string baseName;
  std::string groupName;
};

/// Where a statement stands: what it may be.
enum MPlace : int {
  kPlaceDecl = 1,
  kPlaceCode = 2,
  kPlaceBreak = 4,
  kPlaceReturn = 8,
  /// Inside a task, action, class or with body.
  kPlaceInObject = 16,
  kPlaceInTask = 32,
  kPlaceInClass = 64,
  kPlaceInWith = 128,
};

/// Compiles script text into one context. One compiler per CompileScene (or per harness file).
class MScriptCompiler {
 public:
  static constexpr int kMaxIncludeDepth = 64;
  /// Blocks open at once (the top level of every file being compiled counts as one).
  static constexpr int kMaxBlockDepth = 128;
  static constexpr size_t kMaxMacroLength = 255;

  MScriptCompiler(MScriptSystem* system, MScript* script);

  /// Compiles the named source at the end of the context's top level. `report` logs a missing source.
  /// Returns false when the source does not exist or is already being compiled (an include cycle).
  bool CompileFile(const std::string& name, bool report, const MIncludeSubst* subst = nullptr);
  /// Compiles a text given directly (tests, fuzzing), under the source name `name`.
  void CompileText(const std::string& name, const std::string& text);
  /// The declaration pass over the top level compiled so far (each statement is declared once).
  void DeclarePass();
  /// Applies the body declarations of a task's declaring statement to `task` (a sub-task or a clone made
  /// at run time). Returns the number of `init` blocks it added to the context (they are the last ones).
  int DeclareTaskBody(MTask* task);

  /// Compiles one token into an expression cell. Bad tokens log their message and give null.
  MValue CompileToken(std::string_view token, int mode);

  /// Logs a compile error with the current source and line.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  struct Chain {
    MCodeAddr first;
    MCodeCell* last = nullptr;
  };
  struct FileState {
    const MScriptSource* source = nullptr;
    MScriptLineReader reader;
    MIncludeSubst subst;
  };
  struct DeclContext {
    MTask* task = nullptr;
    MClass* cls = nullptr;
    MValue object = MakeNull();
    bool inObject = false;
  };

  // Parsing (script_compiler.cpp).
  void CompileSourceText(const MScriptSource* source, const MIncludeSubst* subst);
  /// Parses lines into `chain` until a "}" (returns true) or the end of the file (false).
  bool ParseBlock(int place, Chain* chain);
  /// Skips lines to the "}" that closes the block just opened. Returns false at the end of the file.
  bool SkipBlock();
  bool CollectTokens(std::string_view line, int* braceIndex, std::string_view* brace, bool* extra);
  void Substitute(std::string_view in, std::string* out, int depth);
  /// Returns true when the line also ended the block ("statement }").
  bool ParseStatement(int place, Chain* chain, std::string_view line);
  /// The runner's short form for a compiled statement (kFormNone when it has none).
  int ChooseForm(const MCodeCell* s);
  void CompileStatement(int kind, int place, Chain* chain, bool hasBlock, int firstParam, int paramEnd,
                        int targetCount, bool isSet);
  bool NextLineOpensBlock();
  void Include(const std::string& name, bool report, const MIncludeSubst* subst);
  void IncludeForEach();
  void Def(int place, Chain* chain);
  bool ConstArray(std::string_view target, std::string_view list);
  void Ifdef(int kind, int place, Chain* chain, bool hasBlock);
  MValue CompileTimeValue(std::string_view token);
  int PlaceOfBody(int kind, int place) const;

  // Tokens (compile_token.cpp).
  MValue CompileNumber(std::string_view token);
  MValue CompileIndex(std::string_view token, size_t close);
  MValue CompileCall(std::string_view token, size_t close);
  MValue CompileScoped(std::string_view token, size_t second);
  MValue CompileMember(std::string_view token, size_t dot);
  MValue CompilePrefixed(std::string_view token, int mode);
  MValue CompileQualified(std::string_view scene, std::string_view name, int row, int mode);
  MValue CompileInContext(MScript* context, int row, std::string_view name, bool global);
  MValue CompileLocal(std::string_view token);
  MIdentifier* NewIdentifier(MScript* context, MName* name);

  // Declarations (script_declare.cpp).
  void DeclareChain(MCodeAddr first, const DeclContext& ctx);
  void DeclareStatement(const MCodeCell* s, const DeclContext& ctx);
  void DeclareFun(const MCodeCell* s, const DeclContext& ctx);
  void DeclareFunFor(const MCodeCell* s, const MValue& objectValue, MName* name);
  void DeclareTask(const MCodeCell* s, const DeclContext& ctx);
  void DeclareDo(const MCodeCell* s, const DeclContext& ctx);
  void DeclareClass(const MCodeCell* s, const DeclContext& ctx);
  void DeclareWith(const MCodeCell* s, const DeclContext& ctx);
  void DeclareOn(const MCodeCell* s, const DeclContext& ctx);
  void ErrorAt(const MCodeCell* s, const char* format, ...) __attribute__((format(printf, 3, 4)));
  MFunction* MemberFunction(const MValue& objectValue, MName* name);

  MScriptSystem* m_system;
  MScript* m_script;
  FileState* m_file = nullptr;
  int m_line = 0;
  int m_blockDepth = 0;
  MRootBlock* m_root = nullptr;
  Chain m_top;
  MCodeAddr m_declared;
  std::vector<std::string> m_includeStack;
  std::string m_tokens[kScriptMaxLineTokens];
  int m_tokenCount = 0;
  int m_macroDepth = 0;
};
