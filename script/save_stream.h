// MSaveStream: the byte stream of every savegame file (profile list, game properties, profile files).
// Every byte is scrambled by its position in the file; a running checksum over the plain bytes is written
// at each checkpoint and compared on reading; the header carries a random word twice and the version word.
// The typed encodings (compact integers, numbers, texts, values) are MScriptStream's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script/script_stream.h"

class MSaveStream : public MScriptStream {
 public:
  /// The oldest format version whose header is recognised; older files are refused.
  static constexpr int kOldestFormat = 80;
  /// The oldest format version whose content this program reads (older ones used another tag numbering).
  static constexpr int kOldestReadableFormat = 108;
  /// A single element (a block of bytes, a section) read from a file is never larger than this.
  static constexpr size_t kMaxElementSize = size_t(64) << 20;
  /// The header: the random word twice, the version word, a checkpoint.
  static constexpr size_t kHeaderSize = 16;
  /// Bytes reserved for a writing stream.
  static constexpr size_t kReserve = size_t(1) << 20;

  /// A writing stream whose first byte sits at `origin` in the file (a section built apart and appended
  /// later with Append), with an empty buffer.
  explicit MSaveStream(MScriptSystem* system, size_t origin = 0);
  /// A reading stream over the whole file `bytes` (taken over).
  MSaveStream(MScriptSystem* system, std::vector<uint8_t> bytes);

  bool SyncBytes(void* data, size_t size) override;
  bool Checkpoint() override;

  /// Writes the header with the random word `random` (its low 28 bits) and version 120 for format and
  /// content. Returns false when the stream failed.
  bool WriteHeader(uint32_t random);
  /// Reads the header, trying the layouts of format versions 120 down to 80 until one reads
  /// consistently, then takes the format and content versions from the version word. Refused (false, the
  /// stream failed, `*why` set when given): copies of the random word that differ, versions below 80 or
  /// above this program's, formats older than kOldestReadableFormat.
  bool ReadHeader(std::string* why = nullptr);

  /// The format version (Version()) and the content version of the file; both 120 when writing.
  int FormatVersion() const { return Version(); }
  int ContentVersion() const { return m_contentVersion; }
  /// The random word of the header (after WriteHeader or ReadHeader).
  uint32_t HeaderRandom() const { return m_random; }

  /// The position in the file of the next byte read or written.
  size_t Position() const { return m_origin + m_position; }
  /// The file's size (reading) or the bytes written so far including the origin (writing).
  size_t FileSize() const { return m_origin + m_bytes.size(); }
  /// Bytes left to read.
  size_t Remaining() const { return m_bytes.size() - m_position; }
  /// Reading: moves to `position` and starts a new checksum there (positions are chosen at checkpoint
  /// boundaries). False (stream failed) when outside the file.
  bool Seek(size_t position);
  /// True when `size` bytes are left to read and `size` is at most kMaxElementSize; otherwise fails the
  /// stream. Callers check counts and sizes read from a file with it before allocating.
  bool Expect(size_t size);

  /// Writing: appends a section built by another writing stream whose origin is this stream's
  /// position; this stream's checksum continues from the section's.
  bool Append(const MSaveStream& section);
  /// Writing: appends bytes already scrambled for this position (a section kept from an earlier file of
  /// the same layout). The section ends at a checkpoint, so the checksum starts anew after it.
  bool AppendScrambled(const uint8_t* data, size_t size);
  /// Reading: the scrambled bytes of the file from `begin` to `end`, or false when outside it.
  bool ScrambledRange(size_t begin, size_t end, std::vector<uint8_t>* out) const;

  /// Reading: checks that the file from `begin` to `end` is a run of blocks each closed by a checkpoint
  /// whose value matches, without knowing what the blocks hold (a section whose reader is absent, the
  /// inspector tool). `found` receives the positions of the checkpoints. The stream's position is left
  /// unchanged. A damaged byte makes the checkpoint after it fail to match, so the run never ends at `end`.
  bool ScanCheckpoints(size_t begin, size_t end, std::vector<size_t>* found) const;

  /// True when no byte has gone into the checksum since the last checkpoint (or the start).
  bool ChecksumFresh() const { return m_sinceCheckpoint == 0; }
  /// Positions in the file at which each checkpoint read or written so far begins.
  const std::vector<size_t>& Checkpoints() const { return m_checkpoints; }

  /// The scrambled file bytes (writing: everything written, without the origin).
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  std::vector<uint8_t> TakeBytes() { return std::move(m_bytes); }

  /// The key byte that scrambles the byte at `position`; exposed for tools and tests.
  static uint8_t KeyByte(size_t position);
  /// Scrambles or unscrambles `size` bytes in place, the first at file position `position`.
  static void Scramble(uint8_t* data, size_t size, size_t position);
  static void Unscramble(uint8_t* data, size_t size, size_t position);

 private:
  bool ReadHeaderLayout(int layout, bool anyFormat, uint32_t* random, uint32_t* word);

  std::vector<uint8_t> m_bytes;
  size_t m_origin = 0;
  size_t m_position = 0;
  uint32_t m_checksum = 0;
  size_t m_sinceCheckpoint = 0;
  int m_contentVersion = kVersion;
  uint32_t m_random = 0;
  bool m_scrambledCheckpoints = true;
  std::vector<size_t> m_checkpoints;
};
