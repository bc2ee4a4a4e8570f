// Token compilation: one token into one expression cell. The rightmost construct is the outermost.
#include <cstring>
#include <string>

#include "core/log.h"
#include "script/script_compiler.h"
#include "script/script_system.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '/' || c == '?';
}
bool IsQuote(char c) { return c == '"' || c == '\''; }

// Finds the opening bracket matching the closing one at `close`, counting quotes, parentheses and
// brackets. Returns npos when there is none.
size_t MatchBackwards(std::string_view t, size_t close, char open, char closing) {
  // Only the `open`/`closing` pair moves the depth, and the other bracket kind is ignored.
  // Example: t = "f(g(x))", close = 6: the ')' at 6 and 5 raise depth to 2, the '(' at 3 lowers it
  // to 1 and the '(' at 1 to 0, so 1 is returned.
  int depth = 0;
  char quote = 0;
  // Counts i down from close to 0 inclusive. Because the scan runs right to left, a quote opens a
  // run that ends at the earlier matching quote, and brackets inside that run are not counted.
  for (size_t i = close + 1; i-- > 0;) {
    char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (IsQuote(c)) {
      quote = c;
      continue;
    }
    if (c == closing) ++depth;
    if (c == open && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Splits "a,b,c" at commas of depth 0 (quotes, parentheses and brackets counted).
int SplitArgs(std::string_view inner, std::string_view* parts, int maxParts) {
  if (inner.empty()) return 0;
  int count = 0, depth = 0;
  char quote = 0;
  size_t start = 0;
  // Runs one step past the end and treats that position as a comma, so the same branch emits the
  // last part. Example: "a,(b,c),d" gives "a", "(b,c)" and "d", and "a," gives "a" and an empty
  // part.
  for (size_t i = 0; i <= inner.size(); ++i) {
    char c = i < inner.size() ? inner[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (IsQuote(c)) quote = c;
    else if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    else if (c == ',' && depth <= 0) {
      // The count keeps rising past maxParts while only the first maxParts views are stored, so
      // callers compare the result with their capacity to detect too many parts.
      if (count < maxParts) parts[count] = inner.substr(start, i - start);
      ++count;
      start = i + 1;
    }
  }
  return count;
}

MName* InternView(std::string_view s) { return Intern(s.data(), s.size()); }

}  // namespace

MValue MScriptCompiler::CompileToken(std::string_view t, int mode) {
  if (t.empty() || t[0] == '?') return MakeNull();
  if (t[0] == '[') {
    if (t == "[]") return MakeRef(kTagNodeEmptyArray, nullptr);
    Error("Array constants are supported only inside 'def #array[] [...]'");
    return MakeNull();
  }
  if (IsDigit(t[0]) || (t[0] == '-' && t.size() > 1 && IsDigit(t[1]))) return CompileNumber(t);

  // The first of '.', ']', '::' or ')' met from the right decides the outermost construct. For
  // example, "a.b[1]" becomes an index whose object is "a.b", and "obj.f(x)" becomes a call whose
  // callee is "obj.f". A quote stops the scan, so the inside of a text constant is never taken
  // apart.
  for (size_t i = t.size(); i-- > 0;) {
    char c = t[i];
    if (IsQuote(c)) break;
    if (c == '.') return CompileMember(t, i);
    if (c == ']' && !(i > 0 && t[i - 1] == '[')) return CompileIndex(t, i);
    if (c == ':' && i > 0 && t[i - 1] == ':') return CompileScoped(t, i);
    if (c == ')') return CompileCall(t, i);
  }

  // A character constant is the byte value of the character after the quote, or 0 for a lone
  // quote; a closing quote is not checked.
  if (t[0] == '\'') return MakeNumber(t.size() > 1 ? static_cast<unsigned char>(t[1]) : 0);
  if (t[0] == '"') {
    if (t.size() < 2 || t.back() != '"') {
      Error("Invalid text constant");
      return MakeNull();
    }
    std::string inner(t.substr(1, t.size() - 2));
    return MakeText(InternPermanent(inner.c_str()));
  }
  if (t[0] == '%') return CompileLocal(t);

  const MScriptWords& names = m_system->Words();
  int row = PrefixRow(t[0]);
  // "!=" starts with the signal prefix but is the inequality operator, like "<>".
  if (row != kRowNone && t == "!=") return MakeText(names.opNe2);
  // A name without a prefix is handled in order. "scene:name" goes to its scene, "this" refers to
  // the global this-variable entry, and any other name is accepted only as a reserved word, in
  // text mode or in identifier mode; otherwise it is a syntax error.
  if (row == kRowNone) {
    size_t colon = t.find(':');
    if (colon != std::string_view::npos) return CompileQualified(t.substr(0, colon), t.substr(colon + 1), kRowNone, 2);
    MName* name = InternView(t);
    if (name == names.kwThis) {
      MVariable* entry = m_system->Global()->Entry(kRowVariable, names.thisVar, true);
      return MakeRef(kTagNodeReference, entry);
    }
    if (names.IsReserved(name) || mode == kModeText) return MakeText(InternPermanent(name->Text()));
    if (mode == kModeIdentifier) return MakeRef(kTagNodeIdentifier, NewIdentifier(m_script, name));
    Error("Syntax error - invalid identifier '%s'", name->Text());
    return MakeNull();
  }
  return CompilePrefixed(t, mode);
}

MValue MScriptCompiler::CompileNumber(std::string_view t) {
  // Reads each character once. Digits count in the current base, 'x' switches to base 16 from that
  // point, '.' starts the fraction, '-' flips the sign wherever it stands, 'f' and 't' scale by
  // 0.1 and 0.01, and anything else is skipped. Examples: "12.5" gives 12 + 5 / 10; "-3f" gives
  // -0.3; "0x1F" gives 31; in base 16 an 'f' is the digit 15.
  double accumulator = 0, multiplier = 1, divisor = 0;
  int base = 10;
  bool fraction = false;
  for (char c : t) {
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0 && digit < base) {
      if (fraction) {
        accumulator += digit / divisor;
        divisor *= base;
      } else {
        accumulator = accumulator * base + digit;
      }
    } else if (c == 'x') {
      base = 16;
    } else if (c == '.') {
      fraction = true;
      divisor = base;
    } else if (c == '-') {
      multiplier = -multiplier;
    } else if (c == 'f') {
      multiplier *= 0.1;
    } else if (c == 't') {
      multiplier *= 0.01;
    }
  }
  return MakeNumber(accumulator * multiplier);
}

// Splits at the rightmost dot. The left part becomes the object, compiled in text mode so a bare
// name stays text. The right part may start with a prefix character, which gives the row; the rest
// is the member name.
MValue MScriptCompiler::CompileMember(std::string_view t, size_t dot) {
  auto* node = m_system->Arena().New<MMemberNode>();
  node->object = CompileToken(t.substr(0, dot), kModeText);
  std::string_view after = t.substr(dot + 1);
  node->row = after.empty() ? kRowNone : PrefixRow(after[0]);
  std::string_view name = node->row == kRowNone ? after : after.substr(1);
  node->name = CompileToken(name, kModeText);
  if (Tag(node->name) == kTagText) {
    // For a text name, prefixedName keeps the name as written: the name itself when there is no
    // prefix, or the whole right part with its prefix, e.g. "$count" for "obj.$count".
    node->prefixedName = node->row == kRowNone ? Ptr<MName>(node->name) : InternPermanent(std::string(after).c_str());
  }
  return MakeRef(kTagNodeMember, node);
}

MValue MScriptCompiler::CompileIndex(std::string_view t, size_t close) {
  size_t open = MatchBackwards(t, close, '[', ']');
  if (open == std::string_view::npos) {
    Error("Invalid indexing - missing [");
    return MakeNull();
  }
  std::string_view parts[3];
  int count = SplitArgs(t.substr(open + 1, close - open - 1), parts, 3);
  if (count > 2) {
    Error("Too many indexing parameters");
    return MakeNull();
  }
  if (count == 0) {
    Error("Invalid indexing - missing index");
    return MakeNull();
  }
  std::string_view before = t.substr(0, open);
  // Walks back over the name characters before '['; the character found there decides how the
  // array is named. When the text before '[' is only name characters, j reaches 0 and the token is
  // rejected.
  size_t j = before.size();
  while (j > 0 && IsNameChar(before[j - 1])) --j;
  MValue object;
  if (j == 0) {
    Error("Invalid indexing - unknown array type");
    return MakeNull();
  }
  char lead = before[j - 1];
  // With a prefix character or ':' before the name, the text before '[' plus "[]" names the array,
  // so "$arr[1]" compiles "$arr[]". Otherwise the text before '[' is compiled as an expression
  // whose result is indexed. The object.object warning does not stop compilation.
  if (PrefixRow(lead) != kRowNone || lead == ':') {
    if (PrefixRow(lead) != kRowNone && j >= 2 && before[j - 2] == '.') {
      Error("Expressions of the form object.object[index] might have unexpected effects");
    }
    std::string arrayName(before);
    arrayName += "[]";
    object = CompileToken(arrayName, kModeReserved);
  } else {
    object = CompileToken(before, kModeReserved);
  }
  auto* node = m_system->Arena().New<MIndexNode>();
  node->object = object;
  for (int i = 0; i < count; ++i) node->index[i] = CompileToken(parts[i], kModeReserved);
  return MakeRef(count == 1 ? kTagNodeIndex : kTagNodeIndex2, node);
}

MValue MScriptCompiler::CompileScoped(std::string_view t, size_t second) {
  // `second` is the second colon of "::", and a third colon before it sets create. Examples:
  // "s:::$x" gives scene "s" with create true, and "s::$x" gives create false. The part after the
  // colons must start with a prefix character, which gives the row and is dropped from the name.
  size_t start = second - 1;
  bool create = false;
  if (start > 0 && t[start - 1] == ':') {
    --start;
    create = true;
  }
  std::string_view after = t.substr(second + 1);
  if (after.empty() || PrefixRow(after[0]) == kRowNone) {
    Error("Invalid variable prefix");
    return MakeNull();
  }
  auto* node = m_system->Arena().New<MScopedNode>();
  node->scene = CompileToken(t.substr(0, start), kModeText);
  node->row = PrefixRow(after[0]);
  node->name = InternPermanent(std::string(after.substr(1)).c_str());
  node->create = create;
  return MakeRef(kTagNodeSceneName, node);
}

MValue MScriptCompiler::CompileCall(std::string_view t, size_t close) {
  size_t open = MatchBackwards(t, close, '(', ')');
  if (open == std::string_view::npos) {
    Error("Invalid function call");
    return MakeNull();
  }
  std::string_view parts[kScriptMaxLineTokens];
  int count = SplitArgs(t.substr(open + 1, close - open - 1), parts, kScriptMaxLineTokens);
  // SplitArgs returns the full count, so a call with too many arguments reports the error and
  // compiles only the first kScriptMaxLineTokens of them.
  if (count > kScriptMaxLineTokens) {
    Error("Too many command parameters");
    count = kScriptMaxLineTokens;
  }
  std::string_view callee = t.substr(0, open);
  auto* node = m_system->Arena().New<MCallNode>();
  // A callee of one prefix character takes exactly one argument and records its row in place of a
  // function. Any other callee is compiled in identifier mode, so a bare function name becomes an
  // identifier node.
  if (callee.size() == 1 && PrefixRow(callee[0]) != kRowNone) {
    if (count != 1) {
      Error("Invalid number of parameters for prefix-function");
      return MakeNull();
    }
    node->prefixRow = PrefixRow(callee[0]);
  } else {
    node->function = CompileToken(callee, kModeIdentifier);
  }
  node->argc = count;
  node->args = m_system->Arena().NewValues(count);
  for (int i = 0; i < count; ++i) node->args[i] = CompileToken(parts[i], kModeReserved);
  return MakeRef(kTagNodeCall, node);
}

// Locals live in the root block and are keyed by the interned token, '%' included, so within one
// root the same text maps to the same slot. Example: "%a", "%b", "%a" give 0, 1, 0. New names are
// appended up to kMaxLocals.
MValue MScriptCompiler::CompileLocal(std::string_view t) {
  if (!m_root) {
    Error("Using local variable outside root block!");
    return MakeNull();
  }
  MName* name = InternPermanent(std::string(t).c_str());
  for (int i = 0; i < m_root->localCount; ++i) {
    if (m_root->localNames[static_cast<size_t>(i)] == name) return MakeInt(kTagNodeLocal, i);
  }
  if (m_root->localCount >= kMaxLocals) {
    Error("Too much local variables!");
    return MakeNull();
  }
  m_root->localNames.push_back(name);
  return MakeInt(kTagNodeLocal, m_root->localCount++);
}

MIdentifier* MScriptCompiler::NewIdentifier(MScript* context, MName* name) {
  MIdentifier* id = context->NewIdentifier(name);
  // Resolve what is known already (built-ins, functions declared above) so that compile-time code can
  // call it; the link pass resolves the rest.
  MScript* contexts[2] = {context, m_system->Global()};
  // The context is searched before the global script, and the first defined function found wins;
  // entries of kind kFunctionUndefined are passed over.
  for (MScript* c : contexts) {
    MFunction* f = c->Function(name, false);
    if (f && f->kind != kFunctionUndefined) {
      id->resolved = MakeRef(kTagFunction, f);
      break;
    }
  }
  return id;
}

// The scene is looked up among the system's contexts first, then through the host. When the host
// gives no context, an error is reported only if the scene is not listed, so a listed scene
// without a context yields null silently.
MValue MScriptCompiler::CompileQualified(std::string_view scene, std::string_view name, int row, int mode) {
  MName* sceneName = InternView(scene);
  MScript* context = m_system->FindContext(sceneName);
  if (!context) {
    bool listed = false;
    context = m_system->Host().SceneContext(sceneName, &listed);
    if (!context) {
      if (!listed) Error("Unknown scene: %s", sceneName->Text());
      return MakeNull();
    }
  }
  if (row == kRowNone) {
    MName* n = InternView(name);
    if (mode == kModeText) return MakeText(n);
    return MakeRef(kTagNodeIdentifier, NewIdentifier(context, n));
  }
  return CompileInContext(context, row, name, false);
}

// Prefixed forms are tried in this order. A doubled prefix ("##x") targets the global script, with
// "$$" and a scene part refused. "#!key" makes a config node, "*?" a sound value, "#ALLx" the
// all-array of row x, and "p scene:name" a qualified name. Scene and item rows go to the global
// script, and all other rows to the current one.
MValue MScriptCompiler::CompilePrefixed(std::string_view t, int mode) {
  const char prefix = t[0];
  int row = PrefixRow(prefix);
  std::string_view rest = t.substr(1);
  MScript* global = m_system->Global();
  if (!rest.empty() && rest[0] == prefix) {
    rest.remove_prefix(1);
    if (prefix == '$') {
      Error("$$variables are not supported - %s", std::string(t).c_str());
      return MakeNull();
    }
    if (rest.find(':') != std::string_view::npos) {
      Error("##variable should not have specification of script - %s", std::string(t).c_str());
      return MakeNull();
    }
    return CompileInContext(global, row, rest, true);
  }
  if (prefix == '#' && !rest.empty() && rest[0] == '!') {
    auto* node = m_system->Arena().New<MConfigNode>();
    node->key = MakeText(InternPermanent(std::string(rest.substr(1)).c_str()));
    return MakeRef(kTagNodeConfig, node);
  }
  if (prefix == '*' && rest == "?") return MakeRef(kTagSound, nullptr);
  if (rest == "?" || rest.empty()) {
    Error("Invalid variable name - %s", std::string(t).c_str());
    return MakeNull();
  }
  if (prefix == '#' && rest.size() == 4 && rest.substr(0, 3) == "ALL") {
    int allRow = PrefixRow(rest[3]);
    if (allRow == kRowNone) {
      Error("Invalid #ALL variable: %s", std::string(t).c_str());
      return MakeNull();
    }
    MScript* context = (allRow == kRowScene || allRow == kRowItem) ? global : m_script;
    return MakeRef(kTagArray, context->Array(allRow, m_system->Words().allArray, true));
  }
  size_t colon = rest.find(':');
  if (colon != std::string_view::npos) return CompileQualified(rest.substr(0, colon), rest.substr(colon + 1), row, mode);
  if (row == kRowScene || row == kRowItem) return CompileInContext(global, row, rest, true);
  return CompileInContext(m_script, row, rest, false);
}

MValue MScriptCompiler::CompileInContext(MScript* context, int row, std::string_view nameText, bool global) {
  if (nameText.empty()) {
    Error("Invalid variable name - %s", std::string(nameText).c_str());
    return MakeNull();
  }
  if (row == kRowItem) {
    // An item's name carries no "_N" copy number.
    size_t end = nameText.size();
    while (end > 0 && IsDigit(nameText[end - 1])) --end;
    if (end > 0 && end < nameText.size() && nameText[end - 1] == '_') nameText = nameText.substr(0, end - 1);
  }
  MName* name = InternPermanent(std::string(nameText).c_str());
  if (nameText.size() > 2 && nameText.substr(nameText.size() - 2) == "[]") {
    return MakeRef(kTagArray, context->Array(row, name, true));
  }
  MName* base = name->ArrayBase();
  // A name of the form base_N with an interned array base becomes slot N of that array, but only
  // in the variable, element, group and sound rows. Example: "$score_3" gives base "score[]" and
  // index 3. Outside the variable row an empty array is reported as unknown, yet the slot node is
  // still built.
  if (base && (row == kRowVariable || row == kRowElement || row == kRowGroup || row == kRowSound)) {
    MArray* array = context->Array(row, base, true);
    if (row != kRowVariable && ArrayCount(array) == 0) {
      Error("Unknown array in script %s: %s", context->SceneName()->Text(), base->Text());
    }
    auto* node = m_system->Arena().New<MArraySlotNode>();
    node->array = array;
    node->index = name->ArrayIndex();
    return MakeRef(kTagNodeArrayElement, node);
  }
  return MakeRef(kTagNodeReference, context->Entry(row, name, true));
}
