// velloc-pak: builds, lists, extracts and verifies pak archives with the engine's own archive code.
//   velloc-pak create [--tar] OUT.pak DIR   zip with deflated entries (encrypted with the pak password
//                                          when one is set), or tar; entries sorted by path
//   velloc-pak list PAK                     one line per file: size, a tab, path
//   velloc-pak extract PAK DIR              every file under DIR (names that would leave DIR refused)
//   velloc-pak verify PAK                   reads every entry; non-zero status if any fails
// The pak password comes from VELLOC_PAK_PASSWORD, as for the engine.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "core/log.h"

namespace {

int Usage() {
  fputs("usage: velloc-pak create [--tar] OUT.pak DIR\n"
        "       velloc-pak list PAK\n"
        "       velloc-pak extract PAK DIR\n"
        "       velloc-pak verify PAK\n",
        stderr);
  return 2;
}

void PrintErrors(int level, const char* category, const char* text, void*) {
  if (level <= kLogError) fprintf(stderr, "velloc-pak: [%s] %s\n", category, text);
}

std::unique_ptr<MResourceArchive> OpenPak(const char* path) {
  std::unique_ptr<MResourceArchive> archive(new MResourceArchiveZip);
  if (archive->Open(path, 0, MPakPassword().c_str()) == kResourceOk) return archive;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "velloc-pak: cannot open '%s'\n", path);
    return nullptr;
  }
  archive.reset(new MResourceArchiveTar);
  if (archive->Open(path, 0, nullptr) == kResourceOk) return archive;
  fprintf(stderr, "velloc-pak: '%s' is neither a zip nor a tar archive\n", path);
  return nullptr;
}

// Collects the paths of every file below `folder`, depth first, in the archive's order.
void CollectFiles(MResourceArchive* archive, const std::string& folder, std::vector<std::string>* files, int depth) {
  if (depth > 64) return;
  std::vector<std::pair<std::string, bool>> children;
  archive->List(
      folder.c_str(),
      [](const char* name, bool isFolder, void* user) {
        static_cast<std::vector<std::pair<std::string, bool>>*>(user)->emplace_back(name, isFolder);
        return true;
      },
      &children);
  for (const auto& child : children) {
    std::string path = folder.empty() ? child.first : folder + "/" + child.first;
    if (child.second) {
      CollectFiles(archive, path, files, depth + 1);
    } else {
      files->push_back(path);
    }
  }
}

int Create(int argc, char** argv) {
  bool tar = argc > 0 && strcmp(argv[0], "--tar") == 0;
  if (tar) {
    --argc;
    ++argv;
  }
  if (argc != 2) return Usage();
  std::vector<MPakEntry> entries;
  if (!MCollectPakFiles(argv[1], &entries)) {
    fprintf(stderr, "velloc-pak: cannot read folder '%s'\n", argv[1]);
    return 1;
  }
  const std::string& password = MPakPassword();
  if (!MWritePak(argv[0], tar ? MPakKind::kTar : MPakKind::kZip, entries, password.c_str())) return 1;
  printf("%s: %zu %s%s\n", argv[0], entries.size(), entries.size() == 1 ? "file" : "files",
         !tar && !password.empty() ? ", encrypted" : "");
  return 0;
}

int List(const char* pak) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  std::vector<std::string> files;
  CollectFiles(archive.get(), "", &files, 0);
  for (const std::string& file : files) {
    MResourceFileInfo info;
    if (archive->Info(file.c_str(), &info)) {
      printf("%u\t%s\n", info.size, file.c_str());
    } else {
      printf("?\t%s\n", file.c_str());
    }
  }
  return 0;
}

bool WriteFile(const std::string& path, const MResourceBytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data.get(), 1, bytes.size, f) == bytes.size;
  return fclose(f) == 0 && ok;
}

int Extract(const char* pak, const char* folder) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  std::string made = folder;
  for (size_t i = 1; i <= made.size(); ++i) {
    if (i == made.size() || made[i] == '/') mkdir(made.substr(0, i).c_str(), 0755);
  }
  std::vector<std::string> files;
  CollectFiles(archive.get(), "", &files, 0);
  int failures = 0;
  for (const std::string& file : files) {
    std::string relative;
    if (!MNormaliseGamePath(file.c_str(), &relative)) {
      fprintf(stderr, "velloc-pak: refused entry name '%s'\n", file.c_str());
      ++failures;
      continue;
    }
    MResourceBytes bytes;
    MGamePath target;
    target.full = std::string(folder) + "/" + relative;
    target.rootLength = strlen(folder);
    if (!archive->ReadWhole(file.c_str(), &bytes, 1) || !MCreateParentFolders(target) || !WriteFile(target.full, bytes)) {
      fprintf(stderr, "velloc-pak: cannot extract '%s'\n", file.c_str());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

int Verify(const char* pak) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  std::vector<std::string> files;
  CollectFiles(archive.get(), "", &files, 0);
  int failures = 0;
  for (const std::string& file : files) {
    MResourceBytes bytes;
    if (!archive->ReadWhole(file.c_str(), &bytes, 1)) {
      fprintf(stderr, "velloc-pak: cannot read '%s'\n", file.c_str());
      ++failures;
    }
  }
  printf("%s: %zu %s, %d failed\n", pak, files.size(), files.size() == 1 ? "file" : "files", failures);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  MLogSetObserver(PrintErrors, nullptr);
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "create") return Create(argc - 2, argv + 2);
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
  if (command == "verify" && argc == 3) return Verify(argv[2]);
  return Usage();
}
