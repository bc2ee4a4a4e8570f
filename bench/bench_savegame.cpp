// Savegames: saving and loading a game state of 30 played scenes with 200 changed elements each, against
// writing (write + fsync) and reading the same number of bytes plainly.
//
// The game state is generated here with the volume and the value kinds of scene and element state
// records (names, flags, positions, alpha, depth, image names, animation times, script variables), going
// through the real stream, the profile file layout, the safe file writer and the checking reader.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/names.h"
#include "engine/game_state_sync.h"
#include "engine/profiles.h"
#include "engine/save_files.h"
#include "script/script.h"
#include "script/script_stream.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

// 30 scenes of 200 element records each give 6,000 element records per save, on top of the 50
// profile variables.
constexpr int kScenes = 30;
constexpr int kElements = 200;

// A game state shaped like the engine's: per scene its name, a few context variables and 200 element
// records, each part closed by a checkpoint.
struct BenchState : MGameStateSync {
  // Names are interned once, in the constructor. Every sync writes the same name pointers, so
  // saving never builds strings.
  std::vector<MName*> sceneNames;
  std::vector<MName*> elementNames;
  std::vector<MName*> imageNames;
  // This sum is filled only while reading, so loaded numbers are used and the load work cannot be
  // thrown away.
  double sum = 0;

  BenchState() {
    for (int s = 0; s < kScenes; ++s) sceneNames.push_back(InternPermanent(("scene_" + std::to_string(s)).c_str()));
    for (int e = 0; e < kElements; ++e) {
      elementNames.push_back(InternPermanent(("element_name_" + std::to_string(e)).c_str()));
      imageNames.push_back(InternPermanent(("images/objects/object_" + std::to_string(e) + ".png").c_str()));
    }
  }

  // The same routine serves both saving and loading: while writing, the stream takes the local
  // values, and while reading, it overwrites them. The sequence of Sync calls is therefore the
  // file format and must stay identical in both directions.
  bool SyncGameState(MScriptStream& s) override {
    MName* play = sceneNames[0];
    s.SyncText(&play);
    s.Checkpoint();
    MName* end = nullptr;
    // The loop stops at the first failure, and the function then returns false.
    for (int scene = 0; scene < kScenes && !s.Failed(); ++scene) {
      MName* name = sceneNames[size_t(scene)];
      s.SyncText(&name);
      // Eight context variables per scene borrow the first eight element names, with values 0,
      // 1.5, 3, ... 10.5.
      for (int v = 0; v < 8; ++v) {
        MName* variable = elementNames[size_t(v)];
        MValue value = MakeNumber(v * 1.5);
        s.SyncText(&variable);
        s.SyncValue(&value);
      }
      // A null name follows the last variable, closing the list.
      s.SyncText(&end);
      int64_t count = kElements;
      // The record count is stored in compact form ahead of the records themselves.
      s.SyncCompact(&count);
      for (int e = 0; e < kElements && !s.Failed(); ++e) {
        MName* element = elementNames[size_t(e)];
        int64_t flags = e & 7;
        double x = e * 3.25, y = scene * 7.5, alpha = 0.5, time = e * 0.01;
        int64_t z = e;
        MName* image = imageNames[size_t(e)];
        s.SyncText(&element);
        s.SyncCompact(&flags);
        s.SyncNumber(&x);
        s.SyncNumber(&y);
        s.SyncNumber(&alpha);
        s.SyncCompact(&z);
        s.SyncText(&image);
        s.SyncNumber(&time);
        // Only loading adds to the sum, because saving leaves the locals unchanged.
        if (s.Reading()) sum += x + y + alpha + time;
      }
      s.Checkpoint();
    }
    s.SyncText(&end);
    s.Checkpoint();
    return !s.Failed();
  }
};

struct BenchFolder {
  std::string path;
  BenchFolder() {
    char pattern[] = "/var/tmp/velloc-bench-save-XXXXXX";
    // If the folder cannot be made, path stays empty.
    if (mkdtemp(pattern)) path = pattern;
  }
  ~BenchFolder() {
    // This removes every file the benchmarks here may leave behind (the profile, its temporary
    // file and the plain copy) and then the now-empty folder.
    for (const char* name : {"/Ann.profile", "/Ann.profile.tmp", "/plain.bin"}) unlink((path + name).c_str());
    rmdir(path.c_str());
  }
};

// Members are built in declaration order and destroyed in reverse order. So profiles, which is
// given pointers to system and state, goes away before them, and the folder is removed last.
struct Setup {
  BenchFolder folder;
  MScriptSystem system{"game"};
  BenchState state;
  std::unique_ptr<MProfiles> profiles;
  Setup() {
    MProfileSettings settings;
    settings.folder = folder.path;
    profiles = std::make_unique<MProfiles>(&system, settings);
    profiles->SetGameStateSync(&state);
    MScript* main = system.Global();
    *ArraySlot(main->Array(kRowVariable, InternPermanent("Profile_names[]"), true), 1, true) = MakeText(InternPermanent("Ann"));
    // Fifty numeric variables, valued 0..49, are saved alongside the game state.
    for (int v = 0; v < 50; ++v)
      main->Entry(kRowVariable, InternPermanent(("?progress_" + std::to_string(v)).c_str()), true)->value = MakeNumber(v);
  }
  size_t FileSize() {
    std::vector<uint8_t> bytes;
    bool missing = false;
    // A missing file leaves bytes empty, so the size is then 0.
    MReadWholeFile(folder.path + "/Ann.profile", &bytes, &missing);
    return bytes.size();
  }
};

void SaveEngine(benchmark::State& st) {
  Setup setup;
  for (auto _ : st) {
    // Every iteration writes the whole profile again, with both the variables and the game state.
    if (!setup.profiles->SaveProfileState(1, kProfileVariables | kProfileGameState)) st.SkipWithError("save failed");
  }
  st.counters["bytes"] = double(setup.FileSize());
}
BENCHMARK(SaveEngine)->Name("savegame_save:engine")->Unit(benchmark::kMillisecond)->UseRealTime();

void SaveAnchor(benchmark::State& st) {
  Setup setup;
  setup.profiles->SaveProfileState(1, kProfileVariables | kProfileGameState);
  // The plain write uses the same number of bytes as the engine's save, so the two runs write
  // equal amounts of data.
  const std::vector<uint8_t> bytes(setup.FileSize(), 0x5A);
  const std::string path = setup.folder.path + "/plain.bin";
  for (auto _ : st) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The fsync puts the disk flush inside the timed loop, so the plain write is measured with the
    // same flush as a save.
    if (fd < 0 || !MWriteAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) st.SkipWithError("write failed");
    if (fd >= 0) close(fd);
  }
  st.counters["bytes"] = double(bytes.size());
}
BENCHMARK(SaveAnchor)->Name("savegame_save:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadEngine(benchmark::State& st) {
  Setup setup;
  // One save before the loop guarantees a file exists to load.
  setup.profiles->SaveProfileState(1, kProfileVariables | kProfileGameState);
  for (auto _ : st) {
    // LoadProfileState signals success by returning 0; any other value skips the run.
    if (setup.profiles->LoadProfileState(1, kProfileVariables | kProfileGameState) != 0) st.SkipWithError("load failed");
  }
  st.counters["bytes"] = double(setup.FileSize());
}
BENCHMARK(LoadEngine)->Name("savegame_load:engine")->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadAnchor(benchmark::State& st) {
  Setup setup;
  setup.profiles->SaveProfileState(1, kProfileVariables | kProfileGameState);
  const std::string path = setup.folder.path + "/Ann.profile";
  std::vector<uint8_t> bytes;
  for (auto _ : st) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bytes.resize(setup.FileSize());
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      // The read loop continues after short reads and stops at end of file (0) or on an error
      // (negative).
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    if (fd >= 0) close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  st.counters["bytes"] = double(bytes.size());
}
BENCHMARK(LoadAnchor)->Name("savegame_load:anchor")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
