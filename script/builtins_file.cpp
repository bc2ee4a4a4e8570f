// File built-ins. Paths come from scripts, so every one is made safe first (script_paths.h): relative,
// normalised, inside the game's folder; log files are single names in the user folder. Whole files are
// written under a temporary name and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "assets/data_file.h"
#include "assets/key_file.h"
#include "assets/resource_archive.h"
#include "assets/safe_path.h"
#include "assets/spreadsheet.h"
#include "assets/text_buffer.h"
#include "core/atomic_file.h"
#include "core/log.h"
#include "core/system.h"
#include "core/value_text.h"
#include "script/builtins.h"
#include "script/script_machine.h"
#include "script/script_paths.h"

namespace {

// Gives the text of argument i. It is null when the argument is missing or ToName gives no name
// for it.
const char* TextArg(int argc, const MValue* args, int i) {
  const MName* name = i < argc ? ToName(args[i]) : nullptr;
  return name ? name->Text() : nullptr;
}
MArray* ArrayArg(int argc, const MValue* args, int i) {
  return i < argc && args[i].Tag() == kTagArray ? args[i].As<MArray>() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Reading and writing

// Creates the missing folders of a file path (a filesystem path under the base folder).
bool CreateParents(const std::string& full) {
  // rootLength marks where the base folder ends inside full, for MCreateParentFolders.
  MGamePath path;
  path.full = full;
  path.rootLength = MSystem::Get().BaseFolder().size();
  return MCreateParentFolders(path);
}

// The patch archives' name is the engine's own: no script writes a file of that name anywhere.
bool RefusedName(const char* builtin, const char* path) {
  // Logs and returns true for a patch archive name. Every writing path calls this before it
  // resolves the target.
  if (!MIsPatchArchiveName(path)) return false;
  MLog(kLogError, "Script", "%s: refused file name '%s' (the name of a patch archive)", builtin, path);
  return true;
}

bool GameTarget(const char* builtin, const char* path, std::string* full) {
  // The checks run in order. The sandbox refuses silently, a refused name logs, and then the path
  // is resolved inside the game folder. The result is true only when full names a file whose
  // folders exist.
  if (MBuiltinSandbox() || RefusedName(builtin, path) || !MScriptGamePath(builtin, path, full)) return false;
  if (!CreateParents(*full)) {
    MLog(kLogError, "Script", "%s: cannot create the folder of '%s'", builtin, path);
    return false;
  }
  return true;
}

// Clears the array and appends one text per line of the text file (read through the archive layer
// for game paths; a path in the user folder is read from there).
void ReadLinesInto(MArray* array, const char* path) {
  // The array is cleared first, so an unreadable file leaves it empty rather than leaving the old
  // lines in it.
  array->Clear();
  MTextBuffer buffer;
  if (!buffer.LoadText(path)) return;
  MLineReader lines;
  lines.Start(buffer.Data());
  while (lines.Next()) ArrayAppend(array, MakeText(Intern(lines.Line(), std::strlen(lines.Line()))));
}

// The text slots of an array, each followed by CR LF.
std::string JoinLines(const MArray* array) {
  // Slots for which ToName gives no name are skipped. Every line, including the last, ends in CR
  // LF, so ["a", "b"] gives "a\r\nb\r\n" and an empty array gives an empty text.
  std::string text;
  for (uint32_t i = 1; i <= array->Count(); ++i) {
    const MName* line = ToName(array->Get(i));
    if (!line) continue;
    text.append(line->Text(), line->Length());
    text.append("\r\n");
  }
  return text;
}

bool WriteWhole(const char* builtin, const std::string& full, const std::string& data, const char* shown) {
  // The sandbox is checked here again because the log built-ins reach this without GameTarget.
  if (MBuiltinSandbox()) return false;
  if (MWriteFileAtomic(full, data.data(), data.size())) return true;
  MLog(kLogError, "Script", "%s: cannot write '%s'", builtin, shown);
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Game files

void FExist(MScriptMachine& m, int argc, const MValue* args) {
  std::string relative;
  const char* path = TextArg(argc, args, 0);
  MResourceFileInfo info;
  // The result is 1 only for an entry that the resource layer reports and that is not a folder.
  // The path is read through the relative form and is never created.
  bool found = path && MScriptRelativePath("fexist", path, &relative) && MResourceInfo(relative.c_str(), &info) && !info.isFolder;
  m.Push(MakeNumber(found ? 1 : 0));
}

void FCopy(MScriptMachine&, int argc, const MValue* args) {
  const char* from = TextArg(argc, args, 0);
  const char* to = TextArg(argc, args, 1);
  std::string relative, target;
  // The source is resolved as a read path and the target through GameTarget. A sandbox or a
  // refused target name therefore stops the copy before anything is read.
  if (!from || !to || !MScriptRelativePath("fcopy", from, &relative) || !GameTarget("fcopy", to, &target)) return;
  MResourceBytes data;
  if (!MResourceReadWhole(relative.c_str(), &data, 0)) {
    MLog(kLogError, "Script", "fcopy: cannot read '%s'", from);
    return;
  }
  // The bytes are written straight to the target, because GameTarget has already applied the
  // sandbox.
  if (!MWriteFileAtomic(target, data.data.get(), data.size)) MLog(kLogError, "Script", "fcopy: cannot write '%s'", to);
}

// Opens for appending without truncating: nothing written is ever lost.
bool Touch(const std::string& full) {
  // Without O_TRUNC an existing file keeps its content. O_NOFOLLOW refuses a symbolic link as the
  // last path component, and the descriptor is closed at once because only the file's existence
  // matters.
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
  if (MBuiltinSandbox()) return;
  // ENOENT is not logged, so deleting a file that is absent stays quiet.
  if (unlink(full.c_str()) != 0 && errno != ENOENT) MLog(kLogError, "Script", "%s: cannot delete '%s'", builtin, shown);
}

void FDelete(MScriptMachine&, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  std::string target;
  // The path is resolved inside the game folder, and no folders are created for a delete.
  if (path && MScriptGamePath("fdelete", path, &target)) Delete("fdelete", target, path);
}

void ReadLines(MScriptMachine&, int argc, const MValue* args) {
  MArray* array = ArrayArg(argc, args, 0);
  const char* path = TextArg(argc, args, 1);
  // Without an array nothing changes. With an array but an unusable path, the array is emptied.
  if (!array) return;
  std::string relative;
  if (path && MScriptRelativePath("read_lines", path, &relative)) ReadLinesInto(array, relative.c_str());
  else array->Clear();
}

void WriteLines(MScriptMachine&, int argc, const MValue* args) {
  const MArray* array = ArrayArg(argc, args, 0);
  const char* path = TextArg(argc, args, 1);
  std::string target;
  // The whole file is replaced by the array's text lines.
  if (array && path && GameTarget("write_lines", path, &target)) WriteWhole("write_lines", target, JoinLines(array), path);
}

// read_cfg path key: the value of the key's last line (at most 255 bytes), or the empty text.
void ReadCfg(MScriptMachine& m, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  const char* key = TextArg(argc, args, 1);
  std::string relative, value;
  // The capacity of 256 holds a value of at most 255 bytes. A missing path or key, or an unusable
  // path, pushes the empty text.
  if (path && key && MScriptRelativePath("read_cfg", path, &relative)) MReadKey(relative.c_str(), key, &value, 256);
  m.Push(MakeText(Intern(value.data(), value.size())));
}

// write_cfg path key value: the key file is rewritten through a temporary file.
void WriteCfg(MScriptMachine&, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  const char* key = TextArg(argc, args, 1);
  std::string relative;
  // The sandbox is checked before the arguments, then the patch archive name, then the path
  // resolution. Any failure returns without writing.
  if (MBuiltinSandbox() || !path || !key || RefusedName("write_cfg", path) ||
      !MScriptRelativePath("write_cfg", path, &relative))
    return;
  // A static buffer is reused across calls. A missing third argument writes an empty value.
  static char value[kValueTextCapacity];
  value[0] = 0;
  // The third argument's text form is appended into the buffer within its size.
  if (argc > 2) AppendText(args[2], value, sizeof value);
  MWriteKey(relative.c_str(), key, value);
}

// Builds JSON data as script values: objects without class, anonymous arrays owned by `script`.
class ScriptDataBuilder : public MDataBuilder {
 public:
  explicit ScriptDataBuilder(MScript* script) : m_script(script) {}

  // Objects are created with a null class in the owning script.
  MDataNode NewObject() override { return Node(MakeRef(kTagObject, m_script->NewObject(nullptr))); }
  MDataNode NewArray() override {
    // The array goes into the script's kRowVariable table, both in the list that owns it and in
    // the name index. The raw pointer stays valid after the unique_ptr moves into the table.
    auto array = std::make_unique<MArray>(nullptr, m_script, kRowVariable);
    MArray* raw = array.get();
    MScriptTable& table = m_script->Table(kRowVariable);
    table.arraysByName.emplace(raw->Name(), raw);
    table.arrays.push_back(std::move(array));
    return Node(MakeRef(kTagArray, raw));
  }
  MDataNode Number(double value) override { return Node(MakeNumber(value)); }
  MDataNode Text(const char* text, size_t length) override { return Node(MakeText(Intern(text, length))); }
  MDataNode Null() override { return Node(MValue()); }
  void SetMember(MDataNode object, const char* name, size_t length, MDataNode value) override {
    // Members set on anything other than an object are dropped.
    MValue target = Value(object);
    if (target.Tag() == kTagObject) target.As<MObject>()->members.Set(Intern(name, length), Value(value));
  }
  void Append(MDataNode array, MDataNode value) override {
    MValue target = Value(array);
    // Appends to anything other than an array are dropped.
    if (target.Tag() == kTagArray) ArrayAppend(target.As<MArray>(), Value(value));
  }

  // Unpacks a node back into a value. Value and Node copy the type into a and the bits into b, so
  // a round trip gives back the same MValue.
  static MValue Value(const MDataNode& node) {
    MValue v;
    v.type = static_cast<uint32_t>(node.a);
    v.bits = node.b;
    return v;
  }

 private:
  static MDataNode Node(const MValue& v) {
    MDataNode node;
    node.a = v.type;
    node.b = v.bits;
    return node;
  }
  MScript* m_script;
};

// load_json_file path: an object holding the file's members and "all_properties"; an empty object
// reference when the file cannot be read.
void LoadJsonFile(MScriptMachine& m, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  std::string relative;
  // The default result is an object reference with a null pointer. It is pushed when the path is
  // unusable or no object comes back.
  MValue result = MakeRef(kTagObject, nullptr);
  // Data belongs to the running script, or to the system's global script when the machine runs
  // none.
  MScript* owner = m.script ? m.script : m.System()->Global();
  if (path && MScriptRelativePath("load_json_file", path, &relative)) {
    ScriptDataBuilder builder(owner);
    MDataNode node;
    // Any result other than kNoObject makes the built node the result.
    if (MLoadJsonFile(relative.c_str(), &builder, &node) != MJsonResult::kNoObject) result = ScriptDataBuilder::Value(node);
  }
  m.Push(result);
}

// load_xls_file path: logs the workbook's sheets and cells; scripts get null.
void LoadXlsFile(MScriptMachine& m, int argc, const MValue* args) {
  const char* path = TextArg(argc, args, 0);
  std::string relative;
  // The workbook is only logged, and scripts always receive null.
  if (path && MScriptRelativePath("load_xls_file", path, &relative)) MLoadSpreadsheetFile(relative.c_str());
  m.Push(MValue());
}

// ---------------------------------------------------------------------------------------------------------
// Log files in the user folder

bool LogPath(const char* builtin, int argc, const MValue* args, int i, std::string* full) {
  const char* name = TextArg(argc, args, i);
  // The name must be present, must not be a patch archive name and must map to a file in the user
  // folder.
  return name && !RefusedName(builtin, name) && MScriptUserFilePath(builtin, name, full);
}

void FCreateLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  // Creating a log writes an empty file, which replaces any existing log of that name.
  if (LogPath("fcreatelog", argc, args, 0, &full)) WriteWhole("fcreatelog", full, std::string(), TextArg(argc, args, 0));
}

void FLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  if (MBuiltinSandbox() || !LogPath("flog", argc, args, 0, &full)) return;
  // The arguments after the file name are joined with single spaces into a static buffer, cut to
  // fit.
  static char line[kValueTextCapacity];
  const size_t length = JoinArgumentTexts(argc - 1, args + 1, " ", line, sizeof line);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Both writes must complete in full, the text and then CR LF. A short write counts as failure
  // and is logged.
  bool ok = fd >= 0 && write(fd, line, length) == static_cast<ssize_t>(length) && write(fd, "\r\n", 2) == 2;
  // The descriptor is closed whenever the open succeeded, whether or not the writes did.
  if (fd >= 0) close(fd);
  if (!ok) MLog(kLogError, "Script", "flog: cannot write '%s'", TextArg(argc, args, 0));
}

void FLogExist(MScriptMachine& m, int argc, const MValue* args) {
  std::string full;
  struct stat info;
  // stat follows symbolic links, and the result is 1 only for a regular file.
  bool found = LogPath("flogexist", argc, args, 0, &full) && stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  m.Push(MakeNumber(found ? 1 : 0));
}

void FDeleteLog(MScriptMachine&, int argc, const MValue* args) {
  std::string full;
  if (LogPath("fdeletelog", argc, args, 0, &full)) Delete("fdeletelog", full, TextArg(argc, args, 0));
}

void FLogReadLines(MScriptMachine&, int argc, const MValue* args) {
  MArray* array = ArrayArg(argc, args, 0);
  std::string full;
  if (!array) return;
  // Here the log name is the second argument. An unusable name empties the array.
  if (LogPath("flog_read_lines", argc, args, 1, &full)) ReadLinesInto(array, full.c_str());
  else array->Clear();
}

void FLogWriteLines(MScriptMachine&, int argc, const MValue* args) {
  const MArray* array = ArrayArg(argc, args, 0);
  std::string full;
  // The whole log file is replaced by the array's text lines.
  if (array && LogPath("flog_write_lines", argc, args, 1, &full)) WriteWhole("flog_write_lines", full, JoinLines(array), TextArg(argc, args, 1));
}

}  // namespace

// The third column is the result mode. Rows with 1 are exactly the built-ins that push a value.
const MBuiltinEntry kFileBuiltins[] = {
    {"fexist", FExist, 1},
    {"fcopy", FCopy, 0},
    {"ftouch", FTouch, 0},
    {"fdelete", FDelete, 0},
    {"read_lines", ReadLines, 0},
    {"write_lines", WriteLines, 0},
    {"read_cfg", ReadCfg, 1},
    {"write_cfg", WriteCfg, 0},
    {"load_json_file", LoadJsonFile, 1},
    {"load_xls_file", LoadXlsFile, 1},
    {"fcreatelog", FCreateLog, 0},
    {"flog", FLog, 0},
    {"flogexist", FLogExist, 1},
    {"fdeletelog", FDeleteLog, 0},
    {"flog_read_lines", FLogReadLines, 0},
    {"flog_write_lines", FLogWriteLines, 0},
};
// The count follows the table's size, so adding a row needs no other change.
const size_t kFileBuiltinCount = sizeof kFileBuiltins / sizeof kFileBuiltins[0];
