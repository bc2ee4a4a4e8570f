// MScriptStream: the two-way stream that saved script state goes through. One function per saved object
// serves writing and reading: in writing mode each Sync call takes the field and writes it, in reading
// mode it reads the field and stores it. A subclass supplies the bytes (the savegame's scrambled file
// stream, or the plain in-memory stream below); the encodings of integers, texts, values and references
// are shared here and may be replaced by a subclass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/script.h"

class MScriptSystem;

/// True for the names saved state may hold: a lower-case letter or "_" first, or "?" followed by one.
/// Engine-bound names (upper-case first) are never saved.
bool IsSavedName(const MName* name);

class MScriptStream {
 public:
  /// The format version this program writes.
  static constexpr int kVersion = 120;
  /// Arrays held in arrays are written this deep; deeper ones are written as null (cycles end too).
  static constexpr int kMaxArrayDepth = 8;

  /// A stream for `system`'s contexts, writing or reading, of the given format version.
  MScriptStream(MScriptSystem* system, bool writing, int version = kVersion);
  virtual ~MScriptStream() = default;
  MScriptStream(const MScriptStream&) = delete;
  MScriptStream& operator=(const MScriptStream&) = delete;

  bool Writing() const { return m_writing; }
  bool Reading() const { return !m_writing; }
  int Version() const { return m_version; }
  MScriptSystem* System() const { return m_system; }
  /// True once a read ran past the end or met something it cannot decode; every later Sync does
  /// nothing and reads leave their fields unchanged.
  bool Failed() const { return m_failed; }
  void Fail() { m_failed = true; }

  /// Object instances (and bound member functions) are written as null unless this is set.
  bool allowObjects = false;
  /// Off only while a file is read for inspection (tools, checks before loading): references to scene
  /// objects and script objects then read as null and nothing is created or changed in any context.
  bool resolveReferences = true;

  /// The version of the content that follows (the game-state section is read with the file's content
  /// version). Encodings change with it.
  void SetVersion(int version) { m_version = version; }

  /// Writes the running checksum of the bytes since the last checkpoint (reading compares it and fails
  /// the stream on a mismatch), then starts a new checksum. A stream without checksums does nothing.
  /// Returns false when the stream failed.
  virtual bool Checkpoint() { return !m_failed; }

  /// Writes `size` bytes from `data`, or reads `size` bytes into it. Returns false (and fails the
  /// stream) when the bytes are not there.
  virtual bool SyncBytes(void* data, size_t size) = 0;

  virtual void SyncByte(uint8_t* v);
  /// 4 bytes, little-endian.
  virtual void SyncInt32(int32_t* v);
  /// Signed, 7 bits per byte from the low end, the last byte marked by its top bit (format 111 on);
  /// a plain 32-bit value before.
  virtual void SyncCompact(int64_t* v);
  /// An 8-byte double (format 103 on); a 4-byte float before.
  virtual void SyncNumber(double* v);
  /// A compact length (-1: no text; at most 65535) and the bytes; a read text is interned.
  virtual void SyncText(MName** v);
  /// A tag byte and the value's data by tag; script objects by scene and name, engine objects through
  /// the host, arrays with their contents. What cannot be resolved on reading becomes null.
  virtual void SyncValue(MValue* v);
  /// The slot count, (index, value) pairs for the slots that hold a lasting value ended by index 0, then
  /// the keyed entries as a member list.
  virtual void SyncArrayContents(MArray* array);
  /// A task by scene and name (two absent texts for none).
  virtual void SyncTaskRef(MTask** task);
  /// A function by scene and name (two absent texts for none).
  virtual void SyncFunctionRef(MFunction** function);
  /// A member function bound to an object: the member's name (absent for none), then the object. On
  /// reading the object is made anew (objects have no names to find them by).
  virtual void SyncObjectMemberRef(MValue* bound);
  /// Members named with a lower-case letter or "_" first, as name and value, skipping transient values,
  /// ended by an absent text. Reading sets each member read.
  virtual void SyncMemberList(MMemberList* list);

 protected:
  /// The context of a scene name (loaded contexts first, then the host), or null.
  MScript* ContextNamed(MName* scene);
  void SyncScriptRef(int row, MValue* v);

 private:
  MScriptSystem* m_system;
  bool m_writing;
  int m_version;
  bool m_failed = false;
  int m_arrayDepth = 0;
};

/// A stream over a byte buffer in memory, without scrambling: for tests and tools.
class MMemoryScriptStream : public MScriptStream {
 public:
  /// A writing stream with an empty buffer.
  explicit MMemoryScriptStream(MScriptSystem* system, int version = kVersion);
  /// A reading stream over a copy of `bytes`.
  MMemoryScriptStream(MScriptSystem* system, const std::vector<uint8_t>& bytes, int version = kVersion);

  bool SyncBytes(void* data, size_t size) override;
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Position() const { return m_position; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
};
