// Zip archives through minizip over a byte stream, indexed once by lower-cased name.
#include <minizip/unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <zlib.h>

#include "assets/resource_archive.h"
#include "assets/resource_stream.h"
#include "assets/zip_cipher.h"
#include "core/log.h"

struct MResourceArchiveZip::Entry {
  const char* name;
  uint32_t length;
  bool folder;
  uint16_t method;
  uint16_t flags;  // general purpose bits: 1 encrypted, 8 sizes in a data descriptor
  uint32_t dosDate;
  uint32_t dosTime;
  uint32_t crc;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  bool sizesFromZip64;      // read here from the Zip64 extra field: minizip's own CRC check does not run
  unz64_file_pos position;  // central-directory offset and index: reached without scanning
};

namespace {

// Deflate cannot expand data by more than about 1032:1; a larger claim is a damaged or hostile entry.
constexpr uint64_t kMaxDeflateRatio = 1032;

constexpr uint64_t kZip64Marker = 0xFFFFFFFFu;

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Sizes given as 0xFFFFFFFF in the central directory live in the Zip64 extra field (id 1), in the order
// uncompressed, compressed, each present only when its header field holds the marker. The system's
// minizip compares those fields with a 64-bit -1 and so never reads them (and asking it for the extra
// field bytes upsets its walk), so the current entry's central record is read here from the stream.
// Returns false when the record or the field is missing or too short.
bool ReadZip64Sizes(MByteStream* stream, void* unz, const unz_file_info64& header, unz_file_info64* info) {
  unz64_file_pos position;
  if (unzGetFilePos64(unz, &position) != UNZ_OK || header.size_file_extra == 0) return false;
  const size_t length = header.size_file_extra;
  const int64_t at = static_cast<int64_t>(position.pos_in_zip_directory);
  uint8_t fixed[46];
  std::unique_ptr<uint8_t[]> extra(new (std::nothrow) uint8_t[length]);
  if (!extra || !MReadStreamAt(stream, at, fixed, sizeof(fixed)) || memcmp(fixed, "PK\x01\x02", 4) != 0) return false;
  const size_t nameLength = fixed[28] | fixed[29] << 8;
  if (static_cast<size_t>(fixed[30] | fixed[31] << 8) != length ||
      !MReadStreamAt(stream, at + 46 + static_cast<int64_t>(nameLength), extra.get(), length)) {
    return false;
  }
  size_t offset = 0;
  while (offset + 4 <= length) {
    const unsigned id = extra[offset] | extra[offset + 1] << 8;
    const size_t size = extra[offset + 2] | extra[offset + 3] << 8;
    offset += 4;
    if (size > length - offset) return false;
    if (id == 1) {
      const uint8_t* p = extra.get() + offset;
      size_t left = size;
      for (ZPOS64_T* field : {&info->uncompressed_size, &info->compressed_size}) {
        if (*field != kZip64Marker) continue;
        if (left < 8) return false;
        *field = Le64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    offset += size;
  }
  return false;
}

class MResourceFileZip : public MResourceFilePositioned {
 public:
  explicit MResourceFileZip(MResourceBytes bytes)
      : MResourceFilePositioned(static_cast<int64_t>(bytes.size)), m_bytes(std::move(bytes)) {}

  // Reads past the end are padded with zeros; a read that starts outside the data fails.
  int Read(void* buffer, size_t length) override {
    if (length == 0) return kResourceOk;
    auto* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, length);
    int64_t start = m_position;
    bool inside = start >= 0 && start < m_size;
    int64_t from = std::max<int64_t>(start, 0);
    int64_t to = start > m_size - static_cast<int64_t>(length) ? m_size : start + static_cast<int64_t>(length);
    if (to > from) memcpy(out + (from - start), m_bytes.data.get() + from, static_cast<size_t>(to - from));
    m_position += static_cast<int64_t>(length);
    return inside ? kResourceOk : kResourceReadFailed;
  }

 private:
  MResourceBytes m_bytes;
};

// Reports each child name once, however many entries imply it.
struct ListState {
  MStringPool names;
  MNameIndex seen{true};
};

}  // namespace

MResourceArchiveZip::MResourceArchiveZip() : m_index(true) {}

MResourceArchiveZip::~MResourceArchiveZip() {
  if (m_unz) unzClose(m_unz);
}

int MResourceArchiveZip::Open(const char* path, int, const char* password) {
  std::unique_ptr<MByteStream> stream = MOpenFileStream(path);
  if (!stream) return kResourceArchiveMissing;
  return OpenStream(std::move(stream), path, password);
}

int MResourceArchiveZip::OpenStream(std::unique_ptr<MByteStream> stream, const char* label, const char* password) {
  m_stream = std::move(stream);
  m_label = label ? label : "";
  if (!m_stream) return kResourceArchiveMissing;
  m_length = m_stream->Size();
  zlib_filefunc64_def functions;
  MFillZipStreamFunctions(&functions, m_stream.get());
  m_unz = unzOpen2_64(m_label.c_str(), &functions);
  if (!m_unz || m_length < 0) return kResourceArchiveMissing;
  if (password && *password) m_password.assign(password, strnlen(password, kResourcePasswordMax));

  unz_global_info64 global;
  if (unzGetGlobalInfo64(m_unz, &global) != UNZ_OK) return kResourceArchiveMissing;
  int count = global.number_entry > INT_MAX ? INT_MAX : static_cast<int>(global.number_entry);
  MLog(kLogDiagnostic, "Resource Zip", "Added archive '%s' with %d %s", m_label.c_str(), count,
       count == 1 ? "entry" : "entries");

  m_entries.reserve(std::min<uint64_t>(global.number_entry, static_cast<uint64_t>(m_length / 46 + 1)));
  char name[kResourceNameMax + 2];
  int rc = unzGoToFirstFile(m_unz);
  uint64_t walked = 0;
  for (; rc == UNZ_OK; rc = unzGoToNextFile(m_unz)) {
    unz_file_info64 info;
    if ((rc = unzGetCurrentFileInfo64(m_unz, &info, name, sizeof(name), nullptr, 0, nullptr, 0)) != UNZ_OK) break;
    bool zip64 = false;
    if (info.uncompressed_size == kZip64Marker || info.compressed_size == kZip64Marker) {
      zip64 = ReadZip64Sizes(m_stream.get(), m_unz, info, &info);
      if (!zip64) {
        MLog(kLogDiagnostic, "Resource Zip", "skipped an entry of '%s' whose Zip64 sizes are missing", m_label.c_str());
        continue;
      }
    }
    ++walked;
    unz64_file_pos here;
    if (walked == 1 && unzGetFilePos64(m_unz, &here) == UNZ_OK) m_directoryStart = here.pos_in_zip_directory;
    if (info.size_filename > kResourceNameMax) {
      MLog(kLogDiagnostic, "Resource Zip", "skipped an entry of '%s' with a name over %d characters",
           m_label.c_str(), static_cast<int>(kResourceNameMax));
      continue;
    }
    size_t length = info.size_filename;
    if (length == 0 || memchr(name, 0, length)) continue;
    for (size_t i = 0; i < length; ++i) {
      if (name[i] == '\\') name[i] = '/';  // zips written on Windows with its separator
    }
    Entry entry;
    entry.name = m_names.Add(name, length);
    if (!entry.name) {
      rc = UNZ_INTERNALERROR;  // out of memory: what was indexed so far stays
      break;
    }
    entry.length = static_cast<uint32_t>(length);
    entry.folder = name[length - 1] == '/';
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.flags = static_cast<uint16_t>(info.flag);
    entry.dosDate = static_cast<uint32_t>(info.dosDate >> 16) & 0xFFFF;
    entry.dosTime = static_cast<uint32_t>(info.dosDate) & 0xFFFF;
    entry.crc = static_cast<uint32_t>(info.crc);
    entry.compressedSize = info.compressed_size;
    entry.uncompressedSize = info.uncompressed_size;
    entry.sizesFromZip64 = zip64;
    if ((rc = unzGetFilePos64(m_unz, &entry.position)) != UNZ_OK) break;
    if (!entry.folder) m_index.Insert(entry.name, length, static_cast<uint32_t>(m_entries.size()));
    m_entries.push_back(entry);
  }
  // A central directory that ends before the count its end record gives is cut or damaged: the
  // entries read so far still answer.
  if ((rc != UNZ_END_OF_LIST_OF_FILE && rc != UNZ_OK) || walked != global.number_entry) {
    m_damaged = true;
    MLog(kLogError, "Resource Zip", "archive '%s' is damaged: %llu of %llu entries in its directory could be read",
         m_label.c_str(), static_cast<unsigned long long>(walked),
         static_cast<unsigned long long>(global.number_entry));
  }
  return kResourceOk;
}

const MResourceArchiveZip::Entry* MResourceArchiveZip::Find(const char* path) const {
  int64_t id = m_index.Find(path, strlen(path));
  return id < 0 ? nullptr : &m_entries[static_cast<size_t>(id)];
}

size_t MResourceArchiveZip::EntryCount() const { return m_entries.size(); }

bool MResourceArchiveZip::Contains(const char* path) { return Find(path) != nullptr; }

bool MResourceArchiveZip::EntrySize(const char* path, uint64_t* out) const {
  const Entry* e = Find(path);
  if (e) *out = e->uncompressedSize;
  return e != nullptr;
}

bool MResourceArchiveZip::Info(const char* path, MResourceFileInfo* out) {
  const Entry* e = Find(path);
  if (!e) return false;
  out->isFolder = false;
  out->inArchive = true;
  out->size = e->uncompressedSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(e->uncompressedSize);
  out->modified = MDosTimeToUnix(e->dosDate, e->dosTime);
  return true;
}

// Ends an extraction: a read that came out whole but fails its CRC check is reported as corrupt; any
// failure empties `out`.
bool MResourceArchiveZip::Finish(const Entry& e, bool ok, bool intact, MResourceBytes* out) const {
  if (ok && !intact) MLog(kLogDiagnostic, "Resource Zip", "entry '%s' of '%s' is corrupt", e.name, m_label.c_str());
  if (ok && intact) return true;
  out->data.reset();
  out->size = 0;
  return false;
}

// Every size read from the archive is checked before anything is allocated: the packed data must lie
// before the central directory, and the unpacked size may not exceed what the method can make of it
// (stored 1:1, deflate about 1032:1) nor kResourceEntryMax. minizip's CRC check on closing the entry is
// honoured.
bool MResourceArchiveZip::Extract(const Entry& e, MResourceBytes* out, size_t padding) {
  const uint64_t room = m_directoryStart > 0 ? m_directoryStart : static_cast<uint64_t>(m_length);
  const uint64_t packed = (e.flags & 1) && e.compressedSize >= kZipCipherHeader ? e.compressedSize - kZipCipherHeader
                                                                               : e.compressedSize;
  if (e.method != 0 && e.method != Z_DEFLATED) {
    MLog(kLogDiagnostic, "Resource Zip", "entry '%s' of '%s' uses compression method %u, which is not supported",
         e.name, m_label.c_str(), static_cast<unsigned>(e.method));
    return false;
  }
  const bool plausible = e.compressedSize <= room && e.uncompressedSize <= kResourceEntryMax &&
                         (e.method == 0 ? e.uncompressedSize <= packed
                                        : e.uncompressedSize <= packed * kMaxDeflateRatio + 1024);
  if (!plausible) {
    MLog(kLogDiagnostic, "Resource Zip", "entry '%s' of '%s' has impossible sizes", e.name, m_label.c_str());
    return false;
  }
  unz64_file_pos position = e.position;
  if (unzGoToFilePos64(m_unz, &position) != UNZ_OK) return false;
  if (e.flags & 1) return ExtractEncrypted(e, out, padding);
  if (unzOpenCurrentFile(m_unz) != UNZ_OK) return false;
  bool ok = MAllocateBytes(e.uncompressedSize, padding, out);
  size_t done = 0;
  while (ok && done < out->size) {
    size_t chunk = std::min<size_t>(out->size - done, 1u << 30);
    int n = unzReadCurrentFile(m_unz, out->data.get() + done, static_cast<unsigned>(chunk));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ok = ok && done == out->size;
  bool intact = unzCloseCurrentFile(m_unz) == UNZ_OK;  // minizip checks the CRC here
  if (ok && e.sizesFromZip64) {
    // minizip counted down from the size it misread and so skipped its check: done here instead.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < out->size; at += 1u << 30)
      crc = crc32(crc, out->data.get() + at, static_cast<uInt>(std::min<size_t>(out->size - at, 1u << 30)));
    intact = intact && crc == e.crc;
  }
  return Finish(e, ok, intact, out);
}

// Encrypted entries: the raw bytes through minizip, then the cipher, inflate and CRC check here.
bool MResourceArchiveZip::ExtractEncrypted(const Entry& e, MResourceBytes* out, size_t padding) {
  if (m_password.empty() || e.compressedSize < kZipCipherHeader || e.compressedSize > UINT32_MAX ||
      (e.method != 0 && e.method != Z_DEFLATED)) {
    return false;
  }
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(m_unz, &method, &level, 1) != UNZ_OK) return false;
  size_t rawSize = static_cast<size_t>(e.compressedSize);
  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[rawSize]);
  size_t done = 0;
  while (raw && done < rawSize) {
    int n = unzReadCurrentFile(m_unz, raw.get() + done, static_cast<unsigned>(std::min<size_t>(rawSize - done, 1u << 30)));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  unzCloseCurrentFile(m_unz);
  if (!raw || done != rawSize) return false;

  MZipCipher cipher(m_password.c_str());
  cipher.Decrypt(raw.get(), rawSize);
  // The last header byte repeats the CRC's high byte (or the time's, with a data descriptor).
  uint8_t check = raw[kZipCipherHeader - 1];
  bool checked = check == static_cast<uint8_t>(e.crc >> 24) || ((e.flags & 8) && check == static_cast<uint8_t>(e.dosTime >> 8));
  if (!checked || !MAllocateBytes(e.uncompressedSize, padding, out)) return false;

  const uint8_t* data = raw.get() + kZipCipherHeader;
  size_t dataSize = rawSize - kZipCipherHeader;
  bool ok;
  if (e.method == 0) {
    ok = dataSize == out->size;
    if (ok) memcpy(out->data.get(), data, dataSize);
  } else {
    z_stream z;
    memset(&z, 0, sizeof(z));
    ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    if (ok) {
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = static_cast<uInt>(dataSize);
      z.next_out = out->data.get();
      z.avail_out = static_cast<uInt>(out->size);
      int rc = inflate(&z, Z_FINISH);
      ok = (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && out->size == 0)) && z.total_out == out->size;
      inflateEnd(&z);
    }
  }
  bool intact = ok && crc32(crc32(0L, Z_NULL, 0), out->data.get(), static_cast<uInt>(out->size)) == e.crc;
  return Finish(e, ok, intact, out);
}

std::unique_ptr<MResourceFile> MResourceArchiveZip::OpenFile(const char* path) {
  const Entry* e = Find(path);
  MResourceBytes bytes;
  if (!e || !Extract(*e, &bytes, 1)) return nullptr;
  return std::unique_ptr<MResourceFile>(new MResourceFileZip(std::move(bytes)));
}

bool MResourceArchiveZip::ReadWhole(const char* path, MResourceBytes* out, size_t padding) {
  const Entry* e = Find(path);
  return e && Extract(*e, out, padding);
}

// Children of `folder`: entries directly inside it, and the folders that deeper entries imply.
bool MResourceArchiveZip::List(const char* folder, MResourceListFn callback, void* user) {
  size_t prefix = strlen(folder);
  ListState state;
  for (const Entry& e : m_entries) {
    if (e.length < prefix || strncasecmp(e.name, folder, prefix) != 0) continue;
    const char* rest = e.name + prefix;
    if (prefix > 0 && folder[prefix - 1] != '/') {
      if (*rest != '/') continue;  // "data" must not match "database/..."
    }
    while (*rest == '/') ++rest;
    if (!*rest) continue;
    const char* slash = strchr(rest, '/');
    size_t length = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    bool isFolder = slash != nullptr;
    const char* name = state.names.Add(rest, length);
    if (!name) return false;
    if (!state.seen.Insert(name, length, 0)) continue;
    if (!callback(name, isFolder, user)) return false;
  }
  return true;
}
