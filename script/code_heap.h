// The code heap: every compiled statement of every script, in pages of cells, plus the arena that holds
// compiled expression nodes. Nothing is freed while the project is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "script/script.h"

/// Statement kinds: the keyword table's entry numbers.
enum MStatementKind : uint8_t {
  kStmtInclude = 1,
  kStmtIncludeForEach = 2,
  kStmtDef = 3,
  kStmtIfdef = 4,
  kStmtIfndef = 5,
  kStmtFun = 6,
  kStmtTask = 7,
  kStmtAction = 8,
  kStmtDo = 9,
  kStmtOn = 10,
  kStmtWhen = 11,
  kStmtInit = 12,
  kStmtAlways = 13,
  kStmtClass = 14,
  kStmtWith = 15,
  kStmtIf = 16,
  kStmtElse = 17,
  kStmtFor = 18,
  kStmtForEach = 19,
  kStmtBreak = 20,
  kStmtSet = 21,
  kStmtCall = 22,
  kStmtReturn = 23,
  kStmtCallFx = 24,
  kStmtAfter = 25,
  kStmtSingleCall = 26,
};

/// Short forms of statements whose cells allow a direct path in the runner. Each still checks at run
/// time what the compiler cannot know (what an identifier resolves to, the type of a value) and falls
/// back to the general way.
enum MStatementForm : uint8_t {
  kFormNone = 0,
  /// A call whose callee is an identifier, whose second cell is a plain place (a variable or a local)
  /// and whose other cells are plain reads, without targets: `add #x 5`.
  kFormCallPlace = 1,
  /// `a = b` with one plain target and one plain parameter.
  kFormSetOne = 2,
  /// `if a op b` with a comparison operator.
  kFormIfCompare = 3,
  /// kFormCallPlace of `add` with one more cell that reads without side effects: `add #x 5`. Numbers
  /// are added in the runner while `add` is still the language's own built-in.
  kFormAddPlace = 4,
  /// `return a`.
  kFormReturnOne = 5,
  /// `for %i from to [step]`: the loop runs inside the block runner, without a nested one per pass.
  kFormFor = 6,
  /// A call whose callee is an identifier, without targets or with one plain target: when it names a
  /// script function, the arguments go straight into the callee's frame.
  kFormCallScript = 7,
};

enum MBlockType : uint8_t { kBlockNone = 0, kBlockCode = 1, kBlockRoot = 2 };

/// The header cell of a statement.
struct MStatementHeader {
  uint8_t kind;
  uint8_t blockType;
  uint8_t paramCount;
  uint8_t targetCount;
  MCodeAddr next;
  int32_t line;
  int16_t source;
  /// Set on `set` statements (kind 21 written with the keyword).
  uint8_t isSet : 1;
  /// The runner's short form of the statement (MStatementForm), chosen by the compiler from the shape
  /// of its cells; kFormNone runs the general way.
  uint8_t form : 7;
  /// For `if a op b`: the comparison (MCompareOp), else 0.
  uint8_t spare;
};

/// One cell of the heap: a value, or a statement header.
union MCodeCell {
  MCodeCell() : value() {}
  MValue value;
  MStatementHeader header;
};
static_assert(sizeof(MStatementHeader) <= sizeof(MValue), "a header fits one cell");

/// True for statement kinds that may have a block.
inline bool KindMayHaveBlock(int kind) {
  return (kind >= kStmtDef && kind <= kStmtElse) || kind == kStmtFor || kind == kStmtForEach || kind == kStmtAfter;
}

inline const MValue* StatementParams(const MCodeCell* s) { return &s[1].value; }
inline const MValue* StatementTargets(const MCodeCell* s) { return &s[1 + s->header.paramCount].value; }
/// The block cell (tag 267, 268 or null); only for kinds that may have a block.
inline const MValue& StatementBlock(const MCodeCell* s) { return s[-1].value; }

inline MValue MakeCodeBlock(MCodeAddr first) {
  return MakeInt(kTagNodeCodeBlock, (static_cast<int64_t>(static_cast<uint16_t>(first.page)) << 16) |
                                    static_cast<uint16_t>(first.cell));
}
inline MCodeAddr CodeBlockAddr(const MValue& v) {
  MCodeAddr a;
  a.page = static_cast<int16_t>(static_cast<uint16_t>(v.bits >> 16));
  a.cell = static_cast<int16_t>(static_cast<uint16_t>(v.bits));
  return a;
}

/// Pages of cells addressed by (page, cell).
class MCodeHeap {
 public:
  static constexpr int kPageCells = 1024;
  static constexpr int kMaxPages = 32767;

  /// Reserves `count` consecutive cells (at most one page). Returns null when the heap is full.
  MCodeCell* Allocate(int count, MCodeAddr* addr);

  /// The cell at `addr`, or null for "none".
  MCodeCell* Resolve(MCodeAddr addr) const {
    if (addr.IsNone()) return nullptr;
    return m_pages[static_cast<size_t>(addr.page)].get() + addr.cell;
  }

  /// The address of a cell of this heap (its page is searched from the newest).
  MCodeAddr AddressOf(const MCodeCell* cell) const;

  int statements = 0;
  int cells = 0;
  int blocks = 0;

 private:
  std::vector<std::unique_ptr<MCodeCell[]>> m_pages;
  int m_used = kPageCells;
};

/// Bump allocator for compiled expression nodes and other compile-time records (trivially destructible).
class MNodeArena {
 public:
  template <class T>
  T* New() {
    void* p = Allocate(sizeof(T), alignof(T));
    return new (p) T();
  }
  MValue* NewValues(int count) {
    MValue* v = static_cast<MValue*>(Allocate(sizeof(MValue) * static_cast<size_t>(count > 0 ? count : 1), 16));
    for (int i = 0; i < count; ++i) v[i] = MakeNull();
    return v;
  }
  void* Allocate(size_t size, size_t align);

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> m_blocks;
  size_t m_used = kBlockSize;
};

// ---- Compiled expression nodes ----

/// x[i] and x[i,j] (tags 260, 261).
struct MIndexNode {
  MValue object;
  MValue index[2];
};
/// x.member (tag 262).
struct MMemberNode {
  MValue object;
  int row = kRowNone;
  /// The member's name expression (a text constant in nearly every case).
  MValue name;
  /// For a text constant name: the name with its prefix character (as "#state"), else the plain name.
  MName* prefixedName = nullptr;
};
/// Array element by name (tag 264).
struct MArraySlotNode {
  MArray* array = nullptr;
  int index = 0;
};
/// scene::name and scene:::name (tag 265).
struct MScopedNode {
  MValue scene;
  MName* name = nullptr;
  int row = 0;
  bool create = false;
};
/// #!key (tag 266).
struct MConfigNode {
  MValue key;
};
/// f(a, b) (tag 269).
struct MCallNode {
  MValue function;
  int argc = 0;
  /// The row of a prefix-function such as $("door"), or -1.
  int prefixRow = -1;
  MValue* args = nullptr;
};
