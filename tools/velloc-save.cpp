// velloc-save: looks into a player's savegame file (a profile file, the profile list or the game
// properties) without the game: its versions, sections, sizes and checkpoints (info), its content as
// readable text (dump), or whether it is sound (verify).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/log.h"
#include "core/value_text.h"
#include "engine/game_properties.h"
#include "engine/game_state_sync.h"
#include "engine/profiles.h"
#include "engine/save_files.h"
#include "script/save_stream.h"
#include "script/script.h"
#include "script/script_host.h"
#include "script/script_save.h"
#include "script/script_system.h"
#include "script/script_value.h"
#include "tool_common.h"

namespace {

constexpr const char* kName = "velloc-save";

const char kHelp[] =
    "usage: velloc-save COMMAND FILE\n"
    "\n"
    "Looks into a savegame file of a player: a profile file (NAME.profile, NAME_3.profile), the profile\n"
    "list (profiles.sav) or the game properties (game.sav). The kind is found from the content.\n"
    "  info FILE    the kind, versions, header word, sections with their sizes and the checkpoints\n"
    "  dump FILE    the content as text: profile variables, the game state, the profile names or the\n"
    "               properties\n"
    "  verify FILE  checks the header, the offsets, every section and every checkpoint; prints\n"
    "               \"FILE: sound\" and ends with status 0 only for a sound file\n"
    "Ends with status 1 when the file cannot be read or is not sound, 2 on a wrong use.\n"
    "  --help     this text\n"
    "  --version  the version\n";

// Every level is printed; a missing or empty category shows as "Log", and user is not used.
void PrintMessage(int level, const char* category, const char* text, void* user) {
  // What the reading notices on the way (dropped records) goes to the error stream.
  std::fprintf(stderr, "%s: [%s] %s\n", kName, category && *category ? category : "Log", text);
}

// References to scene objects cannot be resolved without the game: they read as their text form.
struct ToolHost : MScriptHost {
  // Builds the reference's text form from a prefix per tag ($ element, ~ group, + scene, ^ item, *
  // any other), then "scene:" for tags other than scene and item, then the name. Element "door" in
  // scene "hall" reads "$hall:door". It returns true for every reference, so reading carries on.
  bool FindObject(uint32_t tag, MName* scene, MName* name, MValue* out) override {
    const char prefix = tag == kTagElement ? '$' : tag == kTagGroup ? '~' : tag == kTagScene ? '+' : tag == kTagItem ? '^' : '*';
    std::string text(1, prefix);
    if (tag != kTagScene && tag != kTagItem && scene) text += std::string(scene->Text()) + ":";
    if (name) text += name->Text();
    *out = MakeText(Intern(text.data(), text.size()));
    return true;
  }
};

// kNotSound means none of the three readers accepted the file.
enum Kind { kNotSound, kProfileFile, kProfileList, kProperties };

const char* KindName(Kind kind) {
  switch (kind) {
    case kProfileFile: return "profile file";
    case kProfileList: return "profile list";
    case kProperties: return "game properties";
    default: return "not a savegame";
  }
}

// Null becomes nil and text values are quoted; every value is rendered into a 1024-byte buffer.
std::string TextOf(const MValue& v) {
  if (v.IsNull()) return "nil";
  char buffer[1024] = {};
  AppendText(v, buffer, sizeof buffer);
  if (v.IsText()) return "\"" + std::string(buffer) + "\"";
  return buffer;
}

// One reading attempt: on failure why holds the reason, and text accumulates the dump.
struct Inspected {
  Kind kind = kNotSound;
  std::string why;
  MProfileFileLayout layout;
  std::vector<size_t> checkpoints;
  std::vector<size_t> stateCheckpoints;
  std::string text;  // the dump
};

// Prints the plain variables first, then each array with its elements from index 1 up to Count,
// followed by its named members.
void DumpScript(MScript& script, std::string* out) {
  for (const auto& entry : script.Table(kRowVariable).entries) *out += "  " + std::string(entry->name->Text()) + " = " + TextOf(entry->value) + "\n";
  for (const auto& array : script.Table(kRowVariable).arrays) {
    *out += "  " + std::string(array->Name()->Text()) + " =";
    for (uint32_t i = 1; i <= array->Count(); ++i) *out += " [" + std::to_string(i) + "] " + TextOf(array->Get(i));
    for (const MMemberPair* p = array->Members().First(); p; p = p->next) *out += " ." + std::string(p->name->Text()) + " " + TextOf(p->value);
    *out += "\n";
  }
}

bool InspectProfileFile(MScriptSystem& system, const std::vector<uint8_t>& bytes, Inspected* r) {
  MSaveStream s(&system, bytes);
  if (!MProfiles::ReadLayout(s, &r->layout, &r->why)) return false;
  // The variables: read into a scratch context, references as text.
  s.Seek(r->layout.variablesOffset);
  MScript scratch(&system, InternPermanent("saved_profile"), std::string());
  // The variables must end with a valid checkpoint exactly 8 bytes before the end of the file.
  if (!SyncScriptVariables(s, &scratch, kSaveProfileVariables) || !s.Checkpoint() || s.Position() != r->layout.size - 8) {
    r->why = "the variables section is damaged";
    return false;
  }
  r->text += "variables:\n";
  DumpScript(scratch, &r->text);
  // A gameStateOffset of 0 means the profile holds no game state.
  if (r->layout.gameStateOffset) {
    // The game state's checkpoints are scanned before describing it, and a damaged block fails the
    // whole profile file.
    if (!s.ScanCheckpoints(r->layout.gameStateOffset, r->layout.gameStateEnd, &r->stateCheckpoints)) {
      r->why = "the game-state section is damaged";
      return false;
    }
    r->text += "game state:\n";
    // A second stream reads the header anew, leaves references unresolved and reads the game state
    // with the file's content version. If describing it fails, only a summary of byte and block
    // counts is printed, which is not treated as damage.
    MSaveStream state(&system, bytes);
    state.ReadHeader();
    state.resolveReferences = false;
    state.Seek(r->layout.gameStateOffset);
    state.SetVersion(r->layout.content);
    std::string described;
    if (MDescribeGameState(state, &described)) {
      r->text += described;
    } else {
      r->text += "  " + std::to_string(r->layout.gameStateEnd - r->layout.gameStateOffset) + " bytes in " +
                 std::to_string(r->stateCheckpoints.size()) + " checked blocks\n";
    }
  } else {
    r->text += "game state: none\n";
  }
  return true;
}

bool InspectList(MScriptSystem& system, const std::vector<uint8_t>& bytes, Inspected* r) {
  MSaveStream s(&system, bytes);
  if (!s.ReadHeader(&r->why)) return false;
  int64_t current = 0, count = 0;
  s.SyncCompact(&current);
  s.SyncCompact(&count);
  // count must be non-negative and pass s.Expect before any profile name is read.
  if (s.Failed() || count < 0 || !s.Expect(static_cast<size_t>(count))) return false;
  std::string text = "current profile: " + std::to_string(current) + "\n";
  for (int64_t i = 1; i <= count && !s.Failed(); ++i) {
    MValue v;
    s.SyncValue(&v);
    // Names beyond MProfiles::kMaxProfiles are still printed, with a note.
    text += "profile " + std::to_string(i) + ": " + TextOf(v) + (i > MProfiles::kMaxProfiles ? " (beyond the five kept)" : "") + "\n";
  }
  // Leftover bytes are allowed only as one final checkpoint with nothing after it; a file that
  // ends right after the names is accepted without a checkpoint.
  if (s.Failed() || (s.Remaining() > 0 && (!s.Checkpoint() || s.Remaining() > 0))) return false;
  r->text = text;
  return true;
}

// Needs no script system: MGameProperties::Decode alone decides whether the bytes are game
// properties.
bool InspectProperties(const std::vector<uint8_t>& bytes, Inspected* r) {
  std::vector<MGameProperties::Property> list;
  if (!MGameProperties::Decode(bytes, &list)) return false;
  for (const auto& p : list) {
    r->text += std::string(p.name->Text()) + " = " + TextOf(MGameProperties::ValueOf(p)) + "\n";
  }
  return true;
}

// The header is read once into r. The profile file, the profile list and the game properties are
// then tried in that order, and the first that accepts the bytes wins. The list and properties
// attempts start from a copy of r, so info prints the header's versions.
Inspected Inspect(MScriptSystem& system, const std::vector<uint8_t>& bytes) {
  Inspected r;
  MSaveStream header(&system, bytes);
  if (!header.ReadHeader(&r.why)) return r;
  r.layout.format = header.FormatVersion();
  r.layout.content = header.ContentVersion();
  r.layout.random = header.HeaderRandom();
  r.layout.size = bytes.size();
  std::string profileWhy;
  // This attempt starts blank because MProfiles::ReadLayout fills the layout itself.
  Inspected attempt;
  if (InspectProfileFile(system, bytes, &attempt)) {
    attempt.kind = kProfileFile;
    return attempt;
  }
  profileWhy = attempt.why;
  Inspected list = r;
  if (InspectList(system, bytes, &list)) {
    list.kind = kProfileList;
    return list;
  }
  Inspected properties = r;
  if (InspectProperties(bytes, &properties)) {
    properties.kind = kProperties;
    return properties;
  }
  // The reason shown is the profile file's reason, since the other two readers leave none; "the
  // content is damaged" is used only when that reason is empty.
  r.why = profileWhy.empty() ? "the content is damaged" : profileWhy;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = tool::AnswerHelpOrVersion(argc, argv, kName, kHelp);
  if (answered >= 0) return answered;
  if (argc != 3) return tool::WrongUse(kName, "needs a COMMAND and a FILE");
  const std::string command = argv[1];
  if (command != "info" && command != "dump" && command != "verify")
    return tool::WrongUse(kName, "unknown command '%s'", argv[1]);
  const std::string path = argv[2];
  std::vector<uint8_t> bytes;
  bool missing = false;
  // missing separates an absent file from an unreadable one in the message.
  if (!MReadWholeFile(path, &bytes, &missing)) {
    std::fprintf(stderr, "%s: %s: %s\n", kName, path.c_str(), missing ? "no such file" : "cannot be read");
    return 1;
  }
  MLogSetObserver(PrintMessage, nullptr);
  ToolHost host;
  // One script system is shared by all readers; its ToolHost turns object references into text.
  MScriptSystem system("game", &host);
  const Inspected r = Inspect(system, bytes);
  if (r.kind == kNotSound) {
    std::fprintf(stderr, "%s: %s: not sound: %s\n", kName, path.c_str(), r.why.c_str());
    return 1;
  }
  if (command == "verify") {
    std::printf("%s: sound (%s)\n", path.c_str(), KindName(r.kind));
  } else if (command == "dump") {
    std::fputs(r.text.c_str(), stdout);
  } else {
    // The header word is printed in hex, padded to at least seven digits.
    std::printf("file: %s\nkind: %s\nsize: %zu bytes\nformat version: %d\ncontent version: %d\nheader word: 0x%07x\n",
                path.c_str(), KindName(r.kind), bytes.size(), r.layout.format, r.layout.content, r.layout.random);
    if (r.kind == kProfileFile) {
      const MProfileFileLayout& l = r.layout;
      if (l.gameStateOffset) {
        std::printf("game state: bytes %zu-%zu (%zu bytes), checkpoints at", l.gameStateOffset, l.gameStateEnd,
                    l.gameStateEnd - l.gameStateOffset);
        for (size_t at : r.stateCheckpoints) std::printf(" %zu", at);
        std::printf("\n");
      } else {
        std::printf("game state: none\n");
      }
      // The variables section runs from its offset to 8 bytes before the end of the file, matching
      // the check in InspectProfileFile.
      std::printf("variables: bytes %zu-%zu (%zu bytes)\n", l.variablesOffset, l.size - 8, l.size - 8 - l.variablesOffset);
    }
  }
  return 0;
}
