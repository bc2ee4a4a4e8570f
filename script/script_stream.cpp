// Encodings shared by every script stream, and the in-memory stream.
#include "script/script_stream.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "script/script_system.h"
#include "script/script_tasks.h"

namespace {

// Texts longer than this are refused when writing, and when read they fail the stream.
constexpr int64_t kMaxTextLength = 65535;

bool IsSavedStart(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

// True when the first character is a lowercase letter or underscore, or when a leading '?' is
// followed by one: "?x" passes, "X" and "" do not.
bool IsSavedName(const MName* name) {
  if (!name || name->Length() == 0) return false;
  const char* t = name->Text();
  return IsSavedStart(t[0]) || (t[0] == '?' && IsSavedStart(t[1]));
}

MScriptStream::MScriptStream(MScriptSystem* system, bool writing, int version)
    : m_system(system), m_writing(writing), m_version(version) {}

// An active context is preferred; otherwise the host supplies the scene's context, and the listed
// flag it reports is ignored.
MScript* MScriptStream::ContextNamed(MName* scene) {
  if (!scene) return nullptr;
  if (MScript* found = m_system->FindContext(scene)) return found;
  bool listed = false;
  return m_system->Host().SceneContext(scene, &listed);
}

// ---- Plain data ----

void MScriptStream::SyncByte(uint8_t* v) {
  // Every Sync method returns at once after a failure, so one bad read stops all later reads and
  // writes.
  if (m_failed) return;
  uint8_t b = *v;
  if (SyncBytes(&b, 1) && Reading()) *v = b;
}

// Little-endian, low byte first: 0x01020304 is stored as 04 03 02 01.
void MScriptStream::SyncInt32(int32_t* v) {
  if (m_failed) return;
  uint8_t b[4];
  const uint32_t u = static_cast<uint32_t>(*v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  if (!SyncBytes(b, 4) || Writing()) return;
  *v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void MScriptStream::SyncCompact(int64_t* v) {
  if (m_failed) return;
  // Streams before version 111 store compact integers as plain 32-bit words, so on writing, values
  // are cut to int32.
  if (m_version < 111) {
    int32_t plain = static_cast<int32_t>(*v);
    SyncInt32(&plain);
    if (Reading() && !m_failed) *v = plain;
    return;
  }
  if (Writing()) {
    int64_t x = *v;
    uint8_t bytes[10];
    size_t n = 0;
    // Seven bits per byte, low group first, until the rest fits in a signed 7-bit group (-64..63).
    // That last group carries the 0x80 flag: 100 becomes 0x64, 0x80, and -1 becomes the single
    // byte 0xFF.
    while (x < -64 || x > 63) {
      bytes[n++] = static_cast<uint8_t>(x & 0x7F);
      x >>= 7;  // arithmetic: the sign is kept
    }
    bytes[n++] = static_cast<uint8_t>((x & 0x7F) | 0x80);
    SyncBytes(bytes, n);
    return;
  }
  uint64_t result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = 0;
    if (!SyncBytes(&b, 1)) return;
    if (b & 0x80) {
      // The last byte: 7 bits sign-extended.
      int64_t top = static_cast<int64_t>(b & 0x7F);
      // Bit 0x40 is the sign of the last group, so 0x7F becomes -1. Shifted as unsigned, it fills
      // every higher bit of the result.
      if (top & 0x40) top -= 0x80;
      result |= static_cast<uint64_t>(top) << shift;
      *v = static_cast<int64_t>(result);
      return;
    }
    result |= static_cast<uint64_t>(b & 0x7F) << shift;
  }
  // Ten groups cover 64 bits; a stream that has shown no end flag by then cannot hold a valid
  // value.
  Fail();  // more than ten bytes: not a compact integer
}

void MScriptStream::SyncNumber(double* v) {
  if (m_failed) return;
  // Streams before version 103 hold numbers as 32-bit float bits, so a double written this way
  // loses precision.
  if (m_version < 103) {
    float f = static_cast<float>(*v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    int32_t word = static_cast<int32_t>(bits);
    SyncInt32(&word);
    if (Reading() && !m_failed) {
      bits = static_cast<uint32_t>(word);
      std::memcpy(&f, &bits, 4);
      *v = f;
    }
    return;
  }
  // The raw bits of the double, written little-endian.
  uint64_t bits;
  std::memcpy(&bits, v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  if (!SyncBytes(b, 8) || Writing()) return;
  bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(b[i]) << (8 * i);
  std::memcpy(v, &bits, 8);
}

void MScriptStream::SyncText(MName** v) {
  if (m_failed) return;
  if (Writing()) {
    // A null name is stored as length -1 and an empty one as 0; both write no bytes after the
    // length, and no terminator is written for any text.
    int64_t length = *v ? static_cast<int64_t>((*v)->Length()) : -1;
    if (length > kMaxTextLength) {
      // Cutting it would change what the game reads back; the save fails and the last one stays.
      MLog(kLogError, "Script", "A text of %lld bytes cannot be saved (at most 65535)", static_cast<long long>(length));
      Fail();
      return;
    }
    SyncCompact(&length);
    if (length > 0) SyncBytes(const_cast<char*>((*v)->Text()), static_cast<size_t>(length));
    return;
  }
  int64_t length = 0;
  SyncCompact(&length);
  if (m_failed) return;
  // Any length outside -1..65535 means the data is not a text.
  if (length < -1 || length > kMaxTextLength) {
    Fail();
    return;
  }
  if (length < 0) {
    *v = nullptr;
    return;
  }
  // Most saved texts are names: read them on the stack.
  char small[256];
  std::string large;
  char* text = small;
  if (length > static_cast<int64_t>(sizeof small)) {
    large.resize(static_cast<size_t>(length));
    text = &large[0];
  }
  // If the bytes cannot be read, the target keeps its old value.
  if (length > 0 && !SyncBytes(text, static_cast<size_t>(length))) return;
  *v = Intern(text, static_cast<size_t>(length));
}

// ---- Values ----

void MScriptStream::SyncScriptRef(int row, MValue* v) {
  // Only functions, tasks, signals and classes write their scene and name; any other value writes
  // two null texts.
  MName* scene = nullptr;
  MName* name = nullptr;
  if (Writing()) {
    switch (Tag(*v)) {
      case kTagFunction:
        scene = Ptr<MFunction>(*v)->script->SceneName();
        name = Ptr<MFunction>(*v)->name;
        break;
      case kTagTask:
        scene = Ptr<MTask>(*v)->script->SceneName();
        name = Ptr<MTask>(*v)->name;
        break;
      case kTagSignal:
        scene = Ptr<MSignal>(*v)->script->SceneName();
        name = Ptr<MSignal>(*v)->name;
        break;
      case kTagClass:
        scene = Ptr<MClass>(*v)->script->SceneName();
        name = Ptr<MClass>(*v)->name;
        break;
      default:
        break;
    }
  }
  SyncText(&scene);
  SyncText(&name);
  // On reading, the target is first cleared, so any reference that cannot be resolved ends up as
  // null.
  if (Writing() || m_failed) return;
  *v = MValue();
  if (!resolveReferences) return;
  MScript* context = ContextNamed(scene);
  if (!context || !name) return;
  // A missing task or signal is made so that references to it hold; functions and classes must exist.
  const bool create = row == kRowTask || row == kRowSignal;
  MVariable* entry = context->Entry(row, name, create);
  if (!entry) return;
  // An entry is taken only when its value's tag matches the tag the table gives for the row, so an
  // entry of some other kind resolves to null.
  static const uint32_t kRowTags[kScriptRows] = {0, 0, 0, 0, 0, kTagFunction, kTagTask, kTagSignal, 0, kTagClass};
  if (Tag(entry->value) == kRowTags[row]) *v = entry->value;
}

void MScriptStream::SyncValue(MValue* v) {
  if (m_failed) return;
  uint8_t tag = 0;
  MName* scene = nullptr;
  MName* name = nullptr;
  if (Writing()) {
    // Values that cannot be written become null: nodes, scene objects the host cannot name, arrays
    // at the depth limit, objects unless allowObjects is set, and any tag not listed.
    const MValue w = v->Plain();
    uint32_t t = IsNode(w) ? kTagNull : Tag(w);
    switch (t) {
      case kTagElement:
      case kTagGroup:
      case kTagScene:
      case kTagItem:
      case kTagSound:
        if (!m_system->Host().NameObject(w, &scene, &name) || !name) t = kTagNull;
        break;
      case kTagArray:
        if (m_arrayDepth >= kMaxArrayDepth) t = kTagNull;
        break;
      case kTagObject:
      case kTagObjectMember:
        if (!allowObjects) t = kTagNull;
        break;
      case kTagNull:
      case kTagNumber:
      case kTagText:
      case kTagFunction:
      case kTagTask:
      case kTagSignal:
      case kTagClass:
        break;
      default:
        t = kTagNull;
        break;
    }
    tag = static_cast<uint8_t>(t);
  }
  // When reading, this byte chooses the branch below; an unknown tag fails the stream.
  SyncByte(&tag);
  if (m_failed) return;
  MValue value = Writing() ? v->Plain() : MValue();
  switch (tag) {
    case kTagNull:
      break;
    case kTagNumber: {
      double d = value.number;
      SyncNumber(&d);
      value = MakeNumber(d);
      break;
    }
    case kTagText: {
      MName* text = ToName(value);
      SyncText(&text);
      // A null text reads back as a null value, not as an empty text.
      value = text ? MakeText(text) : MValue();
      break;
    }
    case kTagScene:
      SyncText(&name);
      // Only the scene's name is stored, and it is passed as both scene and name to FindObject.
      if (Reading() && (!resolveReferences || !m_system->Host().FindObject(tag, name, name, &value))) value = MValue();
      break;
    case kTagElement:
    case kTagGroup:
    case kTagItem:
    case kTagSound:
      SyncText(&scene);
      SyncText(&name);
      if (Reading() && (!resolveReferences || !m_system->Host().FindObject(tag, scene, name, &value))) value = MValue();
      break;
    case kTagFunction:
      SyncScriptRef(kRowFunction, &value);
      break;
    case kTagTask:
      SyncScriptRef(kRowTask, &value);
      break;
    case kTagSignal:
      SyncScriptRef(kRowSignal, &value);
      break;
    case kTagClass:
      SyncScriptRef(kRowClass, &value);
      break;
    case kTagArray: {
      MArray* array = Writing() ? Ptr<MArray>(value) : nullptr;
      if (Writing()) {
        scene = array->Owner() ? array->Owner()->SceneName() : nullptr;
        name = array->Name();
      }
      uint8_t row = array ? static_cast<uint8_t>(array->Row()) : 0;
      SyncText(&scene);
      // Streams before version 110 store no row, so it reads as 0.
      if (m_version >= 110) SyncByte(&row);
      SyncText(&name);
      if (m_failed) return;
      if (Reading()) {
        // A bad row, a missing name or the depth limit means the data cannot be trusted further.
        if (row >= kScriptRows || !name || m_arrayDepth >= kMaxArrayDepth) {
          Fail();
          return;
        }
        MScript* context = resolveReferences ? ContextNamed(scene) : nullptr;
        // Arrays of scene objects are not rebuilt from the save: their saved contents are read
        // into a scratch array and thrown away, and the value refers to the context's existing
        // array, or is null.
        if (context && (row == kRowElement || row == kRowGroup || row == kRowSound)) {
          // Arrays of scene objects are built by the scene: refer to them, keep what they hold.
          MArray* kept = context->Array(row, name, false);
          MArray scratch(nullptr, nullptr, row);
          ++m_arrayDepth;
          SyncArrayContents(&scratch);
          --m_arrayDepth;
          value = kept ? MakeRef(kTagArray, kept) : MValue();
          break;
        }
        // Names starting with '=' get a new anonymous array; other names get the context's named
        // array, which is made if missing. With no context, the contents still go through a
        // scratch array so the stream stays in step, and the value is null.
        if (context) array = name->Text()[0] == '=' ? context->NewAnonymousArray() : context->Array(row, name, true);
      }
      ++m_arrayDepth;
      if (array) {
        SyncArrayContents(array);
      } else {
        MArray scratch(nullptr, nullptr, row);
        SyncArrayContents(&scratch);
      }
      --m_arrayDepth;
      value = array ? MakeRef(kTagArray, array) : MValue();
      break;
    }
    case kTagObject: {
      MObject* object = Writing() ? Ptr<MObject>(value) : nullptr;
      MValue cls = object && object->cls ? MakeRef(kTagClass, object->cls) : MValue();
      SyncScriptRef(kRowClass, &cls);
      // An object is built only for a resolved class with resolveReferences set; otherwise its
      // members go into a scratch list so the following data still lines up.
      if (Reading()) object = Tag(cls) == kTagClass && resolveReferences ? MakeObject(Ptr<MClass>(cls)) : nullptr;
      if (object) {
        SyncMemberList(&object->members);
      } else {
        MMemberList scratch;
        SyncMemberList(&scratch);
      }
      value = object ? MakeRef(kTagObject, object) : MValue();
      break;
    }
    case kTagObjectMember: {
      const bool allowed = allowObjects;
      // The bound object must be written even when objects are otherwise barred, so allowObjects
      // is forced on and then restored.
      allowObjects = true;
      SyncObjectMemberRef(&value);
      allowObjects = allowed;
      break;
    }
    default:
      Fail();
      return;
  }
  if (Reading() && !m_failed) *v = value;
}

// The layout is the count, then index/value pairs for non-null, non-transient slots (1-based),
// then 0, then the member list. Three slots holding 5, null and "a" give 3, 1, 5, 3, "a", 0.
void MScriptStream::SyncArrayContents(MArray* array) {
  if (m_failed) return;
  int64_t count = array->Count();
  SyncCompact(&count);
  if (Writing()) {
    for (int64_t i = 1; i <= count; ++i) {
      MValue v = array->Get(i);
      if (v.IsNull() || v.IsTransient()) continue;
      SyncCompact(&i);
      SyncValue(&v);
    }
    int64_t end = 0;
    SyncCompact(&end);
  } else {
    if (m_failed) return;
    if (count < 0 || count > static_cast<int64_t>(MArray::kMaxCount)) {
      Fail();
      return;
    }
    array->Clear();
    // The array is cleared and sized to the count first, so slots without a pair read back as
    // empty.
    array->Resize(count);
    while (!m_failed) {
      int64_t index = 0;
      SyncCompact(&index);
      if (m_failed || index == 0) break;
      MValue v;
      SyncValue(&v);
      // The value has already been read, so a bad index drops only that slot and the stream stays
      // in step; index 0 has already ended the loop.
      if (index < 0 || index > count) {
        MLog(kLogError, "Script", "Saved array %s: slot %lld out of range dropped", array->Name() ? array->Name()->Text() : "[]",
             static_cast<long long>(index));
        continue;
      }
      if (!m_failed) array->Set(index, v);
    }
  }
  SyncMemberList(&array->Members());
}

void MScriptStream::SyncTaskRef(MTask** task) {
  MValue v = *task ? MakeRef(kTagTask, *task) : MValue();
  SyncScriptRef(kRowTask, &v);
  // Anything that does not resolve to a task reads back as null.
  if (Reading() && !m_failed) *task = Tag(v) == kTagTask ? Ptr<MTask>(v) : nullptr;
}

void MScriptStream::SyncFunctionRef(MFunction** function) {
  MValue v = *function ? MakeRef(kTagFunction, *function) : MValue();
  SyncScriptRef(kRowFunction, &v);
  if (Reading() && !m_failed) *function = Tag(v) == kTagFunction ? Ptr<MFunction>(v) : nullptr;
}

void MScriptStream::SyncObjectMemberRef(MValue* bound) {
  if (m_failed) return;
  MName* member = nullptr;
  MValue object;
  if (Writing() && Tag(*bound) == kTagObjectMember) {
    const MBoundMember* b = Ptr<MBoundMember>(*bound);
    // The member name of the bound function, together with the object it is bound to. A null name
    // stands for a null value and writes no object.
    member = b->function ? b->function->memberName : nullptr;
    object = MakeRef(kTagObject, b->object);
  }
  SyncText(&member);
  if (!member) {
    if (Reading() && !m_failed) *bound = MValue();
    return;
  }
  const bool allowed = allowObjects;
  allowObjects = true;
  SyncValue(&object);
  allowObjects = allowed;
  if (Writing() || m_failed) return;
  *bound = MValue();
  if (Tag(object) != kTagObject) return;
  for (const auto& b : Ptr<MObject>(object)->bound) {
    // Names are compared by pointer. If several bound entries match, the last one wins, and with
    // no match the result stays null.
    if (b->function && b->function->memberName == member) *bound = MakeRef(kTagObjectMember, b.get());
  }
}

void MScriptStream::SyncMemberList(MMemberList* list) {
  if (m_failed) return;
  if (Writing()) {
    for (const MMemberPair* pair = list->First(); pair && !m_failed; pair = pair->next) {
      // Members whose names do not start with a lowercase letter or underscore, and transient
      // values, are left out; a null name ends the list.
      if (!IsSavedStart(pair->name->Text()[0]) || pair->value.IsTransient()) continue;
      MName* name = pair->name;
      MValue v = pair->value;
      SyncText(&name);
      SyncValue(&v);
    }
    MName* end = nullptr;
    SyncText(&end);
    return;
  }
  while (!m_failed) {
    MName* name = nullptr;
    SyncText(&name);
    if (m_failed || !name) break;
    MValue v;
    SyncValue(&v);
    if (m_failed) break;
    // The value is read before a bad name is dropped, so the pairs that follow still line up.
    if (!IsSavedStart(name->Text()[0])) {
      MLog(kLogError, "Script", "Saved member %s dropped: not a saved name", name->Text());
      continue;
    }
    list->Set(name, v);
  }
}

// ---- In memory ----

MMemoryScriptStream::MMemoryScriptStream(MScriptSystem* system, int version) : MScriptStream(system, true, version) {}

MMemoryScriptStream::MMemoryScriptStream(MScriptSystem* system, const std::vector<uint8_t>& bytes, int version)
    : MScriptStream(system, false, version), m_bytes(bytes) {}

bool MMemoryScriptStream::SyncBytes(void* data, size_t size) {
  if (Failed()) return false;
  if (Writing()) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return true;
  }
  // Written as a subtraction so it cannot overflow: the read position never passes the buffer's
  // end.
  if (size > m_bytes.size() - m_position) {
    Fail();
    return false;
  }
  std::memcpy(data, m_bytes.data() + m_position, size);
  m_position += size;
  return true;
}
