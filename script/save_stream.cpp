// The savegame file stream: scrambling by position, the running checksum and its checkpoints, the header.
#include "script/save_stream.h"

#include <cstring>

#include "core/log.h"

namespace {

// The scrambling state of position p is kScrambleAddend + p * kScrambleStep: setting it from a position
// and advancing it byte by byte give the same keys, so a file can be read from any checkpoint.
constexpr uint32_t kScrambleAddend = 0x6D2B79F5u;
constexpr uint32_t kScrambleStep = 0x9E3779B1u;
constexpr uint32_t kChecksumStart = 0x811C9DC5u;

// Header layouts by format: 120 on scrambles its checkpoints, 92 to 119 store them plain, before 92 a
// check byte follows every element and there are no checkpoints.
enum HeaderLayout { kLayoutCurrent, kLayoutPlainCheckpoints, kLayoutCheckBytes };

constexpr uint32_t kRandomMask = 0x0FFFFFFFu;

inline uint8_t KeyOfState(uint32_t s) {
  return static_cast<uint8_t>(s ^ (s >> 8) ^ (s >> 16) ^ (s >> 24));
}

inline int RotationOf(uint8_t key) { return ((key >> 4) ^ key) & 7; }

inline uint8_t RotateLeft(uint8_t v, int r) { return r ? static_cast<uint8_t>((v << r) | (v >> (8 - r))) : v; }
inline uint8_t RotateRight(uint8_t v, int r) { return r ? static_cast<uint8_t>((v >> r) | (v << (8 - r))) : v; }

inline uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

uint8_t MSaveStream::KeyByte(size_t position) {
  return KeyOfState(kScrambleAddend + static_cast<uint32_t>(position) * kScrambleStep);
}

void MSaveStream::Scramble(uint8_t* data, size_t size, size_t position) {
  uint32_t s = kScrambleAddend + static_cast<uint32_t>(position) * kScrambleStep;
  for (size_t i = 0; i < size; ++i, s += kScrambleStep) {
    const uint8_t key = KeyOfState(s);
    data[i] = RotateLeft(static_cast<uint8_t>(data[i] ^ key), RotationOf(key));
  }
}

void MSaveStream::Unscramble(uint8_t* data, size_t size, size_t position) {
  uint32_t s = kScrambleAddend + static_cast<uint32_t>(position) * kScrambleStep;
  for (size_t i = 0; i < size; ++i, s += kScrambleStep) {
    const uint8_t key = KeyOfState(s);
    data[i] = static_cast<uint8_t>(RotateRight(data[i], RotationOf(key)) ^ key);
  }
}

MSaveStream::MSaveStream(MScriptSystem* system, size_t origin)
    : MScriptStream(system, true, kVersion), m_origin(origin), m_checksum(kChecksumStart) {
  m_bytes.reserve(kReserve);
}

MSaveStream::MSaveStream(MScriptSystem* system, std::vector<uint8_t> bytes)
    : MScriptStream(system, false, kVersion), m_bytes(std::move(bytes)), m_checksum(kChecksumStart) {}

bool MSaveStream::SyncBytes(void* data, size_t size) {
  if (Failed()) return false;
  auto* p = static_cast<uint8_t*>(data);
  // Checksum and scrambling in one pass over the bytes (this is the savegame's hot loop). Each checksum
  // round is a bijection of the state, so changing any one byte between two checkpoints always changes
  // the checksum.
  uint32_t c = m_checksum;
  if (Writing()) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + size);
    uint8_t* out = m_bytes.data() + at;
    uint32_t s = kScrambleAddend + static_cast<uint32_t>(m_origin + at) * kScrambleStep;
    for (size_t i = 0; i < size; ++i, s += kScrambleStep) {
      const uint8_t x = p[i];
      c += x;
      c += c << 10;
      c ^= c >> 6;
      const uint8_t key = KeyOfState(s);
      out[i] = RotateLeft(static_cast<uint8_t>(x ^ key), RotationOf(key));
    }
    m_position = m_bytes.size();
  } else {
    if (size > m_bytes.size() - m_position) {
      Fail();
      return false;
    }
    const uint8_t* in = m_bytes.data() + m_position;
    uint32_t s = kScrambleAddend + static_cast<uint32_t>(m_origin + m_position) * kScrambleStep;
    for (size_t i = 0; i < size; ++i, s += kScrambleStep) {
      const uint8_t key = KeyOfState(s);
      const uint8_t x = static_cast<uint8_t>(RotateRight(in[i], RotationOf(key)) ^ key);
      p[i] = x;
      c += x;
      c += c << 10;
      c ^= c >> 6;
    }
    m_position += size;
  }
  m_checksum = c;
  m_sinceCheckpoint += size;
  return true;
}

bool MSaveStream::Checkpoint() {
  if (Failed()) return false;
  const uint32_t expected = m_checksum;
  m_checkpoints.push_back(Position());
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(expected >> (8 * i));
  if (Writing()) {
    const size_t at = m_bytes.size();
    m_bytes.insert(m_bytes.end(), b, b + 4);
    if (m_scrambledCheckpoints) Scramble(m_bytes.data() + at, 4, m_origin + at);
    m_position = m_bytes.size();
  } else {
    if (Remaining() < 4) {
      Fail();
      return false;
    }
    std::memcpy(b, m_bytes.data() + m_position, 4);
    if (m_scrambledCheckpoints) Unscramble(b, 4, m_origin + m_position);
    m_position += 4;
    if (Le32(b) != expected) {
      Fail();
      return false;
    }
  }
  m_checksum = kChecksumStart;
  m_sinceCheckpoint = 0;
  return true;
}

bool MSaveStream::WriteHeader(uint32_t random) {
  m_random = random & kRandomMask;
  int32_t r = static_cast<int32_t>(m_random);
  int32_t word = kVersion * 65536 + kVersion;
  SyncInt32(&r);
  SyncInt32(&r);
  SyncInt32(&word);
  return Checkpoint();
}

bool MSaveStream::ReadHeaderLayout(int layout, bool anyFormat, uint32_t* random, uint32_t* word) {
  // Reads the three header words plainly (scrambled by position) with this layout's extras.
  size_t at = 0;
  uint32_t words[3];
  for (uint32_t& w : words) {
    if (m_bytes.size() < at + 4) return false;
    uint8_t b[4];
    std::memcpy(b, m_bytes.data() + at, 4);
    Unscramble(b, 4, at);
    w = Le32(b);
    if (layout == kLayoutCheckBytes) {
      // The check byte: the position's four bytes and the element's bytes, exclusive-ored.
      if (m_bytes.size() < at + 5) return false;
      uint8_t check = static_cast<uint8_t>(at ^ (at >> 8) ^ (at >> 16) ^ (at >> 24));
      for (uint8_t x : b) check ^= x;
      uint8_t stored = m_bytes[at + 4];
      Unscramble(&stored, 1, at + 4);
      if (stored != check) return false;
      at += 5;
    } else {
      at += 4;
    }
  }
  if (words[0] != words[1] || words[0] > kRandomMask) return false;
  const int format = static_cast<int>(words[2] & 0xFFFF);
  *random = words[0];
  *word = words[2];
  if (anyFormat) return true;
  switch (layout) {
    case kLayoutCurrent:
      if (format < 120) return false;
      break;
    case kLayoutPlainCheckpoints:
      if (format < 92 || format >= 120) return false;
      break;
    default:
      if (format < kOldestFormat || format >= 92) return false;
      break;
  }
  return true;
}

bool MSaveStream::ReadHeader(std::string* why) {
  auto refuse = [&](const char* text) {
    if (why) *why = text;
    Fail();
    return false;
  };
  if (Writing() || m_origin != 0) return refuse("not a file being read");
  uint32_t random = 0;
  uint32_t word = 0;
  int layout = kLayoutCurrent;
  for (; layout <= kLayoutCheckBytes; ++layout) {
    if (ReadHeaderLayout(layout, false, &random, &word)) break;
  }
  if (layout > kLayoutCheckBytes) {
    // Tell a file of a version out of range, and one whose two random words differ, from one that is
    // not a savegame at all.
    for (int l = kLayoutCurrent; l <= kLayoutCheckBytes; ++l) {
      if (!ReadHeaderLayout(l, true, &random, &word)) continue;
      const int format = static_cast<int>(word & 0xFFFF);
      return refuse(format < kOldestFormat ? "format version older than 80" : "written by a newer version of the game");
    }
    if (m_bytes.size() >= 8) {
      uint8_t b[8];
      std::memcpy(b, m_bytes.data(), 8);
      Unscramble(b, 8, 0);
      if (Le32(b) != Le32(b + 4) && Le32(b) <= kRandomMask && Le32(b + 4) <= kRandomMask)
        return refuse("the two copies of the header's random word differ");
    }
    return refuse("no savegame header");
  }
  const int format = static_cast<int>(word & 0xFFFF);
  const int content = static_cast<int>(word >> 16);
  if (format > kVersion || content > kVersion) return refuse("written by a newer version of the game");
  if (content < kOldestFormat) return refuse("content version older than 80");
  if (format < kOldestReadableFormat) return refuse("format version too old for this program");
  m_random = random;
  m_contentVersion = content;
  SetVersion(format);
  m_scrambledCheckpoints = layout == kLayoutCurrent;
  // Read the header through the stream now, so that the checksum of its checkpoint is compared.
  m_position = 0;
  m_checksum = kChecksumStart;
  m_sinceCheckpoint = 0;
  int32_t r1 = 0, r2 = 0, w = 0;
  SyncInt32(&r1);
  SyncInt32(&r2);
  SyncInt32(&w);
  if (!Checkpoint()) return refuse("the header's checksum does not match");
  return true;
}

bool MSaveStream::Seek(size_t position) {
  if (Failed()) return false;
  if (Writing() || position < m_origin || position - m_origin > m_bytes.size()) {
    Fail();
    return false;
  }
  m_position = position - m_origin;
  m_checksum = kChecksumStart;
  m_sinceCheckpoint = 0;
  return true;
}

bool MSaveStream::Expect(size_t size) {
  if (Failed()) return false;
  if (size > kMaxElementSize || (Reading() && size > Remaining())) {
    Fail();
    return false;
  }
  return true;
}

bool MSaveStream::Append(const MSaveStream& section) {
  if (Failed() || !Writing() || section.m_origin != Position()) {
    Fail();
    return false;
  }
  m_bytes.insert(m_bytes.end(), section.m_bytes.begin(), section.m_bytes.end());
  m_position = m_bytes.size();
  m_checksum = section.m_checksum;
  m_sinceCheckpoint = section.m_sinceCheckpoint;
  m_checkpoints.insert(m_checkpoints.end(), section.m_checkpoints.begin(), section.m_checkpoints.end());
  return !section.Failed();
}

bool MSaveStream::AppendScrambled(const uint8_t* data, size_t size) {
  if (Failed() || !Writing()) return false;
  m_bytes.insert(m_bytes.end(), data, data + size);
  m_position = m_bytes.size();
  m_checksum = kChecksumStart;
  m_sinceCheckpoint = 0;
  return true;
}

bool MSaveStream::ScrambledRange(size_t begin, size_t end, std::vector<uint8_t>* out) const {
  if (begin < m_origin || end < begin || end - m_origin > m_bytes.size()) return false;
  out->assign(m_bytes.begin() + static_cast<ptrdiff_t>(begin - m_origin),
              m_bytes.begin() + static_cast<ptrdiff_t>(end - m_origin));
  return true;
}

bool MSaveStream::ScanCheckpoints(size_t begin, size_t end, std::vector<size_t>* found) const {
  found->clear();
  if (begin < m_origin || end < begin || end - m_origin > m_bytes.size()) return false;
  if (begin == end) return true;
  // Walk the plain bytes with the running checksum; wherever the next four bytes hold the checksum, a
  // checkpoint may begin. Take it; should the run then not end exactly at `end`, go back to the last one
  // taken and read on past it (a chance match of 1 in 2^32 per byte). The work is bounded.
  std::vector<uint8_t> plain(m_bytes.begin() + static_cast<ptrdiff_t>(begin - m_origin),
                             m_bytes.begin() + static_cast<ptrdiff_t>(end - m_origin));
  Unscramble(plain.data(), plain.size(), begin);
  // The four bytes at each offset as a checkpoint holds them (checkpoints of old formats are plain).
  std::vector<uint8_t> stored(m_bytes.begin() + static_cast<ptrdiff_t>(begin - m_origin),
                              m_bytes.begin() + static_cast<ptrdiff_t>(end - m_origin));
  if (m_scrambledCheckpoints) stored = plain;
  struct Taken {
    size_t at;
    uint32_t checksum;
  };
  std::vector<Taken> taken;
  const size_t size = plain.size();
  size_t budget = size * 8 + 4096;
  size_t p = 0;
  uint32_t c = kChecksumStart;
  for (;;) {
    while (p + 4 <= size) {
      if (budget-- == 0) return false;
      if (Le32(&stored[p]) == c) {
        taken.push_back({p, c});
        p += 4;
        c = kChecksumStart;
        if (p == size) {
          for (const Taken& t : taken) found->push_back(begin + t.at);
          return true;
        }
        continue;
      }
      c += plain[p];
      c += c << 10;
      c ^= c >> 6;
      ++p;
    }
    if (taken.empty()) return false;
    // Back to the last checkpoint taken: its four bytes were data after all.
    const Taken last = taken.back();
    taken.pop_back();
    p = last.at;
    c = last.checksum;
    c += plain[p];
    c += c << 10;
    c ^= c >> 6;
    ++p;
  }
}
