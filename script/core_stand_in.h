// Stand-in for the core names and values while they are being written; replaced by core/names.h and
// core/value.h when those land. Only script/script_value.h includes this file.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class MName {
 public:
  const char* Text() const { return m_text.c_str(); }
  int Length() const { return static_cast<int>(m_text.size()); }
  int ArrayIndex() const { return m_arrayIndex; }
  MName* ArrayBase() const { return m_arrayBase; }

  std::string m_text;
  int m_arrayIndex = 0;
  MName* m_arrayBase = nullptr;
};

class MNameTable {
 public:
  static MNameTable& Get();
  MName* Intern(const char* text);
  MName* Intern(const char* text, size_t length);
  MName* InternPermanent(const char* text) { return Intern(text); }
  MName* Find(const char* text) const;
  MName* Empty() { return Intern(""); }

 private:
  std::unordered_map<std::string, std::unique_ptr<MName>> m_names;
};

struct MValue {
  uint32_t type;
  uint32_t spare;
  union {
    double number;
    void* pointer;
    uint64_t bits;
  };
};

/// Slots (1-based), members, name, owner, row and matrix width.
struct MScriptArray {
  std::vector<MValue> slots;
  std::vector<std::pair<MName*, MValue>> members;
  MName* name = nullptr;
  void* script = nullptr;
  int row = 0;
  int matrixSize = 10;
};

int64_t StandInKey(const MValue& v);
bool StandInCompare(const MValue& a, const MValue& b, MName* op);
void StandInAppendText(const MValue& v, std::string* out);
