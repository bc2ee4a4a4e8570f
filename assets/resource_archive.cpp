// The archive registry: archives newest first, then the filesystem.
#include "assets/resource_archive.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/system.h"

#ifndef VELLOC_PAK_PASSWORD_DEFAULT
#define VELLOC_PAK_PASSWORD_DEFAULT ""
#endif

namespace {

struct Registry {
  MObjectListable* first = nullptr;
  size_t count = 0;
  std::unique_ptr<MResourceArchiveDirect> filesystem;
  bool logging = false;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives until the process ends
  return *registry;
}

// The name archives are asked for: the base folder prefix dropped, `\` read as `/`. Names over the
// length limit are refused rather than cut, so they can never open a different file.
bool MakeLookupName(const char* path, std::string* out) {
  const std::string& base = MSystem::Get().BaseFolder();
  const char* p = path;
  if (!base.empty() && strncmp(p, base.c_str(), base.size()) == 0) {
    char next = p[base.size()];
    if (next == '/' || next == '\\' || next == ':') p += base.size() + 1;
  }
  if ((p[0] == '/' || p[0] == '\\') && p[1] != '/' && p[1] != '\\') ++p;  // "/data/x" names "data/x"
  size_t length = strlen(p);
  if (length > kResourceNameMax) return false;
  out->assign(p, length);
  for (char& c : *out) {
    if (c == '\\') c = '/';
  }
  return true;
}

MResourceArchive* FirstAnswering(const char* path, std::string* lookup) {
  Registry& r = TheRegistry();
  if (!r.first || !MakeLookupName(path, lookup)) return nullptr;
  for (MObjectListable* node = r.first; node; node = node->m_next) {
    auto* archive = static_cast<MResourceArchive*>(node);
    if (archive->Contains(lookup->c_str())) return archive;
  }
  return nullptr;
}

// The "opened" lines of resource logging name where the file came from: the pak it was mounted by, or
// the file on disk the filesystem found.
void LogOpened(const char* path, const MResourceArchive* archive, bool ok) {
  if (archive) {
    MLog(kLogDiagnostic, "Resource", "opened '%s' (archive) from '%s'", path, archive->Source().c_str());
  } else if (ok) {
    std::string found;
    if (!MResourceArchiveDirect::Locate(path, &found)) found = path;
    MLog(kLogDiagnostic, "Resource", "opened '%s' (filesystem) from '%s'", path, found.c_str());
  } else {
    MLog(kLogDiagnostic, "Resource", "failed to open '%s'", path);
  }
}

}  // namespace

const std::string& MPakPassword() {
  static const std::string password = [] {
    const char* env = getenv("VELLOC_PAK_PASSWORD");
    std::string value = env ? env : VELLOC_PAK_PASSWORD_DEFAULT;
    if (value.size() > kResourcePasswordMax) value.resize(kResourcePasswordMax);
    return value;
  }();
  return password;
}

MResourceArchiveDirect& MResourceFilesystem() {
  Registry& r = TheRegistry();
  if (!r.filesystem) r.filesystem.reset(new MResourceArchiveDirect);
  return *r.filesystem;
}

void MSetResourceLogging(bool on) { TheRegistry().logging = on; }

size_t MResourceArchiveCount() { return TheRegistry().count; }

int MAddResourceArchive(const char* path, int flags, const char* password) {
  if (!path || !*path) return kResourceArchiveMissing;
  // The program names its paks by game path ("data.pak", "build.pak", "/data_0001.pak"), resolved like
  // every other game path; an absolute path the program was given that names an existing file (a tool's
  // or a test's pak somewhere else) is taken as it stands.
  std::string resolved;
  struct stat st;
  if (path[0] == '/' && path[1] != '/' && stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    resolved = path;
  } else if (!MSystem::Get().ResolvePath(path, &resolved)) {
    return kResourceArchiveMissing;  // refused with its message
  }

  std::unique_ptr<MResourceArchive> archive(new MResourceArchiveZip);
  if (archive->Open(resolved.c_str(), flags, password) != kResourceOk) {
    archive.reset(new MResourceArchiveTar);
    if (archive->Open(resolved.c_str(), flags, password) != kResourceOk) {
      struct stat file;
      if (stat(resolved.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
        // There, but neither a zip nor a tar file (or a zip whose central directory is missing).
        MLog(kLogError, "Resource", "cannot mount archive '%s': it is damaged or not a zip or tar archive", path);
      } else if (!(flags & kResourceQuiet)) {
        MLog(kLogDiagnostic, "Resource", "missing archive '%s'", path);
      }
      return kResourceArchiveMissing;
    }
  }
  Registry& r = TheRegistry();
  archive->SetSource(path);
  MResourceArchive* added = archive.release();
  added->m_next = r.first;
  if (r.first) r.first->m_previous = added;
  r.first = added;
  ++r.count;
  return kResourceOk;
}

void MMountGamePaks() {
  MAddResourceArchive("data.pak", 0, MPakPassword().c_str());
  std::string buildPak;
  struct stat st;
  if (MSystem::Get().ResolvePath("build.pak", &buildPak) && stat(buildPak.c_str(), &st) == 0)
    MAddResourceArchive("build.pak", 0, MPakPassword().c_str());
}

void MRemoveAllResourceArchives() {
  Registry& r = TheRegistry();
  MObjectListable* node = r.first;
  while (node) {
    MObjectListable* next = node->m_next;
    delete node;
    node = next;
  }
  r.first = nullptr;
  r.count = 0;
  r.filesystem.reset();
}

bool MResourceInfo(const char* path, MResourceFileInfo* out) {
  if (!path) return false;
  std::string lookup;
  if (MResourceArchive* archive = FirstAnswering(path, &lookup)) return archive->Info(lookup.c_str(), out);
  return MResourceFilesystem().Info(path, out);
}

bool MResourceReadWhole(const char* path, MResourceBytes* out, size_t padding) {
  if (!path) return false;
  bool logging = TheRegistry().logging;
  std::string lookup;
  if (MResourceArchive* archive = FirstAnswering(path, &lookup)) {
    if (!archive->ReadWhole(lookup.c_str(), out, padding)) return false;
    if (logging) LogOpened(path, archive, true);
    return true;
  }
  bool ok = MResourceFilesystem().ReadWhole(path, out, padding);
  if (logging) LogOpened(path, nullptr, ok);
  return ok;
}

int MResourceOpenFile(const char* path, std::unique_ptr<MResourceFile>* out) {
  if (!path) return kResourceCannotOpen;
  bool logging = TheRegistry().logging;
  std::string lookup;
  if (MResourceArchive* archive = FirstAnswering(path, &lookup)) {
    *out = archive->OpenFile(lookup.c_str());
    if (!*out) return kResourceCannotOpen;
    if (logging) LogOpened(path, archive, true);
    return kResourceOk;
  }
  *out = MResourceFilesystem().OpenFile(path);
  if (logging) LogOpened(path, nullptr, *out != nullptr);
  return *out ? kResourceOk : kResourceCannotOpen;
}

int64_t MDosTimeToUnix(uint32_t dosDate, uint32_t dosTime) {
  struct tm t;
  memset(&t, 0, sizeof(t));
  t.tm_sec = static_cast<int>(2 * (dosTime & 31));
  t.tm_min = static_cast<int>((dosTime >> 5) & 63);
  t.tm_hour = static_cast<int>((dosTime >> 11) & 31);
  t.tm_mday = static_cast<int>(dosDate & 31);
  int month = static_cast<int>((dosDate >> 5) & 15);  // 1-12 in the DOS field
  t.tm_year = static_cast<int>(80 + ((dosDate >> 9) & 127));
  if (month < 1 || month > 12 || t.tm_mday < 1) return 0;
  t.tm_mon = month - 1;
  t.tm_isdst = -1;
  time_t result = mktime(&t);
  return result == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(result);
}
