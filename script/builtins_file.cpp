// File built-ins. Paths come from scripts, so every one is made safe first (script_paths.h): relative,
// normalised, inside the game's folder; log files are single names in the user folder. Whole files are
// written under a temporary name and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/atomic_file.h"
#include "core/log.h"
#include "core/system.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_paths.h"

namespace {

const char* TextArg(int argc, const MValue* args, int i) {
  const MName* name = i < argc ? ToName(args[i]) : nullptr;
  return name ? name->Text() : nullptr;
}
MArray* ArrayArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagArray ? args[i].As<MArray>() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Reading and writing

// Reads a whole game file as stored.
bool ReadWhole(const std::string& relative, std::string* out) {
  std::string full = MSystem::Get().BaseFolder() + "/" + relative;
  FILE* file = std::fopen(full.c_str(), "rb");
  if (!file) return false;
  out->clear();
  char chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->append(chunk, got);
  std::fclose(file);
  return true;
}

// Creates the missing folders of a file path below `root`.
bool CreateParents(const std::string& full, size_t rootLength) {
  for (size_t i = rootLength + 1; i < full.size(); ++i) {
    if (full[i] != '/') continue;
    std::string folder = full.substr(0, i);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool GameTarget(const char* builtin, const char* path, std::string* full) {
  if (!MScriptGamePath(builtin, path, full)) return false;
  if (!CreateParents(*full, MSystem::Get().BaseFolder().size())) {
    MLog(kLogError, "Script", "%s: cannot create the folder of '%s'", builtin, path);
    return false;
  }
  return true;
}

// Appends one text per line of `text` (lines end at CR LF, LF or CR).
void AppendLines(MArray* array, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    ArrayAppend(array, MakeText(Intern(text.data() + start, end - start)));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// The text slots of an array, each followed by CR LF.
std::string JoinLines(const MArray* array) {
  std::string text;
  for (uint32_t i = 1; i <= array->Count(); ++i) {
    const MName* line = ToName(array->Get(i));
    if (!line) continue;
    text.append(line->Text(), line->Length());
    text.append("\r\n");
  }
  return text;
}

void ReadLinesInto(MArray* array, const std::string& text) {
  array->Clear();
  std::string body = text;
  if (body.size() >= 2 && ((uint8_t(body[0]) == 0xFF && uint8_t(body[1]) == 0xFE) || (uint8_t(body[0]) == 0xFE && uint8_t(body[1]) == 0xFF))) return;
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  AppendLines(array, body);
}

bool WriteWhole(const char* builtin, const std::string& full, const std::string& data, const char* shown) {
  if (MWriteFileAtomic(full, data.data(), data.size())) return true;
  MLog(kLogError, "Script", "%s: cannot write '%s'", builtin, shown);
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Game files

void FExist(MScriptMachine& m, int argc, const MValue* args) {
  std::string relative, data;
  const char* path = TextArg(argc, args, 0);
  bool found = path && MScriptRelativePath("fexist", path, &relative) && ReadWhole(relative, &data);
  m.Push(MakeNumber(found ? 1 : 0));
}

void FCopy(MScriptMachine&, int argc, const MValue* args) {
  const char* from = TextArg(argc, args, 0);
  const char* to = TextArg(argc, args, 1);
  std::string relative, data, target;
  if (!from || !to || !MScriptRelativePath("fcopy", from, &relative) || !GameTarget("fcopy", to, &target)) return;
  if (!ReadWhole(relative, &data)) {
    MLog(kLogError, "Script", "fcopy: cannot read '%s'", from);
    return;
  }
  WriteWhole("fcopy", target, data, to);
}

// Opens for appending without truncating: nothing written is ever lost.
bool Touch(const std::string& full) {
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void FTouch(MScriptMachine&, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  std::string target;
  if (path && GameTarget("ftouch", path, &target) && !Touch(target)) MLog(kLogError, "Script", "ftouch: cannot create '%s'", path);
}

void Delete(const char* builtin, const std::string& full, const char* shown) {
  if (unlink(full.c_str()) != 0 && errno != ENOENT) MLog(kLogError, "Script", "%s: cannot delete '%s'", builtin, shown);
}

void FDelete(MScriptMachine&, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  std::string target;
  if (path && MScriptGamePath("fdelete", path, &target)) Delete("fdelete", target, path);
}

void ReadLines(MScriptMachine&, int argc, const MValue* args) {
  MArray* array = ArrayArg(argc, args, 0);
  const char* path = TextArg(argc, args, 1);
  if (!array) return;
  std::string relative, data;
  if (path && MScriptRelativePath("read_lines", path, &relative) && ReadWhole(relative, &data)) ReadLinesInto(array, data);
  else array->Clear();
}

void WriteLines(MScriptMachine&, int argc, const MValue* args) {
  const MArray* array = ArrayArg(argc, args, 0);
  const char* path = TextArg(argc, args, 1);
  std::string target;
  if (array && path && GameTarget("write_lines", path, &target)) WriteWhole("write_lines", target, JoinLines(array), path);
}

// ---------------------------------------------------------------------------------------------------------
// Log files in the user folder

bool LogPath(const char* builtin, int argc, const MValue* args, int i, std::string* full) {
  const char* name = TextArg(argc, args, i);
  return name && MScriptUserFilePath(builtin, name, full);
}

void FCreateLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  if (LogPath("fcreatelog", argc, args, 0, &full)) WriteWhole("fcreatelog", full, std::string(), TextArg(argc, args, 0));
}

void FLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  if (!LogPath("flog", argc, args, 0, &full)) return;
  static char line[kValueTextCapacity];
  line[0] = 0;
  size_t length = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1 && length + 1 < sizeof line) {
      line[length++] = ' ';
      line[length] = 0;
    }
    length = AppendText(args[i], line, sizeof line);
  }
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  bool ok = fd >= 0 && write(fd, line, length) == static_cast<ssize_t>(length) && write(fd, "\r\n", 2) == 2;
  if (fd >= 0) close(fd);
  if (!ok) MLog(kLogError, "Script", "flog: cannot write '%s'", TextArg(argc, args, 0));
}

void FLogExist(MScriptMachine& m, int argc, const MValue* args) {
  std::string full;
  struct stat info;
  bool found = LogPath("flogexist", argc, args, 0, &full) && stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  m.Push(MakeNumber(found ? 1 : 0));
}

void FDeleteLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  if (LogPath("fdeletelog", argc, args, 0, &full)) Delete("fdeletelog", full, TextArg(argc, args, 0));
}

void FLogReadLines(MScriptMachine&, int argc, const MValue* args) {
  MArray* array = ArrayArg(argc, args, 0);
  std::string full, data;
  if (!array) return;
  array->Clear();
  if (!LogPath("flog_read_lines", argc, args, 1, &full)) return;
  FILE* file = std::fopen(full.c_str(), "rb");
  if (!file) return;
  char chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, got);
  std::fclose(file);
  ReadLinesInto(array, data);
}

void FLogWriteLines(MScriptMachine&, int argc, const MValue* args) {
  const MArray* array = ArrayArg(argc, args, 0);
  std::string full;
  if (array && LogPath("flog_write_lines", argc, args, 1, &full)) WriteWhole("flog_write_lines", full, JoinLines(array), TextArg(argc, args, 1));
}

}  // namespace

const MBuiltinEntry kFileBuiltins[] = {
    {"fexist", FExist, 1},
    {"fcopy", FCopy, 0},
    {"ftouch", FTouch, 0},
    {"fdelete", FDelete, 0},
    {"read_lines", ReadLines, 0},
    {"write_lines", WriteLines, 0},
    {"fcreatelog", FCreateLog, 0},
    {"flog", FLog, 0},
    {"flogexist", FLogExist, 1},
    {"fdeletelog", FDeleteLog, 0},
    {"flog_read_lines", FLogReadLines, 0},
    {"flog_write_lines", FLogWriteLines, 0},
};
const size_t kFileBuiltinCount = sizeof kFileBuiltins / sizeof kFileBuiltins[0];
