// Parsing: lines, tokens, macros, blocks and placement, includes and conditional compilation.
#include "script/script_compiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "script/script_system.h"

namespace {

// One row of the keyword table: the word a statement's first token must equal exactly, whether the
// statement is a declaration, and whether it takes a block.
struct KeywordInfo {
  const char* name;
  bool declaration;
  bool block;
};

// Indexed by statement kind (1-26).
const KeywordInfo kKeywords[27] = {
    {"", false, false},          {"include", true, false}, {"include_for_each", true, false},
    {"def", true, true},         {"ifdef", true, true},    {"ifndef", true, true},
    {"fun", true, true},         {"task", true, true},     {"action", true, true},
    {"do", true, true},          {"on", true, true},       {"when", true, true},
    {"init", true, true},        {"always", true, true},   {"class", true, true},
    {"with", true, true},        {"if", false, true},      {"else", false, true},
    {"for", false, true},        {"for_each", false, true}, {"break", false, false},
    {"set", false, false},       {"call", false, false},   {"return", false, false},
    {"call_fx", false, false},   {"after", false, true},   {"", false, false},
};

// Accepts only non-empty ASCII words of letters, digits and underscores that do not start with a
// digit: "a1" and "_x" pass, "1a", "f(x)" and "a.b" fail. ParseStatement uses this to decide
// whether a bare first word or a word after "=" is a call.
bool IsIdentifier(std::string_view t) {
  if (t.empty() || (t[0] >= '0' && t[0] <= '9')) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Kinds outside 1 to 25 give the empty string, so callers never index past the table.
const char* ScriptKeywordName(int kind) { return (kind >= 1 && kind <= 25) ? kKeywords[kind].name : ""; }

MScriptCompiler::MScriptCompiler(MScriptSystem* system, MScript* script) : m_system(system), m_script(script) {}

// Messages longer than the buffer are cut by vsnprintf. The source and current line are appended
// as "(name:line)"; when no file is being compiled the name is "?".
void MScriptCompiler::Error(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const char* source = m_file && m_file->source ? m_file->source->name.c_str() : "?";
  // While a compile message sink is set, the message goes only into it and nothing is logged.
  if (std::vector<MCompileMessage>* sink = m_system->CompileMessageSink()) {
    char placed[1200];
    std::snprintf(placed, sizeof placed, "%s (%s:%d)", text, source, m_line);
    sink->push_back({source, m_line, placed});
    return;
  }
  MLog(kLogError, "Script", "%s (%s:%d)", text, source, m_line);
}

// ---- Files ----

bool MScriptCompiler::CompileFile(const std::string& name, bool report, const MIncludeSubst* subst) {
  // The stack holds the names of the sources being compiled right now, so A including B including
  // A stops at the second A without recursing.
  for (const std::string& open : m_includeStack) {
    if (open == name) {
      Error("Script '%s' includes itself - not compiled again", name.c_str());
      return false;
    }
  }
  if (static_cast<int>(m_includeStack.size()) >= kMaxIncludeDepth) {
    Error("Too many nested includes - '%s' not compiled", name.c_str());
    return false;
  }
  // The source is looked up relative to the context's folder.
  const MScriptSource* source = m_system->Sources().Find(name, m_script->Folder());
  if (!source) {
    if (report) Error("Script '%s' does not exist!", name.c_str());
    return false;
  }
  CompileSourceText(source, subst);
  return true;
}

// Registers the text as a source and compiles it at once; unlike CompileFile it does not check the
// include stack or depth.
void MScriptCompiler::CompileText(const std::string& name, const std::string& text) {
  const MScriptSource* source = m_system->Sources().Register(name, text);
  CompileSourceText(source, nullptr);
}

// Compiles one source into the context's top-level chain, including when it is reached through an
// include nested inside a block. The outer file and line are saved so a nested include returns to
// the exact point it left, and the subst is copied because the caller's copy may not outlive the
// call.
void MScriptCompiler::CompileSourceText(const MScriptSource* source, const MIncludeSubst* subst) {
  FileState file;
  file.source = source;
  file.reader.Reset(source->text.data(), source->text.size());
  if (subst) file.subst = *subst;
  FileState* outerFile = m_file;
  int outerLine = m_line;
  m_file = &file;
  m_line = 0;
  m_includeStack.push_back(source->name);
  Chain* chain = &m_top;
  // The top level of a file is a block without braces; a stray "}" ends the file there.
  if (ParseBlock(kPlaceDecl, chain)) Error("Unexpected end of script");
  // Restores the outer file and line so error messages after the include name the includer again.
  m_includeStack.pop_back();
  m_file = outerFile;
  m_line = outerLine;
  // The context's top is refreshed after every file, so it already sees statements from includes
  // that finished.
  m_script->top = m_top.first;
}

// ---- Tokens and macros ----

void MScriptCompiler::Substitute(std::string_view in, std::string* out, int depth) {
  // A macro is "<...>". A '<' that is last, or is followed by a space, '=' or '>', is copied as
  // text, so "a < b", "<=" and "<>" survive.
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c != '<' || i + 1 >= in.size() || in[i + 1] == ' ' || in[i + 1] == '=' || in[i + 1] == '>') {
      out->push_back(c);
      ++i;
      continue;
    }
    // Counts nesting so that "<a<b>>" closes at the outer '>'. The inner macro is expanded first
    // by the recursive call below.
    size_t j = i + 1;
    int nesting = 1;
    for (; j < in.size(); ++j) {
      if (in[j] == '<') ++nesting;
      if (in[j] == '>' && --nesting == 0) break;
    }
    // An unclosed '<' is copied as text and scanning goes on at the next character.
    if (j >= in.size()) {
      out->push_back(c);
      ++i;
      continue;
    }
    std::string_view macro = in.substr(i + 1, j - i - 1);
    i = j + 1;
    if (macro.size() > kMaxMacroLength) {
      Error("Macro longer than %zu bytes - cut", kMaxMacroLength);
      macro = macro.substr(0, kMaxMacroLength);
    }
    // NAME, BASE_NAME and GROUP_NAME are replaced only inside a file included by include_for_each;
    // SCENE_NAME is replaced everywhere.
    const MIncludeSubst* subst = m_file ? &m_file->subst : nullptr;
    if (subst && subst->active && macro == "NAME") {
      out->append(subst->name);
    } else if (subst && subst->active && macro == "BASE_NAME") {
      out->append(subst->baseName);
    } else if (subst && subst->active && macro == "GROUP_NAME") {
      out->append(subst->groupName);
    } else if (macro == "SCENE_NAME") {
      out->append(m_script->SceneName()->Text());
    } else if (depth >= 8) {
      Error("Macros nested too deeply");
    } else {
      // Any other macro is evaluated as a token at compile time, and the text of its value is
      // written in its place: "<x>" becomes the current text of x.
      std::string inner;
      Substitute(macro, &inner, depth + 1);
      MValue v = CompileTimeValue(inner);
      std::string text;
      m_system->Machine().AppendText(v, &text);
      out->append(text);
    }
    // Output past four times the token buffer stops expansion; the caller then cuts the token to
    // the buffer size.
    if (out->size() > kScriptTokenBufferSize * 4) return;
  }
}

// Fills m_tokens with the macro-expanded tokens before the first token starting with a brace.
// braceIndex is the number of tokens before that brace, and extra tells whether anything follows
// it. The result is always true.
bool MScriptCompiler::CollectTokens(std::string_view line, int* braceIndex, std::string_view* brace, bool* extra) {
  MScriptTokenCutter cutter(line);
  std::string_view token;
  m_tokenCount = 0;
  *braceIndex = -1;
  *extra = false;
  bool tooMany = false;
  while (cutter.Next(&token)) {
    if (token[0] == '{' || token[0] == '}') {
      *braceIndex = m_tokenCount;
      *brace = token;
      std::string_view rest;
      *extra = cutter.Next(&rest);
      return true;
    }
    // Tokens past the limit are dropped with one error per line, but scanning continues so a
    // trailing "{" is still found.
    if (m_tokenCount == kScriptMaxLineTokens) {
      if (!tooMany) Error("Too many command parameters");
      tooMany = true;
      continue;
    }
    std::string& out = m_tokens[m_tokenCount++];
    out.clear();
    Substitute(token, &out, 0);
    if (out.size() >= kScriptTokenBufferSize) {
      Error("Token longer than %zu bytes - cut", kScriptTokenBufferSize - 1);
      out.resize(kScriptTokenBufferSize - 1);
    }
  }
  return true;
}

// ---- Blocks ----

int MScriptCompiler::PlaceOfBody(int kind, int place) const {
  // Object flags carry into bodies that keep the enclosing object, such as a fun inside a task.
  const int objectFlags = place & (kPlaceInObject | kPlaceInTask | kPlaceInClass | kPlaceInWith);
  switch (kind) {
    case kStmtTask:
    case kStmtAction:
      return kPlaceDecl | kPlaceInObject | kPlaceInTask;
    case kStmtClass:
      return kPlaceDecl | kPlaceInObject | kPlaceInClass;
    case kStmtWith:
      return kPlaceDecl | kPlaceInObject | kPlaceInWith;
    // A loop body allows break, but return only if the loop itself stood where return was allowed.
    case kStmtFor:
    case kStmtForEach:
      return kPlaceCode | kPlaceBreak | (place & kPlaceReturn);
    // An after body is plain code: neither break nor return is allowed in it.
    case kStmtAfter:
      return kPlaceCode;
    // These bodies inherit the place, so "break" inside an if inside a loop is allowed.
    case kStmtIf:
    case kStmtElse:
    case kStmtIfdef:
    case kStmtIfndef:
      return place;
    default:
      // Other bodies (fun, do, on, when, init, always) are code that may return.
      return kPlaceCode | kPlaceReturn | objectFlags;
  }
}

bool MScriptCompiler::ParseBlock(int place, Chain* chain) {
  // Parsing recurses once per open block: a bound keeps hostile text from exhausting the stack.
  if (m_blockDepth >= kMaxBlockDepth) {
    Error("Blocks nested too deeply (at most %d) - block left out", kMaxBlockDepth);
    return SkipBlock();
  }
  // Guard object that keeps m_blockDepth balanced on every return path.
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } open(m_blockDepth);
  std::string_view line;
  while (m_file->reader.Next(&line)) {
    m_line = m_file->reader.LineNumber();
    MScriptTokenCutter cutter(line);
    std::string_view first;
    // Lines with no tokens are skipped.
    if (!cutter.Next(&first)) continue;
    // A line starting with '}' always ends the block; "}}" or "} x" is reported but still ends it.
    if (first[0] == '}') {
      std::string_view more;
      if (first.size() != 1 || cutter.Next(&more)) Error("End of block '}' must be on separate line");
      return true;
    }
    // A statement may itself close the block ("statement }").
    if (ParseStatement(place, chain, line)) return true;
  }
  return false;
}

// Skips without compiling. A '}' closes only as the first token of a line, while a '{' anywhere
// opens a level: "if x {" inside the skipped text raises the depth to 2.
bool MScriptCompiler::SkipBlock() {
  int depth = 1;
  std::string_view line;
  while (m_file->reader.Next(&line)) {
    m_line = m_file->reader.LineNumber();
    MScriptTokenCutter cutter(line);
    std::string_view token;
    bool first = true;
    while (cutter.Next(&token)) {
      if (token[0] == '}' && first) {
        if (--depth == 0) return true;
      } else if (token[0] == '{') {
        ++depth;
      }
      first = false;
    }
  }
  return false;
}

// Looks past blank lines for a line that is exactly "{". If found, it is consumed and m_line moves
// there; otherwise the reader is restored so the lines are parsed normally.
bool MScriptCompiler::NextLineOpensBlock() {
  MScriptLineReader saved = m_file->reader;
  std::string_view line;
  while (m_file->reader.Next(&line)) {
    MScriptTokenCutter cutter(line);
    std::string_view token, more;
    if (!cutter.Next(&token)) continue;
    if (token == "{" && !cutter.Next(&more)) {
      m_line = m_file->reader.LineNumber();
      return true;
    }
    break;
  }
  m_file->reader = saved;
  return false;
}

// ---- Statements ----

bool MScriptCompiler::ParseStatement(int place, Chain* chain, std::string_view line) {
  int braceIndex;
  std::string_view brace;
  bool extra;
  CollectTokens(line, &braceIndex, &brace, &extra);
  bool hasBlock = false;
  bool closesBlock = false;
  if (braceIndex >= 0) {
    if (brace[0] == '}') {
      // "statement }": the statement is kept and the block still ends here.
      Error("End of block '}' must be on separate line");
      closesBlock = true;
    } else if (brace != "{" || extra) {
      Error("Beginning of block '{' must be last token on the line");
      // A statement with a misplaced '{' is dropped; a lone misplaced brace falls through to the
      // empty-statement case.
      if (m_tokenCount > 0) return false;
    } else {
      hasBlock = true;
    }
  }
  // Only a brace was on the line: a "{" with nothing before it is an error and its block is
  // skipped.
  if (m_tokenCount == 0) {
    if (hasBlock) {
      Error("Invalid command - {");
      SkipBlock();
    }
    return closesBlock;
  }

  // The match is exact, after macro expansion, against the first token.
  int kind = 0;
  for (int k = 1; k <= 25; ++k) {
    if (m_tokens[0] == kKeywords[k].name) {
      kind = k;
      break;
    }
  }
  int firstParam = 1, paramEnd = m_tokenCount, targetCount = 0;
  bool isSet = false;
  if (kind == kStmtSet) {
    isSet = true;
    kind = kStmtSet;
  } else if (kind == 0) {
    int equals = -1, equalsCount = 0;
    for (int i = 0; i < m_tokenCount; ++i) {
      if (m_tokens[i] == "=") {
        if (equals < 0) equals = i;
        ++equalsCount;
      }
    }
    // More than one '=', or a line that starts with '=', is rejected.
    if (equalsCount > 1 || equals == 0) {
      Error("Invalid assignment");
      if (hasBlock) SkipBlock();
      return closesBlock;
    }
    if (equals > 0) {
      targetCount = equals;
      firstParam = equals + 1;
      kind = kStmtSet;
      if (firstParam < m_tokenCount) {
        const std::string& v = m_tokens[firstParam];
        if (v == "call") {
          kind = kStmtCall;
          ++firstParam;
        } else if (IsIdentifier(v) && !m_system->Words().IsReserved(Intern(v.c_str()))) {
          kind = kStmtCall;
        }
      }
    } else if (m_tokens[0].find('(') != std::string::npos) {
      if (m_tokenCount != 1) {
        Error("Additional parameters after function call are not supported!");
        if (hasBlock) SkipBlock();
        return closesBlock;
      }
      kind = kStmtSingleCall;
      firstParam = 0;
    } else if (IsIdentifier(m_tokens[0])) {
      kind = kStmtCall;
      firstParam = 0;
    } else {
      Error("Invalid command - %s", m_tokens[0].c_str());
      if (hasBlock) SkipBlock();
      return closesBlock;
    }
  }

  // Placement.
  bool declaration = kind <= kStmtWith;
  if ((declaration && !(place & kPlaceDecl)) || (!declaration && !(place & kPlaceCode))) {
    Error("This command cannot be used here!");
    if (hasBlock) SkipBlock();
    return closesBlock;
  }
  if (kind == kStmtBreak && !(place & kPlaceBreak)) {
    Error("Command 'break' is not allowed here!");
    return closesBlock;
  }
  if (kind == kStmtReturn && !(place & kPlaceReturn)) {
    Error("Command 'return' is not allowed here!");
    return closesBlock;
  }
  // Only kinds that may take a block look ahead for a "{" on the next line.
  bool mayHaveBlock = KindMayHaveBlock(kind);
  if (!hasBlock && mayHaveBlock && NextLineOpensBlock()) hasBlock = true;
  // A block on a kind that cannot take one is skipped entirely, and the statement compiles without
  // it.
  if (hasBlock && !mayHaveBlock) {
    Error("Command '%s' cannot have a block", m_tokens[0].c_str());
    SkipBlock();
    hasBlock = false;
  }

  switch (kind) {
    // Included statements join the top-level chain rather than the current block.
    case kStmtInclude:
      if (m_tokenCount != 2) {
        Error("Invalid syntax, expected: include <script-name>");
        return closesBlock;
      }
      Include(m_tokens[1], true, nullptr);
      return closesBlock;
    case kStmtIncludeForEach:
      if (m_tokenCount != 3) {
        Error("Invalid syntax, expected: include_for_each <objects> <script-name>");
        return closesBlock;
      }
      IncludeForEach();
      return closesBlock;
    // ifdef and ifndef are settled now and leave no statement of their own.
    case kStmtIfdef:
    case kStmtIfndef:
      Ifdef(kind, place, chain, hasBlock);
      return closesBlock;
    // "def {" alone compiles as a statement whose block runs at once; "def x v {" is rejected.
    case kStmtDef:
      if (hasBlock && m_tokenCount == 1) break;
      if (hasBlock) {
        Error("Invalid syntax, expected: 'def { ... }' or 'def <variable> <value>' or 'def <variable> = <value>'");
        SkipBlock();
        return closesBlock;
      }
      Def(place, chain);
      return closesBlock;
    case kStmtFor:
    case kStmtForEach:
      // The loop index must start with '%'.
      if (m_tokenCount < 2 || m_tokens[1][0] != '%') {
        Error("Loop index must be local variable");
        if (hasBlock) SkipBlock();
        return closesBlock;
      }
      break;
    default:
      break;
  }
  CompileStatement(kind, place, chain, hasBlock, firstParam, paramEnd, targetCount, isSet);
  return closesBlock;
}

void MScriptCompiler::CompileStatement(int kind, int place, Chain* chain, bool hasBlock, int firstParam,
                                       int paramEnd, int targetCount, bool isSet) {
  // Cells are laid out as an optional block cell, then the header, the params and the targets. "a
  // = add b c" is a call with 3 params and 1 target: 0+1+3+1 = 5 cells when the kind takes no
  // block.
  const bool mayHaveBlock = KindMayHaveBlock(kind);
  const bool rootBlock = kind <= kStmtWith;
  const int paramCount = paramEnd - firstParam;
  const int cellCount = (mayHaveBlock ? 1 : 0) + 1 + paramCount + targetCount;
  MCodeAddr addr;
  MCodeCell* cells = m_system->Heap().Allocate(cellCount, &addr);
  if (!cells) {
    Error("Script code heap is full");
    if (hasBlock) SkipBlock();
    return;
  }
  // addr and s point at the header, so the block cell is s[-1].
  if (mayHaveBlock) {
    ++addr.cell;
    ++cells;
  }
  MCodeCell* s = cells;
  s->header.kind = static_cast<uint8_t>(kind);
  // Declaration kinds get a root block of their own; others get a plain code block.
  s->header.blockType = hasBlock ? (rootBlock ? kBlockRoot : kBlockCode) : kBlockNone;
  s->header.paramCount = static_cast<uint8_t>(paramCount);
  s->header.targetCount = static_cast<uint8_t>(targetCount);
  s->header.next = MCodeAddr();
  s->header.line = m_line;
  // The source index is -1 when no file is being compiled.
  s->header.source = static_cast<int16_t>(m_file ? m_file->source->index : -1);
  s->header.isSet = isSet ? 1 : 0;
  s->header.spare = 0;
  s->header.form = kFormNone;
  ++m_system->Heap().statements;
  // Appends to the chain; the first statement sets the chain's start.
  if (chain->last) {
    chain->last->header.next = addr;
  } else {
    chain->first = addr;
  }
  chain->last = s;

  // While a declaration's params and body compile, locals are counted in its new root block; the
  // outer root is restored afterwards.
  MRootBlock* outerRoot = m_root;
  MRootBlock* root = nullptr;
  if (rootBlock) {
    root = m_system->NewRootBlock(m_script);
    m_root = root;
  }
  MValue* params = &s[1].value;
  for (int i = 0; i < paramCount; ++i) {
    int mode = kModeReserved;
    std::string_view token = m_tokens[firstParam + i];
    if (i == 0 && (kind == kStmtFun || kind == kStmtClass || kind == kStmtCall)) mode = kModeIdentifier;
    // A fun name written ".f" is stored as "f".
    if (i == 0 && kind == kStmtFun && !token.empty() && token[0] == '.') token.remove_prefix(1);
    if (i == 1 && kind == kStmtCallFx) mode = kModeIdentifier;
    if (i == 1 && (kind == kStmtTask || kind == kStmtAction || kind == kStmtDo)) mode = kModeText;
    if (i == 0 && kind == kStmtDo) mode = kModeText;
    params[i] = CompileToken(token, mode);
  }
  // The locals compiled from a fun's params so far become its parameters.
  if (kind == kStmtFun) root->paramCount = root->localCount;
  if ((kind == kStmtFor || kind == kStmtForEach) && paramCount > 0 && Tag(params[0]) == kTagNodeLocal) {
    params[0].type = kTagNodeLoopVariable;
  }
  // "if a op b" with a constant operator: the runner compares without reading the condition.
  if (kind == kStmtIf && paramCount == 3 && ToName(params[1])) {
    const MScriptWords& w = m_system->Words();
    MCompareOp op = CompareOpFromName(ToName(params[1]));
    const MName* left = ToName(params[0]);
    const MName* right = ToName(params[2]);
    // Operands not, and or mark a compound condition, which gets no short form.
    bool logic = left == w.kwNot || left == w.kwAnd || left == w.kwOr || right == w.kwAnd || right == w.kwOr;
    // spare holds the operator; ChooseForm picks the compare form from it.
    if (op != kCompareNone && !logic) s->header.spare = static_cast<uint8_t>(op);
  }
  // Targets follow the params and are compiled from tokens 0 to targetCount-1.
  MValue* targets = params + paramCount;
  for (int i = 0; i < targetCount; ++i) targets[i] = CompileToken(m_tokens[i], kModeReserved);
  s->header.form = static_cast<uint8_t>(ChooseForm(s)) & 0x7F;

  // The body is parsed with the place PlaceOfBody gives this kind.
  if (hasBlock) {
    Chain body;
    // A block still open at the end of the file is reported at the line that opened it.
    if (!ParseBlock(PlaceOfBody(kind, place), &body)) ErrorAt(s, "Expected }");
    ++m_system->Heap().blocks;
    if (rootBlock) {
      root->first = body.first;
      s[-1].value = MakeRef(kTagNodeRootBlock, root);
    } else {
      s[-1].value = MakeCodeBlock(body.first);
    }
  }
  m_root = outerRoot;

  // def { ... } runs at once.
  if (kind == kStmtDef && hasBlock && root) {
    m_system->Machine().RunRoot(root, nullptr, 0);
    s->header.kind = kStmtElse;  // already done: the declaration pass skips it
  }
}

// The first matching rule wins, so the order of the checks matters. plainPlace accepts references,
// locals and loop variables.
int MScriptCompiler::ChooseForm(const MCodeCell* s) {
  const MStatementHeader& h = s->header;
  const MValue* params = StatementParams(s);
  const auto plainPlace = [](const MValue& cell) {
    return Tag(cell) == kTagNodeReference || Tag(cell) == kTagNodeLocal || Tag(cell) == kTagNodeLoopVariable;
  };
  if (h.kind == kStmtSet && h.targetCount == 1 && h.paramCount == 1) return kFormSetOne;
  if (h.kind == kStmtIf && h.spare) return kFormIfCompare;
  if (h.kind == kStmtReturn && h.paramCount == 1) return kFormReturnOne;
  if (h.kind == kStmtFor && (h.paramCount == 3 || h.paramCount == 4) && Tag(params[0]) == kTagNodeLoopVariable) {
    return kFormFor;
  }
  // "add x 1" (3 params, a place, then a constant or a place) gives the add form; other calls
  // whose second param is a place give the call-place form.
  if (h.kind == kStmtCall && h.targetCount == 0 && h.paramCount >= 2 && Tag(params[0]) == kTagNodeIdentifier &&
      plainPlace(params[1])) {
    static MName* const add = InternPermanent("add");
    if (h.paramCount == 3 && Ptr<MIdentifier>(params[0])->name == add && (!IsNode(params[2]) || plainPlace(params[2]))) {
      return kFormAddPlace;
    }
    return kFormCallPlace;
  }
  // A call with at most one target, which must be a plain place, gets the script-call form.
  if (h.kind == kStmtCall && h.targetCount <= 1 && h.paramCount >= 1 && Tag(params[0]) == kTagNodeIdentifier &&
      (h.targetCount == 0 || plainPlace(StatementTargets(s)[0]))) {
    return kFormCallScript;
  }
  return kFormNone;
}

// ---- Includes, def and conditional compilation ----

void MScriptCompiler::Include(const std::string& name, bool report, const MIncludeSubst* subst) {
  CompileFile(name, report, subst);
}

// The token is read with the machine's current context set to the context being compiled, and the
// outer context is restored after.
MValue MScriptCompiler::CompileTimeValue(std::string_view token) {
  MValue cell = CompileToken(token, kModeReserved);
  MScriptMachine& machine = m_system->Machine();
  MScript* outer = machine.script;
  machine.script = m_script;
  MValue v = machine.Read(cell);
  machine.script = outer;
  return v;
}

void MScriptCompiler::IncludeForEach() {
  // The name is copied because nested compiles overwrite m_tokens.
  const std::string name = m_tokens[2];
  MValue objects = CompileTimeValue(m_tokens[1]);
  std::vector<MValue> elements;
  // Arrays are 1-based; groups are expanded through the host; any other value is taken as a single
  // element.
  if (Tag(objects) == kTagArray) {
    MArray* a = Ptr<MArray>(objects);
    for (int i = 1; i <= ArrayCount(a); ++i) elements.push_back(*ArrayGet(a, i));
  } else if (Tag(objects) == kTagGroup) {
    m_system->Host().ForEachGroupElement(
        objects, [](const MValue& e, void* user) { static_cast<std::vector<MValue>*>(user)->push_back(e); },
        &elements);
  } else {
    elements.push_back(objects);
  }
  for (const MValue& element : elements) {
    MScriptHostElement info;
    // Elements without a description or name are skipped, as are names ending in "_h".
    if (!m_system->Host().DescribeElement(element, &info) || !info.name) continue;
    std::string text = info.name->Text();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "_h") == 0) continue;
    MIncludeSubst subst;
    subst.active = true;
    MName* base = info.name->ArrayBase();
    if (base) {
      // Only the first element of an array variable is visited.
      if (!(info.flags & 0x10)) continue;
      // An array element's name is cut at its last '_', so "lamp_2" gives "lamp".
      size_t underscore = text.rfind('_');
      text = text.substr(0, underscore);
      subst.groupName = text;
    } else {
      subst.groupName = text;
    }
    subst.name = text;
    size_t first = text.find('_');
    // BASE_NAME is the text after the first '_': "room_lamp" gives "lamp", and a name without '_'
    // gives empty.
    subst.baseName = first == std::string::npos ? std::string() : text.substr(first + 1);
    Include(name, true, &subst);
  }
}

// Needs a target ending in "[]" with something before it, and a list in brackets. It splits the
// list on commas outside brackets and quotes: "[1, (2,3), 'a,b']" gives three items, each
// evaluated at compile time.
bool MScriptCompiler::ConstArray(std::string_view target, std::string_view list) {
  if (target.size() < 3 || target.substr(target.size() - 2) != "[]" || list.size() < 2 || list.front() != '[' ||
      list.back() != ']') {
    return false;
  }
  MValue arrayValue = CompileToken(target, kModeReserved);
  if (Tag(arrayValue) != kTagArray) return false;
  MArray* array = Ptr<MArray>(arrayValue);
  // The array is cleared, so a second def replaces the items rather than adding to them.
  array->Clear();
  std::string_view inner = list.substr(1, list.size() - 2);
  size_t start = 0;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i <= inner.size(); ++i) {
    // A comma is added past the end so the last item is flushed.
    char c = i < inner.size() ? inner[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      std::string_view item = inner.substr(start, i - start);
      // "[]" gives an empty array rather than one empty item.
      if (!(item.empty() && i == inner.size() && start == 0)) ArrayAppend(array, CompileTimeValue(item));
      start = i + 1;
    }
  }
  return true;
}

// Accepts "def x v" and "def x = v". Outside a with block the value is evaluated and stored at
// once, and no statement is added.
void MScriptCompiler::Def(int place, Chain* chain) {
  std::string_view target, value;
  if (m_tokenCount == 3) {
    target = m_tokens[1];
    value = m_tokens[2];
  } else if (m_tokenCount == 4 && m_tokens[2] == "=") {
    target = m_tokens[1];
    value = m_tokens[3];
  } else {
    Error("Invalid syntax, expected: 'def { ... }' or 'def <variable> <value>' or 'def <variable> = <value>'");
    return;
  }
  if (target.size() > 2 && target.substr(target.size() - 2) == "[]") {
    if (!ConstArray(target, value)) Error("Invalid syntax for const array - 'def #array[] [...]'");
    return;
  }
  if (place & kPlaceInWith) {
    // Inside `with` the value becomes a member of each object: the declaration pass does it.
    m_tokens[1] = std::string(target);
    m_tokens[2] = std::string(value);
    CompileStatement(kStmtDef, place, chain, false, 1, 3, 0, false);
    return;
  }
  MValue v = CompileTimeValue(value);
  // The target is compiled and written through the machine with the compiled context as current;
  // the previous context is restored after.
  MValue cell = CompileToken(target, kModeReserved);
  MScriptMachine& machine = m_system->Machine();
  MScript* outer = machine.script;
  machine.script = m_script;
  machine.Evaluate(cell, 2, &v);
  machine.script = outer;
}

// The condition is evaluated at compile time. Without a block nothing else happens; with one, a
// true condition parses the body into the current chain and a false one skips it.
void MScriptCompiler::Ifdef(int kind, int place, Chain* chain, bool hasBlock) {
  if (m_tokenCount < 2) {
    Error("Invalid syntax, expected condition");
    if (hasBlock) SkipBlock();
    return;
  }
  MValue values[kScriptMaxLineTokens];
  int count = m_tokenCount - 1;
  for (int i = 0; i < count; ++i) values[i] = CompileTimeValue(m_tokens[i + 1]);
  bool condition = m_system->Machine().EvaluateCondition(values, count);
  if (kind == kStmtIfndef) condition = !condition;
  if (!hasBlock) return;
  if (condition) {
    // The body belongs to the place where ifdef stands: its statements join the current block.
    const int opened = m_line;
    // An unclosed body is reported at the ifdef line rather than at the end of the file.
    if (!ParseBlock(place, chain)) {
      m_line = opened;
      Error("Expected }");
    }
  } else {
    SkipBlock();
  }
}
