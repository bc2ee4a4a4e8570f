/*
 * Keeps one process-wide table of interned names, where equal text yields the same MName, and
 * marks each "base_N" name as element N of "base[]". StandInKey reduces a value to one integer.
 * StandInCompare uses that key for equality and ordering, except that two tag-17 values with
 * pointers are ordered by their text. StandInAppendText renders a value as text.
 */
#include "script/core_stand_in.h"

#include <cmath>
#include <cstdio>

MNameTable& MNameTable::Get() {
  static MNameTable table;
  return table;
}

MName* MNameTable::Intern(const char* text) { return text ? Intern(text, std::strlen(text)) : nullptr; }

MName* MNameTable::Intern(const char* text, size_t length) {
  std::string key(text, length);
  auto it = m_names.find(key);
  if (it != m_names.end()) return it->second.get();
  auto name = std::make_unique<MName>();
  name->m_text = key;
  // name_N is element N of name[].
  size_t i = key.size();
  int value = 0, place = 1;
  // Reads at most six trailing digits; i > 1 leaves a character before the '_', and value > 0
  // excludes "_0". Example: "ammo_12" gets index 12 and base "ammo[]", which the recursive call
  // interns after this name is stored.
  while (i > 1 && key[i - 1] >= '0' && key[i - 1] <= '9') {
    value += (key[i - 1] - '0') * place;
    place *= 10;
    --i;
    if (place > 100000) break;
  }
  if (i > 1 && i < key.size() && key[i - 1] == '_' && value > 0) {
    name->m_arrayIndex = value & 0xFFFF;
    std::string base = key.substr(0, i - 1) + "[]";
    MName* raw = name.get();
    m_names.emplace(key, std::move(name));
    raw->m_arrayBase = Intern(base.c_str(), base.size());
    return raw;
  }
  MName* raw = name.get();
  m_names.emplace(key, std::move(name));
  return raw;
}

MName* MNameTable::Find(const char* text) const {
  auto it = m_names.find(text);
  return it == m_names.end() ? nullptr : it->second.get();
}

static int64_t RoundHalfAway(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

// Tag-1 values map to even keys, 2 * round(x * 1000), and pointers to odd ones, so the two never
// meet. Example: 1.0004 and 1.0 both give 2000. Tag 0, a null pointer, empty tag-17 text and the
// number 0 all give key 0.
int64_t StandInKey(const MValue& v) {
  uint32_t tag = v.type & 0xFFF;
  if (tag == 0) return 0;
  if (tag == 1) return 2 * RoundHalfAway(v.number * 1000.0);
  if (!v.pointer) return 0;
  if (tag == 17 && static_cast<MName*>(v.pointer)->Length() == 0) return 0;
  return static_cast<int64_t>((reinterpret_cast<uintptr_t>(v.pointer) >> 1) | 1);
}

bool StandInCompare(const MValue& a, const MValue& b, MName* op) {
  int64_t ka = StandInKey(a), kb = StandInKey(b);
  int d = ka < kb ? -1 : (ka > kb ? 1 : 0);
  const char* o = op ? op->Text() : "";
  if (!std::strcmp(o, "=") || !std::strcmp(o, "==")) return d == 0;
  if (!std::strcmp(o, "<>") || !std::strcmp(o, "!=")) return d != 0;
  if ((a.type & 0xFFF) == 17 && (b.type & 0xFFF) == 17 && a.pointer && b.pointer) {
    d = std::strcmp(static_cast<MName*>(a.pointer)->Text(), static_cast<MName*>(b.pointer)->Text());
  }
  if (!std::strcmp(o, "<")) return d < 0;
  if (!std::strcmp(o, ">")) return d > 0;
  if (!std::strcmp(o, "<=")) return d <= 0;
  if (!std::strcmp(o, ">=")) return d >= 0;
  return false;
}

void StandInAppendText(const MValue& v, std::string* out) {
  uint32_t tag = v.type & 0xFFF;
  char buffer[64];
  if (tag == 0) return;
  if (tag == 1) {
    int64_t k = RoundHalfAway(v.number * 1000.0);
    // Trailing zeros among the three kept decimals are dropped: 3.0 prints "3", 2.5 gives r = 500
    // and "2.5", and 1.25 gives "1.25".
    int64_t r = (k < 0 ? -k : k) % 1000;
    if (r == 0) std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(RoundHalfAway(v.number)));
    else if (r % 100 == 0) std::snprintf(buffer, sizeof buffer, "%.1f", v.number);
    else if (r % 10 == 0) std::snprintf(buffer, sizeof buffer, "%.2f", v.number);
    else std::snprintf(buffer, sizeof buffer, "%.3f", v.number);
    out->append(buffer);
    return;
  }
  if (tag == 17) {
    if (v.pointer) out->append(static_cast<MName*>(v.pointer)->Text());
    return;
  }
  out->append("?");
}
