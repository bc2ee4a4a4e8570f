#include "script/script_harness.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_system.h"

namespace {

// Stand-in scene elements: just names and flags.
struct StubElement {
  // The interned name the element was entered under.
  MName* name = nullptr;
  uint32_t flags = 0;
  int64_t loop = 0;  // hundredths; 0: not playing
};

class StubHost : public MScriptHost {
 public:
  // Only element-tagged values are described. Anything else reports false, as the base host does.
  bool DescribeElement(const MValue& element, MScriptHostElement* out) override {
    if (element.Tag() != kTagElement) return false;
    const StubElement* e = element.As<StubElement>();
    out->name = e->name;
    out->flags = e->flags;
    return true;
  }
  bool AppendObjectText(const MValue& object, std::string* out) override { return false; }
  bool ConfigValue(MName* key, MValue* value, bool write) override { return false; }
  // Playing elements advance one hundredth per update from tick 0.
  bool ElementClock(const MValue& element, MScriptElementClock* out) override {
    // No clock can be given before Run points tick at the global tick.
    if (element.Tag() != kTagElement || !tick) return false;
    const StubElement* e = element.As<StubElement>();
    // An element without a clock line keeps loop 0 and is reported as having no clock.
    if (e->loop <= 0) return false;
    // The position is the raw tick count: at tick 250 with a 2-second loop, current is 250 and
    // loop is 200.
    out->current = static_cast<double>(*tick);
    out->loop = e->loop;
    out->playing = true;
    return true;
  }

  // The script's element values point into these objects. In Run the host is declared before the
  // system, so the system is destroyed first.
  std::vector<std::unique_ptr<StubElement>> elements;
  const int64_t* tick = nullptr;
};

// "// clock: name seconds": the named stand-in element plays a loop of that length.
void AddClock(MScript* script, const std::string& line) {
  std::istringstream words(line);
  std::string name;
  double seconds = 0;
  if (!(words >> name >> seconds)) return;
  MVariable* entry = script->Entry(kRowElement, InternPermanent(name.c_str()), false);
  if (entry && entry->value.Tag() == kTagElement) entry->value.As<StubElement>()->loop = RoundToInt(seconds * 100.0);
}

// Enters stand-in elements into the context: $name, and name_N as slot N of $name[].
void AddElements(MScript* script, StubHost* host, const std::string& line) {
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    auto element = std::make_unique<StubElement>();
    element->name = InternPermanent(word.c_str());
    MValue ref = MakeRef(kTagElement, element.get());
    script->Entry(kRowElement, element->name, true)->value = ref;
    if (MName* base = element->name->ArrayBase()) {
      MArray* array = script->Array(kRowElement, base, true);
      if (array->Count() == 0) element->flags |= 0x10;
      if (MValue* slot = ArraySlot(array, element->name->ArrayIndex(), true)) *slot = ref;
    }
    script->AddObject(kRowElement, element->name, ref);
    host->elements.push_back(std::move(element));
  }
}

void Run(const std::string& name, const std::string& folder, const std::string& text, const MScriptRunOptions& options) {
  StubHost host;
  MScriptSystem system("game", &host);
  MScript* global = system.Global();
  // Tools and tests look at one file: its variables are not reported as unsaved.
  global->Entry(kRowVariable, system.Words().isSerializable, true)->value = MakeNumber(1);
  std::istringstream lines(text);
  std::string line;
  const std::string elementsLine = "// elements:";
  const std::string clockLine = "// clock:";
  const std::string ticksLine = "// ticks:";
  // A negative tick count in the options defers to the file's ticks line. When several ticks lines
  // appear the last one wins, and an unreadable number counts as 0.
  int ticks = options.ticks;
  int fileTicks = 0;
  std::vector<std::string> clocks;
  while (std::getline(lines, line)) {
    if (line.compare(0, elementsLine.size(), elementsLine) == 0) AddElements(global, &host, line.substr(elementsLine.size()));
    if (line.compare(0, clockLine.size(), clockLine) == 0) clocks.push_back(line.substr(clockLine.size()));
    if (line.compare(0, ticksLine.size(), ticksLine) == 0) fileTicks = std::atoi(line.c_str() + ticksLine.size());
  }
  // Clocks are applied after all lines are read, so a clock line may appear before the elements
  // line that names its element.
  for (const std::string& clock : clocks) AddClock(global, clock);
  if (ticks < 0) ticks = fileTicks;
  host.tick = &global->tick;
  SetScriptFileRoot(folder);
  global->SetFolder(".");
  system.Sources().Register(name, text);
  system.Machine().SetStepLimit(options.steps);
  system.CompileSource(global, name, true);
  system.LinkScript(global);
  if (options.linked) options.linked(options.user);
  global->compiled = true;
  system.Machine().CacheEventFunctions();
  // Tick is 0 while the init blocks run at start.
  MVariable* tickVariable = global->Entry(kRowVariable, InternPermanent("Tick"), true);
  tickVariable->value = MakeNumber(0);
  system.StartScript(global);
  system.Scheduler().RememberBaseline(global);
  // The tick is advanced before each update: with ticks 3 the updates see Tick 1, 2 and 3.
  for (int i = 0; i < ticks; ++i) {
    ++global->tick;
    tickVariable->value = MakeNumber(static_cast<double>(global->tick));
    system.Scheduler().Update(&global, 1);
  }
  // The file root set for this run is cleared again.
  SetScriptFileRoot("");
}

}  // namespace

bool RunScriptFile(const std::string& path, const MScriptRunOptions& options) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::string text;
  char chunk[16384];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  size_t slash = path.find_last_of('/');
  // Without a slash the folder is "." and the whole path is the base name.
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The ".script" suffix is only removed when something precedes it: "door.script" gives "door",
  // while ".script" stays unchanged.
  if (base.size() > 7 && base.compare(base.size() - 7, 7, ".script") == 0) base.resize(base.size() - 7);
  Run(base, folder, text, options);
  return true;
}

// Runs with an empty folder and the source name "input".
void RunScriptText(const std::string& text, const MScriptRunOptions& options) { Run("input", "", text, options); }
