// velloc-pak: builds, lists, extracts and verifies pak archives with the engine's own archive code.
// The pak password comes from VELLOC_PAK_PASSWORD, as for the engine.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "tool_common.h"

namespace {

constexpr const char* kName = "velloc-pak";

// The help text printed by tool::AnswerHelpOrVersion for --help.
const char kHelp[] =
    "usage: velloc-pak create [--tar] [--all] OUT.pak GAME_DIR\n"
    "       velloc-pak list PAK\n"
    "       velloc-pak extract PAK DIR\n"
    "       velloc-pak verify PAK\n"
    "\n"
    "create   packs the files of GAME_DIR's data/ folder, named data/..., sorted by path: a zip with\n"
    "         deflated entries (encrypted with VELLOC_PAK_PASSWORD when it is set), or a tar with --tar.\n"
    "         OUT.pak itself and other .pak files are never packed; files outside data/ only with --all.\n"
    "         Warns when the pak would have no data/game.cfg.\n"
    "list     one line per file: size, a tab, path\n"
    "extract  every file under DIR (names that would leave DIR are refused)\n"
    "verify   reads every entry\n"
    "list, extract and verify end with status 1 when the archive is damaged or any entry fails.\n"
    "  --help     this text\n"
    "  --version  the version\n";

// Prints only messages at kLogError or a lower level number; the other levels are dropped.
void PrintErrors(int level, const char* category, const char* text, void*) {
  if (level <= kLogError) fprintf(stderr, "velloc-pak: [%s] %s\n", category, text);
}

// The path must be a regular file, so a folder is refused here. The zip reader is tried first with
// the pak password, then the tar reader with none. On failure it prints one message and returns
// null.
std::unique_ptr<MResourceArchive> OpenPak(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "velloc-pak: cannot open '%s'\n", path);
    return nullptr;
  }
  std::unique_ptr<MResourceArchive> archive(new MResourceArchiveZip);
  if (archive->Open(path, 0, MPakPassword().c_str()) == kResourceOk) return archive;
  archive.reset(new MResourceArchiveTar);
  if (archive->Open(path, 0, nullptr) == kResourceOk) return archive;
  fprintf(stderr, "velloc-pak: '%s' is damaged or not a zip or tar archive\n", path);
  return nullptr;
}

// The archive's own damage, reported once; true when there was some.
bool ReportDamage(const MResourceArchive& archive, const char* path) {
  if (!archive.Damaged()) return false;
  // The message is printed once per run, before any entries are listed.
  fprintf(stderr, "velloc-pak: '%s' is damaged: only the entries before the damage are listed\n", path);
  return true;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The same file on disk (the output may be named through another path than the one collected).
bool SameFile(const std::string& a, const std::string& b) {
  // Two paths name the same file when their device and inode match; if either file does not exist
  // yet, as with a new output, the result is false.
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Collects the paths of every file below `folder`, depth first, in the archive's order.
void CollectFiles(MResourceArchive* archive, const std::string& folder, std::vector<std::string>* files, int depth) {
  // Folders nested more than 64 levels deep are left out without a message.
  if (depth > 64) return;
  // The children are gathered first and only then recursed into, so the List callback does nothing
  // but record each name and whether it is a folder.
  std::vector<std::pair<std::string, bool>> children;
  archive->List(
      folder.c_str(),
      [](const char* name, bool isFolder, void* user) {
        static_cast<std::vector<std::pair<std::string, bool>>*>(user)->emplace_back(name, isFolder);
        return true;
      },
      &children);
  for (const auto& child : children) {
    // Names at the root get no leading slash, so paths read as "data/…".
    std::string path = folder.empty() ? child.first : folder + "/" + child.first;
    if (child.second) {
      CollectFiles(archive, path, files, depth + 1);
    } else {
      files->push_back(path);
    }
  }
}

// Receives the arguments after "create"; options and operands may come in any order.
int Create(int argc, char** argv) {
  bool tar = false;
  bool all = false;
  std::vector<const char*> operands;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--tar") == 0) {
      tar = true;
    } else if (strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return tool::WrongUse(kName, "unknown option '%s' for create", argv[i]);
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() != 2) return tool::WrongUse(kName, "create needs OUT.pak and GAME_DIR");
  const char* output = operands[0];
  std::vector<MPakEntry> found;
  if (!MCollectPakFiles(operands[1], &found)) {
    fprintf(stderr, "velloc-pak: cannot read folder '%s'\n", operands[1]);
    return 1;
  }
  // The game's data/ folder only (the engine reads nothing else from a pak), never the pak being
  // written nor other paks, unless --all asks for everything but the output itself.
  std::vector<MPakEntry> entries;
  // Counts the files skipped for being outside data/ or ending in .pak; the output itself is not
  // counted.
  size_t left = 0;
  bool hasGameCfg = false;
  for (MPakEntry& e : found) {
    // The output and its ".part" companion are recognised by inode, so they are excluded even when
    // named through another path.
    bool own = SameFile(e.sourcePath, output) || SameFile(e.sourcePath, std::string(output) + ".part");
    // "data/x.pak" and "readme.txt" are skipped unless --all is given; with --all, everything
    // except the output is packed.
    bool wanted = !own && (all || (e.name.compare(0, 5, "data/") == 0 && !EndsWith(e.name, ".pak")));
    if (!wanted) {
      if (!own) ++left;
      continue;
    }
    hasGameCfg = hasGameCfg || e.name == "data/game.cfg";
    // Each entry is moved out of found, which is not read again.
    entries.push_back(std::move(e));
  }
  if (left > 0) {
    fprintf(stderr, "velloc-pak: left out %zu %s outside data/ or ending in .pak (--all packs them)\n", left,
            left == 1 ? "file" : "files");
  }
  // If nothing is left to pack, no pak is written and the status is 1.
  if (entries.empty()) {
    fprintf(stderr, "velloc-pak: nothing to pack in '%s' (give the game's folder, the one that holds data/)\n",
            operands[1]);
    return 1;
  }
  if (!hasGameCfg) {
    fprintf(stderr, "velloc-pak: warning: the pak has no data/game.cfg; on its own it holds no game\n");
  }
  // Success reports "encrypted" only for a zip written with a non-empty password.
  const std::string& password = MPakPassword();
  if (!MWritePak(output, tar ? MPakKind::kTar : MPakKind::kZip, entries, password.c_str())) return 1;
  printf("%s: %zu %s%s\n", output, entries.size(), entries.size() == 1 ? "file" : "files",
         !tar && !password.empty() ? ", encrypted" : "");
  return 0;
}

// Lists entries even for a damaged archive, printing "?" as the size when Info fails, but then
// returns 1.
int List(const char* pak) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  bool damaged = ReportDamage(*archive, pak);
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
  return damaged ? 1 : 0;
}

int Extract(const char* pak, const char* folder) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  std::string made = folder;
  // Creates each prefix of DIR in turn: "out/a/b" makes "out", "out/a" and "out/a/b". Errors are
  // ignored, so existing folders do no harm and any real problem shows up when writing.
  for (size_t i = 1; i <= made.size(); ++i) {
    if (i == made.size() || made[i] == '/') mkdir(made.substr(0, i).c_str(), 0755);
  }
  int failures = ReportDamage(*archive, pak) ? 1 : 0;
  std::vector<std::string> files;
  CollectFiles(archive.get(), "", &files, 0);
  for (const std::string& file : files) {
    std::string relative;
    // Every entry name is normalised before use; a name that cannot be normalised is refused and
    // counted, and extraction goes on.
    if (!MNormaliseGamePath(file.c_str(), &relative)) {
      fprintf(stderr, "velloc-pak: refused entry name '%s'\n", file.c_str());
      ++failures;
      continue;
    }
    MResourceBytes bytes;
    MGamePath target;
    target.full = std::string(folder) + "/" + relative;
    // rootLength marks where DIR ends within target.full.
    target.rootLength = strlen(folder);
    // The read, the folder creation and the atomic write stop at the first step that fails; the
    // entry is then counted as a failure and the loop goes on.
    if (!archive->ReadWhole(file.c_str(), &bytes, 1) || !MCreateParentFolders(target) || !MWriteFileAtomic(target.full, bytes.data.get(), bytes.size)) {
      fprintf(stderr, "velloc-pak: cannot extract '%s'\n", file.c_str());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

// Reads every entry in full and counts the failures; the status is 1 when any entry fails or the
// archive is damaged, even after the summary line.
int Verify(const char* pak) {
  std::unique_ptr<MResourceArchive> archive = OpenPak(pak);
  if (!archive) return 1;
  bool damaged = ReportDamage(*archive, pak);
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
  printf("%s: %zu %s, %d failed%s\n", pak, files.size(), files.size() == 1 ? "file" : "files", failures,
         damaged ? ", archive damaged" : "");
  return failures || damaged ? 1 : 0;
}

}  // namespace

// --help and --version are answered before the log observer is installed or any command is
// checked.
int main(int argc, char** argv) {
  int answered = tool::AnswerHelpOrVersion(argc, argv, kName, kHelp);
  if (answered >= 0) return answered;
  MLogSetObserver(PrintErrors, nullptr);
  if (argc < 2) return tool::WrongUse(kName, "no command given");
  std::string command = argv[1];
  // Create parses its own options, so it gets everything after the command word.
  if (command == "create") return Create(argc - 2, argv + 2);
  if (command == "list" || command == "verify") {
    if (argc != 3) return tool::WrongUse(kName, "%s needs exactly one PAK", command.c_str());
    return command == "list" ? List(argv[2]) : Verify(argv[2]);
  }
  if (command == "extract") {
    if (argc != 4) return tool::WrongUse(kName, "extract needs PAK and DIR");
    return Extract(argv[2], argv[3]);
  }
  return tool::WrongUse(kName, "unknown command '%s'", command.c_str());
}
