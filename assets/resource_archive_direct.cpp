// The filesystem archive: game paths resolved inside the base folder or the user folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "assets/resource_archive.h"
#include "assets/resource_stream.h"
#include "assets/safe_path.h"

namespace {

// Wraps a byte stream in the resource file interface, turning its seek origins and results into
// the resource status codes.
class MResourceFileDirect : public MResourceFile {
 public:
  explicit MResourceFileDirect(std::unique_ptr<MByteStream> stream) : m_stream(std::move(stream)) {}

  int Seek(int origin, int64_t offset) override {
    // Any origin other than kFromCurrent or kFromEnd is taken as the start of the file.
    int whence = origin == kFromCurrent ? MByteStream::kCurrent : origin == kFromEnd ? MByteStream::kEnd : MByteStream::kSet;
    return m_stream->Seek(offset, whence) < 0 ? kResourceReadFailed : kResourceOk;
  }
  int Tell(int64_t* out) override {
    *out = m_stream->Tell();
    return kResourceOk;
  }
  int Read(void* buffer, size_t length) override {
    if (length == 0) return kResourceOk;
    // A short read is a failure; a zero-length request succeeds without touching the stream.
    return m_stream->Read(buffer, length) == length ? kResourceOk : kResourceReadFailed;
  }
  uint64_t Size() override { return static_cast<uint64_t>(m_stream->Size()); }

 private:
  std::unique_ptr<MByteStream> m_stream;
};

// Finds the entry of `folder` whose name equals `name` ignoring ASCII case; the smallest such name in
// byte order wins, so the answer does not depend on the directory's order.
bool FindFolded(const std::string& folder, const std::string& name, std::string* out) {
  // An empty folder stands for the current directory, which is what a relative path walks from
  // first.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // Keeps the smallest match, so for "data" the entries "Data" and "DATA" give "DATA", since 'A'
    // sorts before 'a'.
    if (!found || strcmp(e->d_name, out->c_str()) < 0) *out = e->d_name;
    found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

bool MResourceArchiveDirect::Locate(const char* path, std::string* out) {
  MGamePath resolved;
  if (!MResolveGamePath(path, &resolved)) return false;
  struct stat st;
  // An exact hit skips the slower walk below.
  if (stat(resolved.full.c_str(), &st) == 0) {
    *out = std::move(resolved.full);
    return true;
  }
  // Projects made on case-insensitive systems name files with the wrong letter case: walk the
  // components below the root and match each one ignoring case where no exact entry exists.
  std::string walked = resolved.full.substr(0, resolved.rootLength);
  // The root prefix is kept as given and is assumed to be followed by '/'; for "/game/Data/x.png"
  // with root length 5, walked starts as "/game" and i as 6.
  size_t i = resolved.rootLength ? resolved.rootLength + 1 : 0;
  while (i <= resolved.full.size()) {
    size_t end = resolved.full.find('/', i);
    if (end == std::string::npos) end = resolved.full.size();
    std::string component = resolved.full.substr(i, end - i);
    std::string candidate = walked.empty() ? component : walked + "/" + component;
    // Each component is tried exactly first, so an exact entry beats any case-folded one.
    if (stat(candidate.c_str(), &st) != 0) {
      std::string match;
      // One component with no match in any case fails the whole lookup.
      if (!FindFolded(walked, component, &match)) return false;
      candidate = walked.empty() ? match : walked + "/" + match;
    }
    walked = std::move(candidate);
    i = end + 1;
  }
  *out = std::move(walked);
  return true;
}

// Plain folders are not opened as archives, and listing succeeds without reporting any child.
int MResourceArchiveDirect::Open(const char*, int, const char*) { return kResourceNotApplicable; }

bool MResourceArchiveDirect::List(const char*, MResourceListFn, void*) { return true; }

bool MResourceArchiveDirect::Contains(const char* path) {
  std::string found;
  return Locate(path, &found);
}

bool MResourceArchiveDirect::Info(const char* path, MResourceFileInfo* out) {
  std::string found;
  struct stat st;
  // The located path is stat-ed again to read its metadata, since Locate returns only the name.
  if (!Locate(path, &found) || stat(found.c_str(), &st) != 0) return false;
  out->isFolder = S_ISDIR(st.st_mode);
  out->inArchive = false;
  out->modified = static_cast<int64_t>(st.st_mtime);
  // Files of 4 GiB or more report a size of UINT32_MAX.
  out->size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
  return true;
}

std::unique_ptr<MResourceFile> MResourceArchiveDirect::OpenFile(const char* path) {
  std::string found;
  if (!Locate(path, &found)) return nullptr;
  std::unique_ptr<MByteStream> stream = MOpenFileStream(found.c_str());  // refuses folders
  if (!stream) return nullptr;
  return std::unique_ptr<MResourceFile>(new MResourceFileDirect(std::move(stream)));
}

bool MResourceArchiveDirect::ReadWhole(const char* path, MResourceBytes* out, size_t padding) {
  std::string found;
  if (!Locate(path, &found)) return false;
  std::unique_ptr<MByteStream> stream = MOpenFileStream(found.c_str());
  if (!stream) return false;
  bool ok = MAllocateBytes(static_cast<uint64_t>(stream->Size()), padding, out) &&
            MReadStreamAt(stream.get(), 0, out->data.get(), out->size);
  // On failure the buffer is released and the size zeroed, so the caller never keeps a partly read
  // file.
  if (!ok) {
    out->data.reset();
    out->size = 0;
  }
  return ok;
}
