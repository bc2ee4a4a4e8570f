// Sound and music on SDL_mixer's dummy audio driver, with Ogg Vorbis and WAV files made by sox and oggenc.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assets/asset_manager.h"
#include "assets/asset_sound.h"
#include "core/system.h"

namespace {

// Time returned by the fake clock. SetUp resets it to 1000, so each test's first Play records a
// start time of 1000, and tests move it forward to step past the restart guard.
uint64_t g_now = 1000;
// Installed with MSoundSetClock, so start times and the restart guard depend only on g_now and not
// on how fast the test runs.
uint64_t FakeClock() { return g_now; }

class SoundTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any audio opens. The last setenv argument of 0 keeps a driver
  // already chosen in the environment. The base folder lets relative paths such as
  // "sound/click.wav" find the test data.
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_TEST_DATA));
  }
  // Audio opens fresh for each test, so channel ownership carries nothing over from a previous
  // test.
  void SetUp() override {
    ASSERT_TRUE(MSoundOpenAudio());
    MSoundSetClock(FakeClock);
    g_now = 1000;
  }
  // The assets are destroyed before the audio closes, so their players give up chunks and channels
  // while the mixer is still open. The fake clock is then removed for the next suite.
  void TearDown() override {
    m_sounds.clear();
    MSoundCloseAudio();
    MSoundSetClock(nullptr);
  }

  // A sound asset of its own (several may share one file), loaded.
  MSoundAsset* Load(const char* path, const char* options = "", bool music = false) {
    // Every call makes a new asset, even for the same path. The vector of unique_ptr owns them, so
    // the returned raw pointers stay valid when the vector grows, until TearDown clears it.
    m_sounds.push_back(std::make_unique<MSoundAsset>(path));
    MSoundAsset* sound = m_sounds.back().get();
    // The music flag is set before Load. ChunksAndMusicDecodeFromWavAndOgg shows that a sound
    // loaded with it set gets a music player.
    sound->Settings().isMusic = music;
    sound->ParseOptions(options);
    // EXPECT rather than ASSERT: a failed load is reported, but the asset is still returned to the
    // caller.
    EXPECT_TRUE(sound->Load()) << path;
    return sound;
  }
  // Waits (at most five seconds) until the mixer reports the channel silent.
  static bool WaitSilent(int channel) {
    // At most 500 polls of 10 ms each, which is five seconds; the loop stops at the first poll
    // that finds the channel silent.
    for (int i = 0; i < 500 && Mix_Playing(channel); ++i) SDL_Delay(10);
    return !Mix_Playing(channel);
  }

  std::vector<std::unique_ptr<MSoundAsset>> m_sounds;
};

// Every case starts from loop and interSceneEffect set and a volume of 0.1, so the table shows
// that parsing resets them. For example, "" gives volume 1 and no loop. "L0.5" keeps volume 1,
// because a volume is read only at the start. "1.5" keeps 1.5 but logs the message at level 1.
// Lower-case "lrxs" sets nothing.
TEST(SoundOptions, OptionTextTable) {
  struct Case {
    const char* text;
    float volume;
    bool loop, random, inter, useSound;
    const char* message;
  } cases[] = {
      {"0.5L", 0.5f, true, false, false, false, nullptr},
      {"L0.5", 1.0f, true, false, false, false, nullptr},
      {"1.5", 1.5f, false, false, false, false, "Sound volume cannot be larger than 1 - snd/a.ogg"},
      {"0.25RXS", 0.25f, false, true, true, true, nullptr},
      {"lrxs", 1.0f, false, false, false, false, nullptr},
      {"", 1.0f, false, false, false, false, nullptr},
      {"-0.5L", 1.0f, true, false, false, false, nullptr},  // only a leading digit starts a volume
      {"1", 1.0f, false, false, false, false, nullptr},
      {"0", 0.0f, false, false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    // Collects the log lines written while this case is parsed; a case without a message expects
    // none.
    TrafficCapture log;
    MSoundAsset sound("snd/a.ogg");
    sound.Settings().loop = sound.Settings().interSceneEffect = true;
    sound.Settings().cfgVolume = 0.1f;
    sound.ParseOptions(c.text);
    const MSoundSettings& s = sound.Settings();
    EXPECT_FLOAT_EQ(s.cfgVolume, c.volume) << c.text;
    EXPECT_EQ(s.loop, c.loop) << c.text;
    EXPECT_EQ(s.randomSeek, c.random) << c.text;
    EXPECT_EQ(s.interSceneEffect, c.inter) << c.text;
    EXPECT_EQ(s.useSoundVolume, c.useSound) << c.text;
    if (c.message) EXPECT_TRUE(log.Contains(std::string("Assets|1|") + c.message)) << c.text;
    else EXPECT_TRUE(log.lines.empty()) << c.text;
  }
}

// The name prefix picks the role: "m_" for music, "amb_" for ambient, "vo_" for voice. Each call
// replaces the earlier roles, which is why "amb_rain" turns music off.
TEST(SoundOptions, RolesFromTheName) {
  MSoundAsset sound("x");
  sound.SetRolesFromName("m_theme");
  EXPECT_TRUE(sound.IsMusic());
  sound.SetRolesFromName("amb_rain");
  EXPECT_TRUE(sound.IsAmbient());
  EXPECT_FALSE(sound.IsMusic());
  sound.SetRolesFromName("vo_hello");
  EXPECT_TRUE(sound.Settings().isVoice);
  sound.SetRolesFromName("click");
  EXPECT_FALSE(sound.IsMusic() || sound.IsAmbient() || sound.Settings().isVoice);
}

// The expected values are 128 times the volume, truncated and clamped to 0..128. For example,
// 0.999 x 128 = 127.87 gives 127, 1.7 gives 128, and negatives and NaN give 0.
TEST(SoundOptions, MixerVolumesAreClamped) {
  struct Case {
    float in;
    int out;
  } cases[] = {{0.5f, 64}, {1.0f, 128}, {1.7f, 128}, {-0.5f, 0}, {-1.0f, 0}, {std::nanf(""), 0}, {0.999f, 127}};
  for (const auto& c : cases) EXPECT_EQ(MSoundMixerVolume(c.in), c.out) << c.in;
}

TEST_F(SoundTest, ChunksAndMusicDecodeFromWavAndOgg) {
  MSoundAsset* click = Load("sound/click.wav");
  MSoundAsset* loop = Load("sound/loop.ogg");
  MSoundAsset* music = Load("sound/m_a.ogg", "", true);
  EXPECT_FALSE(click->Player()->IsMusic());
  EXPECT_FALSE(loop->Player()->IsMusic());
  EXPECT_TRUE(music->Player()->IsMusic());
  // A file that is not a sound leaves the asset empty; playing it does nothing.
  TrafficCapture log;
  MSoundAsset broken("sound/broken.ogg");
  EXPECT_FALSE(broken.Load());
  EXPECT_EQ(broken.Player(), nullptr);
  broken.Play();
  EXPECT_FALSE(broken.IsPlaying());
  MSoundAsset missing("sound/missing.ogg");
  EXPECT_FALSE(missing.Load());
}

// A volume of 0.5 reaches the chunk as 64. SetPlayerVolume must clamp, because Mix_VolumeChunk
// treats a negative volume as a query and would leave the chunk unchanged.
TEST_F(SoundTest, VolumeReachesTheChunkClamped) {
  MSoundAsset* loop = Load("sound/loop.ogg", "L");
  loop->Settings().volume = 0.5f;
  loop->Play();
  ASSERT_TRUE(loop->IsPlaying());
  // Takes the chunk through the mixer's channel table, so the check sees what the mixer really
  // plays.
  Mix_Chunk* chunk = Mix_GetChunk(loop->Player()->Channel());
  EXPECT_EQ(Mix_VolumeChunk(chunk, -1), 64);
  loop->SetPlayerVolume(-0.5f);  // would otherwise only ask for the volume
  EXPECT_EQ(Mix_VolumeChunk(chunk, -1), 0);
  loop->SetPlayerVolume(3.0f);
  EXPECT_EQ(Mix_VolumeChunk(chunk, -1), 128);
}

// At 1100 ms the second start is exactly 100 ms after the first, so it is ignored; at 1101 ms it
// is 101 ms later, so it restarts and keeps its channel. Channels are 1 or above because channel 0
// is not handed out.
TEST_F(SoundTest, RestartGuardAndRestartOnTheSameChannel) {
  MSoundAsset* loop = Load("sound/loop.ogg", "L");
  loop->Play();
  int channel = loop->Player()->Channel();
  ASSERT_GE(channel, 1);
  EXPECT_EQ(MSoundChannelOwner(channel), loop->Player());
  EXPECT_EQ(loop->Player()->StartTime(), 1000u);
  // Within 100 ms (inclusive) a second start is ignored.
  g_now = 1100;
  loop->Play();
  EXPECT_EQ(loop->Player()->StartTime(), 1000u);
  // Later it restarts, on the channel it already plays on.
  g_now = 1101;
  loop->Play();
  EXPECT_EQ(loop->Player()->StartTime(), 1101u);
  EXPECT_EQ(loop->Player()->Channel(), channel);
  EXPECT_TRUE(loop->IsPlaying());
  // A stopped sound may start again at once.
  loop->Stop();
  // Stop clears both sides of the ownership: the player's channel becomes -1 and the channel has
  // no owner.
  EXPECT_EQ(loop->Player()->Channel(), -1);
  EXPECT_EQ(MSoundChannelOwner(channel), nullptr);
  EXPECT_FALSE(loop->IsPlaying());
  loop->Play();
  EXPECT_TRUE(loop->IsPlaying());
}

// Loops take channels in order, loops[i] getting channel i + 1, until all 31 are used. A further
// one-shot effect finds no channel, because a looping sound is never evicted. It then gets channel
// 7 once a one-shot sound holds it.
TEST_F(SoundTest, ThirtyOneLoopsOwnEveryChannel) {
  std::vector<MSoundAsset*> loops;
  for (int i = 0; i < 31; ++i) {
    loops.push_back(Load("sound/loop.ogg", "L"));
    loops.back()->Play();
  }
  for (int channel = 1; channel <= 31; ++channel) EXPECT_EQ(MSoundChannelOwner(channel), loops[channel - 1]->Player());
  EXPECT_FALSE(Mix_Playing(0));  // channel 0 is never used
  // A further effect stays silent.
  MSoundAsset* extra = Load("sound/long.ogg");
  extra->Play();
  EXPECT_FALSE(extra->IsPlaying());
  EXPECT_EQ(extra->Player()->Channel(), -1);
  for (MSoundAsset* loop : loops) EXPECT_TRUE(loop->IsPlaying());
  // With one of them not looping, the new effect takes that channel.
  loops[6]->Stop();
  MSoundAsset* once = Load("sound/long.ogg");
  once->Play();
  ASSERT_EQ(once->Player()->Channel(), 7);
  // Channel 7 now holds the non-looping "once", so extra takes that channel from it; once loses it
  // and reports -1.
  extra->Play();
  EXPECT_EQ(extra->Player()->Channel(), 7);
  EXPECT_TRUE(extra->IsPlaying());
  EXPECT_FALSE(once->IsPlaying());
  EXPECT_EQ(once->Player()->Channel(), -1);
}

// A sound that ends on its own is noticed by the mixer's callback, but its channel and owner are
// only cleared by MSoundUpdate. The update also resets the start time to 0, so the restart guard
// cannot block the next Play.
TEST_F(SoundTest, FinishedChannelsAreFreedAtTheNextUpdate) {
  MSoundAsset* click = Load("sound/click.wav");
  click->Play();
  int channel = click->Player()->Channel();
  ASSERT_GE(channel, 1);
  ASSERT_TRUE(WaitSilent(channel));
  // The mixer's callback only recorded the channel: the owner is untouched until the update.
  EXPECT_EQ(MSoundChannelOwner(channel), click->Player());
  EXPECT_EQ(click->Player()->Channel(), channel);
  // IsPlaying asks the mixer, so it is already false while the ownership is still recorded.
  EXPECT_FALSE(click->IsPlaying());
  MSoundUpdate();
  EXPECT_EQ(MSoundChannelOwner(channel), nullptr);
  EXPECT_EQ(click->Player()->Channel(), -1);
  EXPECT_EQ(click->Player()->StartTime(), 0u);
}

// Halting a marks channel 1 as finished, and b then takes channel 1 before the update runs. The
// update must not treat b's channel as finished and free it.
TEST_F(SoundTest, AHaltedChannelGivenToANewSoundStaysOwned) {
  MSoundAsset* a = Load("sound/long.ogg");
  MSoundAsset* b = Load("sound/long.ogg", "L");
  a->Play();
  a->Stop();  // halting raises the finished flag of the channel
  b->Play();
  ASSERT_EQ(b->Player()->Channel(), 1);
  MSoundUpdate();
  EXPECT_EQ(MSoundChannelOwner(1), b->Player());
  EXPECT_TRUE(b->IsPlaying());
}

// Only one music stream plays at a time: b replaces a. The mixer's music volume follows the player
// that is playing now, 0.5 x 128 = 64 for a and 128 for b, whose volume is left at its default.
TEST_F(SoundTest, MusicReplacesMusic) {
  MSoundAsset* a = Load("sound/m_a.ogg", "L", true);
  MSoundAsset* b = Load("sound/m_b.ogg", "", true);
  a->Settings().volume = 0.5f;
  a->Play();
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_EQ(Mix_VolumeMusic(-1), 64);
  EXPECT_TRUE(a->Player()->Looping());
  b->Play();
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(Mix_VolumeMusic(-1), 128);
  // Stopping or unloading the music that no longer plays leaves the current one alone.
  a->Stop();
  a->Unload();
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_TRUE(Mix_PlayingMusic());
  b->Stop();
  EXPECT_FALSE(Mix_PlayingMusic());
}

TEST_F(SoundTest, StopAllKeepsMusicAmbientAndInterSceneSounds) {
  MAssetManager manager;
  // The role is set before ParseOptions, whose "L" and "X" options add loop and inter-scene flags.
  // The asset comes from the manager and is acquired before Play, and it is expected to be playing
  // straight away.
  auto sound = [&](const char* path, const char* options, void (*role)(MSoundSettings&)) {
    auto* s = static_cast<MSoundAsset*>(manager.Get(kAssetSound, path));
    role(s->Settings());
    s->ParseOptions(options);
    manager.Acquire(s);
    s->Play();
    EXPECT_TRUE(s->IsPlaying()) << path;
    return s;
  };
  MSoundAsset* music = sound("sound/m_a.ogg", "L", [](MSoundSettings& s) { s.isMusic = true; });
  MSoundAsset* ambient = sound("sound/loop.ogg", "L", [](MSoundSettings& s) { s.isAmbient = true; });
  MSoundAsset* inter = sound("sound/long.ogg", "X", [](MSoundSettings&) {});
  MSoundAsset* plain = sound("sound/click.wav", "L", [](MSoundSettings&) {});
  // With false, music, ambient and "X" (inter-scene) sounds keep playing and only the plain
  // looping click stops; with true, every sound stops, including the music stream.
  manager.StopAllSounds(false);
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_TRUE(ambient->IsPlaying());
  EXPECT_TRUE(inter->IsPlaying());
  EXPECT_FALSE(plain->IsPlaying());
  manager.StopAllSounds(true);
  EXPECT_FALSE(music->IsPlaying() || ambient->IsPlaying() || inter->IsPlaying());
  EXPECT_FALSE(Mix_PlayingMusic());
}

// Releasing the last hold through the manager unloads the asset. The test checks that unloading
// halts the mixer channel and clears its owner, not only that it drops the player.
TEST_F(SoundTest, UnloadHaltsAndFreesTheChannel) {
  MAssetManager manager;
  auto* loop = static_cast<MSoundAsset*>(manager.Get(kAssetSound, "sound/loop.ogg", true));
  loop->Settings().loop = true;
  loop->Play();
  int channel = loop->Player()->Channel();
  ASSERT_TRUE(Mix_Playing(channel));
  manager.Release(loop);
  EXPECT_EQ(loop->Player(), nullptr);
  EXPECT_FALSE(Mix_Playing(channel));
  EXPECT_EQ(MSoundChannelOwner(channel), nullptr);
}

// Runs without the fixture, so audio is closed here by hand. SDL counts nested audio
// initialisations, so SDL_QuitSubSystem is repeated until SDL_WasInit reports audio off. An
// unknown driver then makes opening fail.
TEST(SoundDevice, WithoutAudioTheGamePlaysSilently) {
  MSoundCloseAudio();
  while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  const char* saved = getenv("SDL_AUDIODRIVER");
  std::string keep = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TrafficCapture log;
  EXPECT_FALSE(MSoundOpenAudio());
  EXPECT_FALSE(MSoundAudioOpen());
  // Exactly one line: the open failure, logged at level 3. Load, Play and MSoundUpdate on closed
  // audio must not add more.
  ASSERT_EQ(log.lines.size(), 1u);
  // rfind with a start position of 0 returns 0 only when the line begins with the prefix, so this
  // is a prefix test that still allows any SDL error text after it.
  EXPECT_EQ(log.lines[0].rfind("MSoundResource|3|could not initialize! SDL_Error: ", 0), 0u);
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_TEST_DATA));
  MSoundAsset sound("sound/click.wav");
  EXPECT_FALSE(sound.Load());
  sound.Play();
  EXPECT_FALSE(sound.IsPlaying());
  MSoundUpdate();
  EXPECT_EQ(log.lines.size(), 1u);
  // Puts the driver variable back as it was, so later suites open the driver they had before.
  if (keep.empty()) unsetenv("SDL_AUDIODRIVER");
  else setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
}

}  // namespace
