#include "core/value_text.h"

#include <cmath>
#include <cstring>

#include "core/array.h"

namespace {

// Hooks are indexed by tag; object tags lie in 0x40-0x4F and reference nodes in 0x100-0x10F.
constexpr uint32_t kObjectTagFirst = 0x40;
constexpr uint32_t kNodeTagFirst = 0x100;
constexpr uint32_t kHookSpan = 0x10;
// References to references are followed this deep at most.
constexpr int kMaxReferenceDepth = 8;

MObjectNamesFn g_objectNames[kHookSpan];
MReferencedValueFn g_referencedValue[kHookSpan];
MScriptSceneNameFn g_scriptSceneName;

// 2^53: from here on every double is an integer.
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;
// 2^43: below it x * 1000 keeps the thousandths exactly.
constexpr double kExactThousandths = 8796093022208.0;

void AppendName(const MName* name, MTextBuilder& out) {
  if (name) out.Append(name->Text(), name->Length());
}

void AppendObject(const MValue& value, MTextBuilder& out) {
  uint32_t tag = value.Tag();
  MObjectNamesFn fn = g_objectNames[tag - kObjectTagFirst];
  MObjectNames names;
  if (!value.pointer || !fn || !fn(value, &names)) {
    out.Append('?');
    return;
  }
  switch (tag) {
    case kTagScene:
    case kTagItem:
      out.Append(tag == kTagScene ? '+' : '^');
      AppendName(names.name, out);
      return;
    case kTagObject:
    case kTagObjectMember:
      out.Append('<');
      AppendName(names.scene, out);
      out.Append(':');
      AppendName(names.name, out);
      out.Append('>');
      if (tag == kTagObjectMember) {
        out.Append('.');
        AppendName(names.member, out);
      }
      return;
    default: {
      static const char kPrefixOfTag[] = {'$', '~', '+', '^', '*', '&', '@', '!', '#', '-'};
      out.Append(kPrefixOfTag[tag - kTagElement]);
      AppendName(names.scene, out);
      out.Append(':');
      AppendName(names.name, out);
      return;
    }
  }
}

void AppendValue(const MValue& value, MTextBuilder& out, int depth) {
  uint32_t tag = value.Tag();
  switch (tag) {
    case kTagNull:
      return;
    case kTagNumber:
      AppendNumberText(value.number, out);
      return;
    case kTagText:
      AppendName(value.As<MName>(), out);
      return;
    case kTagArray: {
      const MArray* array = value.As<MArray>();
      if (!array) {
        out.Append('?');
        return;
      }
      char prefix = RowPrefix(array->Row());
      if (prefix) out.Append(prefix);
      AppendName(ScriptSceneName(array->Owner()), out);
      out.Append(':');
      AppendName(array->Name(), out);
      return;
    }
    case kTagNodeReference:
    case kTagNodeArrayElement: {
      MReferencedValueFn fn = g_referencedValue[tag - kNodeTagFirst];
      const MValue* target = fn && depth < kMaxReferenceDepth ? fn(value) : nullptr;
      if (target) {
        AppendValue(*target, out, depth + 1);
      } else {
        out.Append('?');
      }
      return;
    }
    default:
      if (tag >= kTagElement && tag <= kTagObjectMember) {
        AppendObject(value, out);
      } else {
        out.Append('?');
      }
      return;
  }
}

}  // namespace

void SetObjectNamesHook(uint32_t tag, MObjectNamesFn fn) {
  if (tag >= kTagElement && tag <= kTagObjectMember && tag != kTagArray) g_objectNames[tag - kObjectTagFirst] = fn;
}

void SetReferencedValueHook(uint32_t tag, MReferencedValueFn fn) {
  if (tag == kTagNodeReference || tag == kTagNodeArrayElement) g_referencedValue[tag - kNodeTagFirst] = fn;
}

void SetScriptSceneNameHook(MScriptSceneNameFn fn) { g_scriptSceneName = fn; }

const MName* ScriptSceneName(const MScript* script) {
  return script && g_scriptSceneName ? g_scriptSceneName(script) : nullptr;
}

void AppendNumberText(double x, MTextBuilder& out) {
  if (std::isnan(x)) {
    out.Append("nan");
    return;
  }
  if (std::isinf(x)) {
    out.Append(x > 0 ? "inf" : "-inf");
    return;
  }
  double magnitude = std::fabs(x);
  if (magnitude >= kTwo53) {
    // Already an integer; thousandths would overflow the 64-bit rounding.
    if (magnitude < kTwo63) {
      out.Format("%lld", static_cast<long long>(x));
    } else {
      out.Format("%.0f", x);
    }
    return;
  }
  int64_t k = RoundHalfAway(x * 1000.0);
  if (magnitude >= kExactThousandths) {
    // x * 1000 is no longer exact here: let printf write the double's own digits.
    int64_t r = (k < 0 ? -k : k) % 1000;
    if (r == 0) {
      out.Format("%lld", static_cast<long long>(RoundHalfAway(x)));
    } else {
      out.Format(r % 100 == 0 ? "%.1f" : (r % 10 == 0 ? "%.2f" : "%.3f"), x);
    }
    return;
  }
  // The digits are written from k itself, so the number of decimals (chosen by k's last digits) and
  // the digits printed always agree, and no printf is needed.
  uint64_t magnitude1000 = k < 0 ? uint64_t(-k) : uint64_t(k);
  uint64_t whole = magnitude1000 / 1000;
  unsigned fraction = unsigned(magnitude1000 % 1000);
  char digits[32];
  char* end = digits + sizeof(digits);
  char* p = end;
  if (fraction != 0) {
    int decimals = fraction % 100 == 0 ? 1 : (fraction % 10 == 0 ? 2 : 3);
    unsigned f = decimals == 1 ? fraction / 100 : (decimals == 2 ? fraction / 10 : fraction);
    for (int i = 0; i < decimals; ++i, f /= 10) *--p = char('0' + f % 10);
    *--p = '.';
  }
  do {
    *--p = char('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (k < 0) *--p = '-';
  out.Append(p, size_t(end - p));
}

void AppendText(const MValue& value, MTextBuilder& out) { AppendValue(value, out, 0); }

size_t AppendText(const MValue& value, char* buffer, size_t capacity) {
  MTextBuilder out = MTextBuilder::Continue(buffer, capacity);
  AppendValue(value, out, 0);
  return out.Length();
}
