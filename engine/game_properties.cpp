// Game properties and their file.
#include "engine/game_properties.h"

#include "core/names.h"
#include "engine/save_files.h"
#include "script/save_stream.h"
#include "script/script_value.h"

namespace {
// Not owned; stays null until MSetCurrentGameProperties is called, and callers must check for
// null.
MGameProperties* g_current = nullptr;
}  // namespace

void MSetCurrentGameProperties(MGameProperties* properties) { g_current = properties; }
MGameProperties* MCurrentGameProperties() { return g_current; }

// Writes each property as name, number and text in that order, then a null name as the list's end.
// An empty result stands for a stream failure, and Save treats it as one.
std::vector<uint8_t> MGameProperties::Encode(const std::vector<Property>& list) {
  MSaveStream out(nullptr);
  out.WriteHeader(0x5A17C0Du ^ static_cast<uint32_t>(list.size()));
  for (const Property& p : list) {
    MName* name = p.name;
    double number = p.number;
    MName* text = p.text;
    out.SyncText(&name);
    out.SyncNumber(&number);
    out.SyncText(&text);
  }
  MName* end = nullptr;
  out.SyncText(&end);
  // Closed by a checkpoint, so a damaged property is noticed.
  out.Checkpoint();
  return out.Failed() ? std::vector<uint8_t>() : out.TakeBytes();
}

// Reads name, number and text triples until a null name. Any stream failure returns false and
// leaves `*list` untouched, because the triples collect in `read` and replace the list only at the
// end.
bool MGameProperties::Decode(const std::vector<uint8_t>& bytes, std::vector<Property>* list) {
  MSaveStream in(nullptr, bytes);
  if (!in.ReadHeader()) return false;
  std::vector<Property> read;
  for (;;) {
    Property p;
    in.SyncText(&p.name);
    if (in.Failed()) return false;
    if (!p.name) break;
    in.SyncNumber(&p.number);
    in.SyncText(&p.text);
    if (in.Failed()) return false;
    read.push_back(p);
  }
  // After the end marker, either no bytes remain or exactly one checkpoint follows with nothing
  // after it. Any other trailing data rejects the file.
  if (in.Remaining() > 0 && (!in.Checkpoint() || in.Remaining() > 0)) return false;
  *list = std::move(read);
  return true;
}

// The list is cleared first, so every failed path leaves it empty.
bool MGameProperties::Load() {
  m_list.clear();
  if (m_path.empty()) return false;
  std::vector<uint8_t> bytes;
  // Validator for MReadSaveFile: it decodes into a throwaway list so a file can be judged without
  // touching `m_list`.
  auto check = [](const std::vector<uint8_t>& b, void*) {
    std::vector<Property> scratch;
    return Decode(b, &scratch);
  };
  if (MReadSaveFile(m_path, &bytes, check, nullptr) != kSaveReadOk) return false;
  return Decode(bytes, &m_list);
}

bool MGameProperties::Save() const {
  if (m_path.empty()) return false;
  const std::vector<uint8_t> bytes = Encode(m_list);
  return !bytes.empty() && MWriteSaveFile(m_path, bytes.data(), bytes.size());
}

// Matches by pointer identity of the name. A new entry is appended, so a reference returned
// earlier may dangle after a later Get creates a property.
MGameProperties::Property& MGameProperties::Get(MName* name) {
  for (Property& p : m_list) {
    if (p.name == name) return p;
  }
  m_list.push_back(Property{name, 0, nullptr});
  return m_list.back();
}

const MGameProperties::Property* MGameProperties::Find(const MName* name) const {
  for (const Property& p : m_list) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// A text zeroes the number, and anything else clears the text. The file is rewritten on every
// call, and Save's result is not checked.
void MGameProperties::Set(MName* name, const MValue& value) {
  Property& p = Get(name);
  if (Tag(value) == kTagText) {
    p.text = ToName(value);
    p.number = 0;
  } else {
    p.text = nullptr;
    p.number = Tag(value) == kTagNumber ? value.number : 0;
  }
  Save();
}

MValue MGameProperties::ValueOf(const Property& p) { return p.text ? MakeText(p.text) : MakeNumber(p.number); }
