// Real mixing on SDL's disk audio driver: the mixed output is written to a file in real time, and the
// samples show the music's 1 s fade-out falling to silence over about 100 ticks, and an ambient loop
// sounding on across a scene switch that keeps it. Skips where the disk driver is missing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assets/asset_sound.h"
#include "assets/resource_archive.h"
#include "assets/sound_player.h"
#include "core/log.h"
#include "core/names.h"
#include "core/system.h"
#include "engine/sound_control.h"
#include "scene/group.h"
#include "tests/common/scoped_temp_folder.h"

namespace {

constexpr int kRate = 44100;

// RMS of each 10 ms window of a signed 16-bit stereo file.
std::vector<double> WindowLevels(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frames = bytes.size() / 4;
  const int16_t* s = reinterpret_cast<const int16_t*>(bytes.data());
  std::vector<double> levels;
  const size_t window = kRate / 100;
  for (size_t start = 0; start + window <= frames; start += window) {
    double sum = 0.0;
    for (size_t i = start; i < start + window; ++i) sum += double(s[2 * i]) * s[2 * i];
    levels.push_back(std::sqrt(sum / double(window)));
  }
  return levels;
}

struct DiskSound {
  MSoundAsset asset;
  MSceneSound sound;
  // `path` must outlive the asset (it keeps the pointer).
  DiskSound(const char* path, const char* name, const char* options) : asset(path) {
    asset.SetRolesFromName(name);
    asset.ParseOptions(options);
    sound.name = Intern(name);
    sound.asset = &asset;
    sound.self = MValue::Ref(kTagSound, &sound);
  }
};

// Game ticks at the real pace of 10 ms.
void RealTicks(MSoundControl& control, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    SDL_Delay(10);
    control.Step();
    MSoundUpdate();
  }
}

TEST(SoundDisk, MusicFadesToSilenceAndAmbientOutlivesTheSwitch) {
  ScopedTempFolder folder;
  const std::string raw = folder.Path() + "/mixed.raw";
  SDL_setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "disk", SDL_HINT_OVERRIDE);
  const bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && SDL_GetCurrentAudioDriver() &&
                     std::string(SDL_GetCurrentAudioDriver()) == "disk" && MSoundOpenAudio();
  if (!audio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    GTEST_SKIP() << "no disk audio driver: " << SDL_GetError();
  }
  // The demo game's own music and wave ambience.
  const std::string base = MSystem::Get().BaseFolder();
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_SOURCE_DIR "/games/demo"));
  {
    DiskSound music("data/startup/_sounds/m_theme.ogg", "m_theme", "L");
    DiskSound wind("data/_interface/_sounds/amb_waves.ogg", "amb_waves", "L");
    ASSERT_TRUE(music.asset.Load());
    ASSERT_TRUE(wind.asset.Load());
    MSoundControl control;
    for (int c = 0; c < kSoundCategories; ++c) control.Mix().option[c] = 1.0f;

    // The theme swells in over its first 0.5 s and stays level until 3 s: the fade lies in between.
    control.Music(&music.sound, MValue());
    RealTicks(control, 100);
    control.Music(nullptr, MValue::Number(1));  // a 1 s fade-out
    RealTicks(control, 140);
    EXPECT_EQ(control.MusicState(), MSoundControl::kMusicIdle);

    control.Ambient(&wind.sound);
    RealTicks(control, 40);
    control.StopForSwitch(false);  // the music stays: the ambient sounds on
    RealTicks(control, 40);
    control.StopForSwitch(true);
    RealTicks(control, 30);
    control.StopAll();
    MSoundCloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  MSystem::Get().SetBaseFolder(base.c_str());

  const std::vector<double> levels = WindowLevels(raw);
  ASSERT_GT(levels.size(), 300u);
  auto firstFrom = [&](size_t from, auto pred) {
    while (from < levels.size() && !pred(levels[from])) ++from;
    return from;
  };
  auto peakOf = [&](size_t from, size_t to) {
    double peak = 0.0;
    for (size_t i = from; i < to && i < levels.size(); ++i) peak = std::max(peak, levels[i]);
    return peak;
  };

  // The music: its level while it plays, the last loud window, then the first silent one.
  const size_t musicStart = firstFrom(0, [](double l) { return l > 100.0; });
  ASSERT_LT(musicStart + 100, levels.size());
  const double peak = peakOf(musicStart, musicStart + 90);
  ASSERT_GT(peak, 500.0);
  size_t loudEnd = musicStart + 50;  // past the theme's own swell
  while (loudEnd + 1 < levels.size() && levels[loudEnd + 1] >= 0.85 * peak) ++loudEnd;
  const size_t silent = firstFrom(loudEnd, [&](double l) { return l < 0.02 * peak; });
  ASSERT_LT(silent, levels.size());
  const double fadeMs = double(silent - loudEnd) * 10.0;
  EXPECT_GE(fadeMs, 600.0);
  EXPECT_LE(fadeMs, 1600.0);
  // Half way down the fade the level lies in between, and it never climbs back on the way down.
  const double middle = levels[(loudEnd + silent) / 2];
  EXPECT_GT(middle, 0.1 * peak);
  EXPECT_LT(middle, 0.8 * peak);
  // (The theme is a chord whose beats move 10 ms levels up and down: compare 100 ms means.)
  auto mean = [&](size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < from + 10; ++i) sum += levels[i];
    return sum / 10.0;
  };
  for (size_t i = loudEnd; i + 20 <= silent; i += 10) EXPECT_LE(mean(i + 10), mean(i) * 1.05) << i - loudEnd;

  // The ambient loop: from its first sound it keeps sounding through the kept switch, then stops.
  size_t start = silent;
  for (;; ++start) {
    start = firstFrom(start, [](double l) { return l > 100.0; });
    if (start + 5 >= levels.size() || (levels[start + 1] > 100.0 && levels[start + 2] > 100.0 && levels[start + 4] > 100.0)) break;
  }
  ASSERT_LT(start + 80, levels.size());
  const double ambient = peakOf(start, start + 80);
  for (size_t i = start + 3; i < start + 75; ++i) EXPECT_GT(levels[i], 0.1 * ambient) << "window " << i - start;
  EXPECT_LT(levels.back(), 0.02 * ambient);
}

}  // namespace
