/*
 * Builds zip or tar pak files from entries held in memory or read from disk. MCollectPakFiles
 * walks a folder into sorted entries; MWritePak checks the names, then WriteZip or WriteTar writes
 * a temporary file that is renamed over the target. Both writers load entries through LoadEntry
 * into one reused buffer, so only one source file is in memory at a time. With a password, zip
 * entries are compressed and encrypted by Seal and handed to minizip raw.
 */
#include "assets/pak_writer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "assets/resource_archive.h"
#include "assets/zip_cipher.h"
#include "core/log.h"

namespace {

// A subfolder that cannot be opened makes the result false but the walk goes on; lstat reports a
// symbolic link as itself, so links are neither followed nor listed.
bool Collect(const std::string& root, const std::string& relative, std::vector<MPakEntry>* out) {
  std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string name = relative.empty() ? std::string(e->d_name) : relative + "/" + e->d_name;
    struct stat st;
    if (lstat((root + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ok = Collect(root, name, out) && ok;
    } else if (S_ISREG(st.st_mode)) {
      out->push_back(MPakEntry{name, std::string(), root + "/" + name});
    }
  }
  closedir(dir);
  return ok;
}

// Points *bytes at the entry's own data, or at storage after reading the source file; the storage
// pointer is valid only until the next call refills it.
bool LoadEntry(const MPakEntry& entry, std::string* storage, const std::string** bytes) {
  if (entry.sourcePath.empty()) {
    *bytes = &entry.data;
    return true;
  }
  FILE* f = fopen(entry.sourcePath.c_str(), "rb");
  if (!f) return false;
  storage->clear();
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) storage->append(chunk, n);
  bool ok = !ferror(f);
  fclose(f);
  *bytes = storage;
  return ok;
}

bool Fail(const char* what, const std::string& name) {
  MLog(kLogError, "Resource", "cannot write pak: %s '%s'", what, name.c_str());
  return false;
}

bool WriteChunks(zipFile zf, const std::string& bytes) {
  // Writes in 1 GiB pieces because zipWriteInFileInZip takes an unsigned length.
  for (size_t at = 0; at < bytes.size(); at += 1u << 30) {
    size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    if (zipWriteInFileInZip(zf, bytes.data() + at, static_cast<unsigned>(n)) != ZIP_OK) return false;
  }
  return true;
}

// The encrypted form of an entry: the 12-byte header (11 random bytes and the CRC's high byte) and
// the stored or raw-deflated data, all run through the cipher.
bool Seal(const std::string& plain, uLong crc, int level, const char* password, std::string* out) {
  std::random_device random;
  out->assign(kZipCipherHeader, '\0');
  // The last header byte is the CRC's top byte, which PKWARE decryptors compare to check the
  // password.
  for (size_t i = 0; i + 1 < kZipCipherHeader; ++i) (*out)[i] = static_cast<char>(random() & 0xFF);
  (*out)[kZipCipherHeader - 1] = static_cast<char>((crc >> 24) & 0xFF);
  if (level == 0) {
    out->append(plain);
  } else {
    if (plain.size() > 0x7FFFFFFFu) return false;
    z_stream z;
    memset(&z, 0, sizeof(z));
    // Negative window bits give raw deflate without a zlib header, the form a zip entry stores.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound sizes the output so one Z_FINISH call can finish; anything but Z_STREAM_END is
    // a failure.
    uLong bound = deflateBound(&z, static_cast<uLong>(plain.size()));
    out->resize(kZipCipherHeader + bound);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(&(*out)[kZipCipherHeader]);
    z.avail_out = static_cast<uInt>(bound);
    int rc = deflate(&z, Z_FINISH);
    out->resize(kZipCipherHeader + z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
  }
  MZipCipher cipher(password);
  // Header and data are encrypted in one pass, so the cipher state after the header bytes carries
  // into the payload.
  cipher.Encrypt(reinterpret_cast<uint8_t*>(&(*out)[0]), out->size());
  return true;
}

bool WriteZip(const char* path, const std::vector<MPakEntry>& entries, const char* password, int level) {
  zipFile zf = zipOpen64(path, APPEND_STATUS_CREATE);
  if (!zf) return Fail("cannot create", path);
  bool encrypt = password && *password;
  std::string storage;
  bool ok = true;
  for (const MPakEntry& e : entries) {
    const std::string* bytes = nullptr;
    if (!LoadEntry(e, &storage, &bytes)) {
      ok = Fail("cannot read", e.sourcePath);
      break;
    }
    zip_fileinfo info;
    memset(&info, 0, sizeof(info));
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC is taken in 1 GiB pieces since crc32 takes a uInt length; it is needed up front
    // because Seal puts its top byte in the header and the raw close records it.
    for (size_t at = 0; at < bytes->size(); at += 1u << 30) {
      size_t n = std::min<size_t>(bytes->size() - at, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes->data() + at), static_cast<uInt>(n));
    }
    int method = level == 0 ? 0 : Z_DEFLATED;
    bool zip64 = bytes->size() >= 0xFFFFFFFFu;
    if (encrypt) {
      std::string sealed;
      // raw is 1 so minizip writes the sealed bytes unchanged, and flagBase 1 sets the encrypted
      // bit because minizip itself gets no password.
      if (!Seal(*bytes, crc, level, password, &sealed) ||
          zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                  -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1, zip64) != ZIP_OK) {
        ok = Fail("cannot add", e.name);
        break;
      }
      ok = WriteChunks(zf, sealed) || Fail("cannot add", e.name);
      // A raw entry is closed with the uncompressed size and CRC, which minizip cannot compute
      // from raw data.
      if (zipCloseFileInZipRaw64(zf, bytes->size(), crc) != ZIP_OK) ok = false;
    } else {
      if (zipOpenNewFileInZip3_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                  -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, zip64) != ZIP_OK) {
        ok = Fail("cannot add", e.name);
        break;
      }
      ok = WriteChunks(zf, *bytes) || Fail("cannot add", e.name);
      if (zipCloseFileInZip(zf) != ZIP_OK) ok = false;
    }
    if (!ok) break;
  }
  if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
  return ok;
}

void Octal(char* field, size_t width, uint64_t value) {
  // Writes width-1 zero-padded octal digits and a NUL: width 8 with 0644 gives "0000644".
  snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

void WriteHeader(FILE* f, const char* name, size_t nameLength, const char* prefix, size_t prefixLength,
                 char type, uint64_t size, int64_t modified) {
  char h[512];
  memset(h, 0, sizeof(h));
  memcpy(h, name, std::min<size_t>(nameLength, 100));
  Octal(h + 100, 8, 0644);
  Octal(h + 108, 8, 0);
  Octal(h + 116, 8, 0);
  Octal(h + 124, 12, size);
  Octal(h + 136, 12, static_cast<uint64_t>(modified));
  // The checksum field counts as eight spaces while the header is summed; the sum then takes six
  // octal digits and a NUL, leaving the eighth byte a space.
  memset(h + 148, ' ', 8);
  h[156] = type;
  memcpy(h + 257, "ustar", 6);
  memcpy(h + 263, "00", 2);
  memcpy(h + 345, prefix, prefixLength);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<uint8_t>(c);
  snprintf(h + 148, 8, "%06o", sum);
  fwrite(h, 1, sizeof(h), f);
}

void WritePadded(FILE* f, const char* data, size_t size) {
  static const char zeros[512] = {};
  fwrite(data, 1, size, f);
  // 700 bytes are followed by 324 zeros, reaching the next 512-byte block.
  if (size % 512) fwrite(zeros, 1, 512 - size % 512, f);
}

// Names up to 100 characters go in the name field, longer ones split into prefix and name when a "/"
// allows it, else into a GNU long-name entry before the header.
bool WriteTar(const char* path, const std::vector<MPakEntry>& entries) {
  FILE* f = fopen(path, "wb");
  if (!f) return Fail("cannot create", path);
  int64_t now = static_cast<int64_t>(time(nullptr));
  std::string storage;
  bool ok = true;
  for (const MPakEntry& e : entries) {
    const std::string* bytes = nullptr;
    if (!LoadEntry(e, &storage, &bytes)) {
      ok = Fail("cannot read", e.sourcePath);
      break;
    }
    const std::string& n = e.name;
    if (n.size() <= 100) {
      WriteHeader(f, n.data(), n.size(), "", 0, '0', bytes->size(), now);
    } else {
      // Searching from offset 155 keeps the prefix within its 155-byte field; the part after the
      // slash must be 1 to 100 characters.
      size_t split = n.rfind('/', 155);
      if (split != std::string::npos && split > 0 && n.size() - split - 1 <= 100 && n.size() - split - 1 > 0) {
        WriteHeader(f, n.data() + split + 1, n.size() - split - 1, n.data(), split, '0', bytes->size(), now);
      } else {
        // The long-name record's size counts the terminating NUL; the header after it carries only
        // the first 100 bytes of the name.
        WriteHeader(f, "././@LongLink", 13, "", 0, 'L', n.size() + 1, now);
        WritePadded(f, n.c_str(), n.size() + 1);
        WriteHeader(f, n.data(), 100, "", 0, '0', bytes->size(), now);
      }
    }
    WritePadded(f, bytes->data(), bytes->size());
  }
  static const char zeros[1024] = {};
  fwrite(zeros, 1, sizeof(zeros), f);
  if (fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

bool MCollectPakFiles(const char* folder, std::vector<MPakEntry>* out) {
  // Collecting into a local vector leaves out unchanged when the walk fails; on success the sorted
  // entries follow whatever out already held.
  std::vector<MPakEntry> found;
  if (!Collect(folder, "", &found)) return false;
  std::sort(found.begin(), found.end(), [](const MPakEntry& a, const MPakEntry& b) { return a.name < b.name; });
  for (MPakEntry& e : found) out->push_back(std::move(e));
  return true;
}

bool MWritePak(const char* path, MPakKind kind, const std::vector<MPakEntry>& entries, const char* password,
               int level) {
  for (const MPakEntry& e : entries) {
    if (e.name.empty() || e.name.size() > kResourceNameMax) return Fail("name refused", e.name);
  }
  // Writing to path + ".part" and renaming only on success leaves an existing pak untouched when
  // writing fails; the partial file is then removed.
  std::string temporary = std::string(path) + ".part";
  bool ok = kind == MPakKind::kZip ? WriteZip(temporary.c_str(), entries, password, level)
                                   : WriteTar(temporary.c_str(), entries);
  if (ok && rename(temporary.c_str(), path) != 0) ok = Fail("cannot rename into", path);
  if (!ok) remove(temporary.c_str());
  return ok;
}
