// Tar archives read by the engine's own code: 512-byte blocks of POSIX ustar, GNU long names and pax
// path records. Every node is indexed by its exact full name when the archive is added.

#include <algorithm>
#include <cstring>

#include "assets/resource_archive.h"
#include "assets/resource_stream.h"
#include "core/log.h"

struct MResourceArchiveTar::Node {
  const char* name;       // full path inside the archive, components joined by "/"
  uint32_t length;
  uint32_t baseName;      // offset of the last component inside name
  int64_t offset;         // of the data, from the start of the tar file
  uint64_t size;
  int64_t modified;
  bool folder;
  std::vector<uint32_t> children;
};

namespace {

constexpr size_t kBlock = 512;

class MResourceFileTar : public MResourceFilePositioned {
 public:
  MResourceFileTar(MByteStream* stream, int64_t offset, uint64_t size)
      : MResourceFilePositioned(static_cast<int64_t>(size)), m_stream(stream), m_offset(offset) {}

  // Copies the part of the request inside the entry (the rest reads as zeros); succeeds only when the
  // whole request lay inside.
  int Read(void* buffer, size_t length) override {
    if (length == 0) return kResourceOk;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t start = m_position;
    int64_t from = std::max<int64_t>(start, 0);
    int64_t to = start > m_size - static_cast<int64_t>(length) ? m_size : start + static_cast<int64_t>(length);
    bool whole = start >= 0 && to == start + static_cast<int64_t>(length);
    m_position += static_cast<int64_t>(length);
    if (!whole) memset(out, 0, length);
    if (to > from && !MReadStreamAt(m_stream, m_offset + from, out + (from - start), static_cast<size_t>(to - from))) {
      return kResourceReadFailed;
    }
    return whole ? kResourceOk : kResourceReadFailed;
  }

 private:
  MByteStream* m_stream;  // borrowed from the archive
  int64_t m_offset;
};

// An octal field read up to its first non-octal character, or GNU's base-256 form (high bit set).
int64_t ParseNumber(const uint8_t* field, size_t width) {
  if (field[0] & 0x80) {
    bool negative = field[0] & 0x40;
    uint64_t value = negative ? 0xFFFFFFFFFFFFFFC0ull | (field[0] & 0x3F) : (field[0] & 0x3F);
    for (size_t i = 1; i < width; ++i) {
      if (!negative && value >> 55) return -1;  // beyond 63 bits: treat as invalid
      value = (value << 8) | field[i];
    }
    return static_cast<int64_t>(value);
  }
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 60) return -1;
    value = value * 8 + (field[i] - '0');
  }
  return value;
}

bool ChecksumValid(const uint8_t* header) {
  int64_t stored = ParseNumber(header + 148, 8);
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[i];
  return stored >= 0 && static_cast<uint64_t>(stored) == sum;
}

// Finds "path=" in a pax extended header ("LEN key=value\n" records).
bool PaxPath(const char* data, size_t size, std::string* out) {
  size_t at = 0;
  while (at < size) {
    size_t length = 0;
    size_t i = at;
    while (i < size && data[i] >= '0' && data[i] <= '9' && length < size) length = length * 10 + (data[i++] - '0');
    if (length == 0 || i >= size || data[i] != ' ' || length > size - at || at + length <= i + 1) return false;
    const char* record = data + i + 1;
    size_t recordLength = at + length - (i + 1);
    if (recordLength >= 6 && memcmp(record, "path=", 5) == 0 && record[recordLength - 1] == '\n') {
      out->assign(record + 5, recordLength - 6);
      return true;
    }
    at += length;
  }
  return false;
}

}  // namespace

MResourceArchiveTar::MResourceArchiveTar() = default;

MResourceArchiveTar::~MResourceArchiveTar() = default;

int MResourceArchiveTar::Open(const char* path, int, const char*) {
  std::unique_ptr<MByteStream> stream = MOpenFileStream(path);
  if (!stream) return kResourceCannotOpen;
  return OpenStream(std::move(stream), path);
}

int MResourceArchiveTar::OpenStream(std::unique_ptr<MByteStream> stream, const char* label) {
  m_stream = std::move(stream);
  m_label = label ? label : "";
  if (!m_stream) return kResourceCannotOpen;
  m_length = m_stream->Size();
  if (!Scan()) return kResourceArchiveMissing;  // not a tar file at all
  if (m_damaged) {
    MLog(kLogError, "Resource Tar", "archive '%s' is damaged: only the %zu %s before the damage can be read",
         m_label.c_str(), m_nodes.size(), m_nodes.size() == 1 ? "entry" : "entries");
  }
  int count = static_cast<int>(m_roots.size());
  MLog(kLogDiagnostic, "Resource Tar", "added archive '%s' with %d %s", m_label.c_str(), count,
       count == 1 ? "entry" : "entries");
  return kResourceOk;
}

// Walks the headers from the start; stops at two zero blocks, at the end of the file or at damage,
// keeping whatever was indexed before (and marking the archive damaged). False when the file does not
// start like a tar file (a first header that is neither valid nor zero, or no whole block at all).
bool MResourceArchiveTar::Scan() {
  uint8_t h[kBlock];
  std::string pending;      // long name for the next entry (GNU LongLink or pax path)
  bool pendingTooLong = false;
  bool previousZero = false;
  int64_t offset = 0;
  if (m_length < static_cast<int64_t>(kBlock)) return false;
  bool ended = false;  // by two zero blocks
  while (offset <= m_length - static_cast<int64_t>(kBlock)) {
    if (!MReadStreamAt(m_stream.get(), offset, h, kBlock)) {
      m_damaged = true;
      break;
    }
    if (std::all_of(h, h + kBlock, [](uint8_t b) { return b == 0; })) {
      if (previousZero) {
        ended = true;
        break;
      }
      previousZero = true;
      offset += kBlock;
      continue;
    }
    previousZero = false;
    int64_t size = ParseNumber(h + 124, 12);
    int64_t dataOffset = offset + static_cast<int64_t>(kBlock);
    const bool valid = ChecksumValid(h) && size >= 0;
    if (!valid && offset == 0) return false;
    if (!valid || size > m_length - dataOffset) {
      MLog(kLogDiagnostic, "Resource Tar", "archive '%s' seems to be invalid, WARNING", m_label.c_str());
      m_damaged = true;
      break;
    }
    char type = static_cast<char>(h[156]);
    bool longLink = type == 'L' || strncmp(reinterpret_cast<char*>(h), "././@LongLink", 100) == 0;
    if (longLink || type == 'x') {
      // The long name of the next entry: read whole, refused (not cut) when over the limit.
      pending.clear();
      pendingTooLong = size > 4096;
      if (!pendingTooLong) {
        std::string data(static_cast<size_t>(size), '\0');
        if (!MReadStreamAt(m_stream.get(), dataOffset, &data[0], data.size())) {
          m_damaged = true;
          break;
        }
        if (longLink) {
          pending.assign(data.c_str());
        } else if (!PaxPath(data.data(), data.size(), &pending)) {
          pending.clear();
        }
        pendingTooLong = pending.size() > kResourceNameMax;
      }
    } else {
      if (type == '0' || type == '\0' || type == '5') {
        std::string full;
        if (!pending.empty()) {
          full = pending;
        } else {
          size_t nameLength = strnlen(reinterpret_cast<char*>(h), 100);
          full.assign(reinterpret_cast<char*>(h), nameLength);
          size_t prefixLength = strnlen(reinterpret_cast<char*>(h + 345), 155);
          if (memcmp(h + 257, "ustar", 6) == 0 && prefixLength) {  // POSIX magic, not GNU's "ustar  "
            full = std::string(reinterpret_cast<char*>(h + 345), prefixLength) + "/" + full;
          }
        }
        if (pendingTooLong || full.size() > kResourceNameMax) {
          MLog(kLogDiagnostic, "Resource Tar", "skipped an entry of '%s' with a name over %d characters",
               m_label.c_str(), static_cast<int>(kResourceNameMax));
        } else {
          uint32_t id = AddPath(full.c_str(), full.size(), type == '5');
          if (id != UINT32_MAX) {
            Node& node = m_nodes[id];
            node.offset = type == '5' ? 0 : dataOffset;
            node.size = type == '5' ? 0 : static_cast<uint64_t>(size);
            node.modified = ParseNumber(h + 136, 12);
          }
        }
      }
      pending.clear();
      pendingTooLong = false;
    }
    offset = dataOffset + ((size + static_cast<int64_t>(kBlock) - 1) / static_cast<int64_t>(kBlock)) * static_cast<int64_t>(kBlock);
  }
  // Blocks end on 512-byte boundaries: a last block cut short means the file was cut.
  if (!ended && !m_damaged && offset < m_length) m_damaged = true;
  return true;
}

// Creates the missing nodes of `fullName` (empty components are dropped) and returns the last one;
// UINT32_MAX when the name has no component or a file stands where a folder is needed.
uint32_t MResourceArchiveTar::AddPath(const char* fullName, size_t length, bool folder) {
  std::string key;
  uint32_t parent = UINT32_MAX;
  size_t i = 0;
  while (i < length) {
    size_t end = i;
    while (end < length && fullName[end] != '/') ++end;
    if (end == i) {
      ++i;
      continue;
    }
    if (!key.empty()) key.push_back('/');
    size_t baseName = key.size();
    key.append(fullName + i, end - i);
    bool last = end >= length || std::all_of(fullName + end, fullName + length, [](char c) { return c == '/'; });
    bool needFolder = !last || folder || end < length;
    int64_t found = m_index.Find(key.c_str(), key.size());
    uint32_t id;
    if (found >= 0) {
      id = static_cast<uint32_t>(found);
      if (needFolder) m_nodes[id].folder = true;
    } else {
      id = static_cast<uint32_t>(m_nodes.size());
      const char* stored = m_names.Add(key.c_str(), key.size());
      if (!stored) return UINT32_MAX;
      m_nodes.push_back(Node{stored, static_cast<uint32_t>(key.size()), static_cast<uint32_t>(baseName), 0, 0, 0,
                             needFolder, {}});
      m_index.Insert(stored, key.size(), id);
      if (parent == UINT32_MAX) {
        m_roots.push_back(id);
      } else {
        m_nodes[parent].children.push_back(id);
      }
    }
    if (last) return id;
    parent = id;
    i = end + 1;
  }
  return parent;
}

const MResourceArchiveTar::Node* MResourceArchiveTar::Find(const char* path) const {
  size_t length = strlen(path);
  if (length > kResourceNameMax) return nullptr;
  int64_t id = m_index.Find(path, length);
  if (id < 0) {
    // Names are stored with empty components dropped; look again with the same normalisation.
    std::string key;
    for (size_t i = 0; i < length; ++i) {
      if (path[i] == '/' && (key.empty() || key.back() == '/')) continue;
      key.push_back(path[i]);
    }
    while (!key.empty() && key.back() == '/') key.pop_back();
    if (key.size() == length) return nullptr;
    id = m_index.Find(key.c_str(), key.size());
    if (id < 0) return nullptr;
  }
  return &m_nodes[static_cast<size_t>(id)];
}

size_t MResourceArchiveTar::NodeCount() const { return m_nodes.size(); }

bool MResourceArchiveTar::Contains(const char* path) { return Find(path) != nullptr; }

bool MResourceArchiveTar::Info(const char* path, MResourceFileInfo* out) {
  const Node* node = Find(path);
  if (!node) return false;
  out->isFolder = node->folder;
  out->inArchive = true;
  out->size = node->size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(node->size);
  out->modified = node->modified;
  return true;
}

std::unique_ptr<MResourceFile> MResourceArchiveTar::OpenFile(const char* path) {
  const Node* node = Find(path);
  if (!node || node->folder) return nullptr;
  return std::unique_ptr<MResourceFile>(new MResourceFileTar(m_stream.get(), node->offset, node->size));
}

bool MResourceArchiveTar::ReadWhole(const char* path, MResourceBytes* out, size_t padding) {
  const Node* node = Find(path);
  if (!node || node->folder || !MAllocateBytes(node->size, padding, out)) return false;
  if (MReadStreamAt(m_stream.get(), node->offset, out->data.get(), out->size)) return true;
  out->data.reset();
  out->size = 0;
  return false;
}

bool MResourceArchiveTar::List(const char* folder, MResourceListFn callback, void* user) {
  const std::vector<uint32_t>* children = &m_roots;
  if (*folder) {
    const Node* node = Find(folder);
    if (!node || !node->folder) return true;
    children = &node->children;
  }
  for (uint32_t id : *children) {
    const Node& child = m_nodes[id];
    if (!callback(child.name + child.baseName, child.folder, user)) return false;
  }
  return true;
}
