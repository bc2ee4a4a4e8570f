// The sound control on a recording backend: the volume rule, the music state machine in ticks, the
// playing and delayed lists, scene release and hostile arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_sound.h"
#include "core/array.h"
#include "core/names.h"
#include "engine/engine.h"
#include "engine/engine_test_util.h"
#include "engine/sound_control.h"
#include "scene/group.h"

namespace {

// Record of what the recording backend saw for one asset; volume starts at -1 so a test can tell a
// mixer volume that was never set from one set to 0.
struct Track {
  bool playing = false;
  float volume = -1.0f;
  int starts = 0;
  int stops = 0;
  int acquires = 0;
  int releases = 0;
};

// Implements MSoundBackend by keeping one Track per asset in `tracks` and producing no audio;
// every call but IsPlaying creates the entry through operator[], and a test may clear `playing` by
// hand so IsPlaying reports the stream as ended.
class RecordingBackend : public MSoundBackend {
 public:
  void Acquire(MSoundAsset* a) override { ++tracks[a].acquires; }
  void Release(MSoundAsset* a) override { ++tracks[a].releases; }
  void Start(MSoundAsset* a) override {
    Track& t = tracks[a];
    t.playing = true;
    ++t.starts;
  }
  void Stop(MSoundAsset* a) override {
    Track& t = tracks[a];
    t.playing = false;
    ++t.stops;
  }
  // Uses find rather than operator[] because the method is const, so an asset never touched counts
  // as not playing.
  bool IsPlaying(const MSoundAsset* a) const override {
    auto it = tracks.find(a);
    return it != tracks.end() && it->second.playing;
  }
  void SetMixerVolume(MSoundAsset* a, float v) override { tracks[a].volume = v; }
  std::map<const MSoundAsset*, Track> tracks;
};

// Scenes are only compared by address here.
alignas(8) char gSceneA, gSceneB, gZoom, gItem, gGame;
MScene* Scene(char& c) { return reinterpret_cast<MScene*>(&c); }

// Assets and scene sounds are held by unique_ptr in vectors, so the pointers handed to the control
// stay valid for the fixture's life; `control` is declared after `backend`, so members initialize
// in that order and the control gets a backend that already exists.
struct Fixture {
  std::vector<std::unique_ptr<MSoundAsset>> assets;
  std::vector<std::unique_ptr<MSceneSound>> sounds;
  RecordingBackend backend;
  MSoundControl control{&backend};

  // `name` decides the role (m_, amb_, vo_); `options` is the sound list's option text.
  MSceneSound* Make(const char* name, const char* options = "", MScene* scene = Scene(gSceneA)) {
    assets.push_back(std::make_unique<MSoundAsset>(name));
    MSoundAsset* a = assets.back().get();
    // Roles come from the name before the options are parsed, and both are set before the sound is
    // built around the asset.
    a->SetRolesFromName(name);
    a->ParseOptions(options);
    sounds.push_back(std::make_unique<MSceneSound>());
    MSceneSound* s = sounds.back().get();
    s->name = Intern(name);
    s->scene = scene;
    s->asset = a;
    // `self` is the reference value that Sound, Voice and array entries take as their target.
    s->self = MValue::Ref(kTagSound, s);
    return s;
  }
  // operator[] creates an empty Track for an asset the backend never saw, so checks on untouched
  // sounds read the defaults (not playing, 0 starts).
  Track& T(MSceneSound* s) { return backend.tracks[s->asset]; }
  // One Step is one tick; the music trace shows a fade argument of 2 giving 200 ticks, so a time
  // argument of x spans x * 100 ticks.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) control.Step();
  }
};

MValue N(double x) { return MValue::Number(x); }
// A default MValue, passed wherever an argument is left out.
const MValue kNone;

// Each row pairs a sound's name, options, scene and optional volume_type with the level SoundLevel
// must return for a requested volume.
TEST(SoundControl, VolumeRuleTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* name;
    const char* options;
    MScene* scene;
    const char* volumeType;
    float requested;
    float expected;
  };
  // Mix: global 1 / 0.8 / 0.5 / 0.25, options 0.5 each, tuning 1 except sound 0.5, transition at 0.5,
  // zoom scene half open; background_volume 0.5.
  const Case cases[] = {
      {"plain sound", "click", "", Scene(gSceneA), nullptr, 1.0f, 0.5f * 0.5f * 0.5f * 0.5f},
      {"configured volume", "click", "0.5", Scene(gSceneA), nullptr, 1.0f, 0.5f * 0.5f * 0.5f * 0.5f * 0.5f},
      {"ambient category", "amb_wind", "", Scene(gSceneA), nullptr, 1.0f, 0.8f * 0.5f * 0.5f},
      {"voice category", "vo_hello", "", Scene(gSceneA), nullptr, 1.0f, 0.25f * 0.5f * 0.5f},
      {"volume_type voice", "click", "", Scene(gSceneA), "voice", 1.0f, 0.25f * 0.5f * 0.5f},
      {"volume_type music", "click", "", Scene(gSceneA), "music", 1.0f, 1.0f * 0.5f * 0.5f},
      {"inter-scene: no fade", "chime", "X", Scene(gSceneA), nullptr, 1.0f, 0.5f * 0.5f * 0.5f},
      {"loop of the zoom scene", "drip", "L", Scene(gZoom), nullptr, 1.0f, 0.5f * 0.5f * 0.5f * 0.5f * 0.5f},
      {"loop under the zoom scene", "drip", "L", Scene(gSceneA), nullptr, 1.0f,
       0.5f * 0.5f * 0.5f * 0.5f * (1.0f - 0.5f * 0.5f)},
      {"loop of the game scene", "drip", "L", Scene(gGame), nullptr, 1.0f, 0.5f * 0.5f * 0.5f * 0.5f},
      {"looping inter-scene: no dimming", "drip", "LX", Scene(gSceneA), nullptr, 1.0f, 0.5f * 0.5f * 0.5f},
      {"negative request", "click", "", Scene(gSceneA), nullptr, -2.0f, 0.0f},
      {"negative configured volume", "click", "-1", Scene(gSceneA), nullptr, 1.0f, 0.0f},
  };
  // A fresh fixture per row, so the mix and the backend start from defaults every time.
  for (const Case& c : cases) {
    Fixture f;
    MSoundMix& mix = f.control.Mix();
    const float global[] = {1.0f, 0.8f, 0.5f, 0.25f};
    // Rows read back which global entry applies: the volume_type music row gives 1, ambient 0.8,
    // voice 0.25.
    for (int i = 0; i < kSoundCategories; ++i) {
      mix.global[i] = global[i];
      mix.option[i] = 0.5f;
    }
    mix.tuning[kSoundEffect] = 0.5f;
    mix.transitionFade = 0.5f;
    mix.zoomScene = Scene(gZoom);
    mix.zoomFraction = 0.5f;
    mix.gameScene = Scene(gGame);
    // Worked row: the loop under the zoom scene gets the plain sound's four factors of 0.5 times 1
    // - 0.5 * 0.5 = 0.75, that is 0.0625 * 0.75 = 0.046875.
    MSceneSound* s = f.Make(c.name, c.options, c.scene);
    // A leading '-' also writes cfgVolume = -1 straight into the asset's settings, so the negative
    // configured row does not rest on ParseOptions accepting a negative number.
    if (c.options[0] == '-') s->asset->Settings().cfgVolume = -1.0f;
    // The volume_type variable on the scene sound picks the category for a click; the voice row
    // expects the same level as a vo_ sound.
    if (c.volumeType) s->variables.Set(Intern("volume_type"), MValue::Text(Intern(c.volumeType)));
    // `what` is streamed into the failure message to name the failing row.
    EXPECT_NEAR(f.control.SoundLevel(s, c.requested), c.expected, 1e-6) << c.what;
  }
  // Nothing reaches the mixer above 1, and non-numbers and infinities count as 0.
  Fixture f;
  MSceneSound* s = f.Make("click");
  // With options at 1 and tuning at 50 the product is 50, and the expectation shows it is clamped
  // to 1.
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  f.control.Mix().tuning[kSoundEffect] = 50.0f;
  EXPECT_FLOAT_EQ(f.control.SoundLevel(s, 1.0f), 1.0f);
  f.control.Mix().global[kSoundEffect] = float(inf);
  EXPECT_FLOAT_EQ(f.control.SoundLevel(s, 1.0f), 0.0f);
  f.control.Mix().global[kSoundEffect] = std::nanf("");
  EXPECT_FLOAT_EQ(f.control.SoundLevel(s, 1.0f), 0.0f);
}

// An ambient registered through Ambient ignores the transition fade while ambientKept is set; a
// loop outside the item scene is dimmed by backgroundVolume.
TEST(SoundControl, ItemSlotAndAmbientSparedByTransition) {
  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* wind = f.Make("amb_wind", "", Scene(gGame));
  MSceneSound* drip = f.Make("drip", "L", Scene(gSceneA));
  f.control.Ambient(wind);
  f.control.Mix().transitionFade = 0.25f;
  f.control.Mix().itemScene = Scene(gItem);
  // With itemFraction 1 and the drip outside gItem, the drip gets transition 0.25 times
  // backgroundVolume 0.5 = 0.125, while the wind stays at 1.
  f.control.Mix().itemFraction = 1.0f;
  f.control.Mix().backgroundVolume = 0.5f;
  // The running transition keeps the ambient: only the other sounds follow its fade.
  f.control.Mix().ambientKept = true;
  EXPECT_FLOAT_EQ(f.control.SoundLevel(wind, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(f.control.SoundLevel(drip, 1.0f), 0.25f * 0.5f);
  f.control.Mix().ambientKept = false;
  EXPECT_FLOAT_EQ(f.control.SoundLevel(wind, 1.0f), 0.25f);
}

// `music` with a fade over a playing music: fade-out, then the new one starts at 0.001 and fades in.
TEST(SoundControl, MusicCrossFadeTrace) {
  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* a = f.Make("m_a", "L");
  MSceneSound* b = f.Make("m_b", "L");
  // With no fade argument the music goes straight to full level after one tick and its asset is
  // acquired once.
  f.control.Music(a, kNone);
  f.Ticks(1);
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicPlaying);
  EXPECT_EQ(f.control.CurrentMusic(), a);
  EXPECT_FLOAT_EQ(f.T(a).volume, 1.0f);  // no fade: at once to music_volume 1
  EXPECT_EQ(f.T(a).acquires, 1);

  // A fade of 2 gives 200 ticks, and a playing music goes into fade-out before the next one
  // starts.
  f.control.Music(b, N(2));
  EXPECT_EQ(f.control.MusicFadeLength(), 200);
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicFadingOut);
  f.Ticks(100);
  // Half the 200 ticks brings the old music from 1 to 0.5, and it still plays.
  EXPECT_NEAR(f.T(a).volume, 0.5f, 1e-3);
  EXPECT_TRUE(f.T(a).playing);
  int more = 0;  // the fade reaches 0.01 after 198 or 199 ticks (float steps of 1/200)
  // The loop is bounded at 200 ticks so a switch that never happens fails the checks instead of
  // hanging the test.
  while (f.control.CurrentMusic() != b && more < 200) {
    f.Ticks(1);
    ++more;
  }
  // 100 ticks already run plus 98 or 99 more is the 198 or 199 of the comment above; then the old
  // music is stopped and released, and the new one has started once.
  EXPECT_GE(more, 98);
  EXPECT_LE(more, 99);
  EXPECT_FALSE(f.T(a).playing);
  EXPECT_EQ(f.T(a).releases, 1);
  EXPECT_EQ(f.T(b).starts, 1);
  // Started at 0 and faded in by 1/200 a tick.
  EXPECT_NEAR(f.T(b).volume, 1.0f / 200, 1e-5);
  // 1/200 after the first tick plus 199 more steps of 1/200 reaches 1.
  f.Ticks(199);
  EXPECT_NEAR(f.T(b).volume, 1.0f, 1e-4);

  // A play scene's music_volume caps the fade-in.
  f.control.Mix().playMusicVolume = 0.4f;
  f.Ticks(200);
  EXPECT_NEAR(f.T(b).volume, 0.4f, 1e-4);
}

TEST(SoundControl, SameMusicDuringFadeOutTurnsBack) {
  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* a = f.Make("m_a", "L");
  MSceneSound* b = f.Make("m_b", "L");
  f.control.Music(a, kNone);
  f.Ticks(1);
  // A fade of 1 is 100 ticks, so 40 ticks of fade-out leave MusicFade at 1 - 40/100 = 0.6.
  f.control.Music(b, N(1));
  f.Ticks(40);
  EXPECT_NEAR(f.control.MusicFade(), 0.6f, 1e-4);
  // Asking again for the music that is fading out turns the fade back: the state returns to
  // playing, the queued music is cleared and 40 ticks raise the fade from 0.6 to 1 at the same
  // rate.
  f.control.Music(a, N(1));
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicPlaying);
  EXPECT_EQ(f.control.NextMusic(), nullptr);
  f.Ticks(40);
  EXPECT_NEAR(f.control.MusicFade(), 1.0f, 1e-4);
  EXPECT_EQ(f.T(a).starts, 1);  // never restarted
  EXPECT_EQ(f.T(b).starts, 0);
}

TEST(SoundControl, MusicToNoneAndMusicThatEnds) {
  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* a = f.Make("m_a", "L");
  f.control.Music(a, kNone);
  f.Ticks(1);
  // A null music with a fade of 0.5 fades out over 50 ticks: still fading after 49, idle after the
  // 50th, with nothing current and the old asset stopped.
  f.control.Music(nullptr, N(0.5));
  f.Ticks(49);
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicFadingOut);
  f.Ticks(1);
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicIdle);
  EXPECT_EQ(f.control.CurrentMusic(), nullptr);
  EXPECT_FALSE(f.T(a).playing);

  // A sound that is not a music counts as none; a music played once ends with is_played.
  MSceneSound* once = f.Make("m_once");
  // "click" has no m_ prefix, so Music treats it as no music and queues nothing.
  f.control.Music(f.Make("click"), kNone);
  EXPECT_EQ(f.control.NextMusic(), nullptr);
  f.control.Music(once, kNone);
  f.Ticks(1);
  f.T(once).playing = false;  // the stream reached its end
  // m_once was made without L, so once the backend stops reporting it as playing the next tick
  // ends it: idle state, is_played set to 1 on the sound's variables and one release.
  f.Ticks(1);
  EXPECT_EQ(f.control.MusicState(), MSoundControl::kMusicIdle);
  EXPECT_EQ(once->variables.Get(Intern("is_played")).number, 1.0);
  EXPECT_EQ(f.T(once).releases, 1);
}

TEST(SoundControl, ArrayPlaysEntriesInTurn) {
  Fixture f;
  // An array target plays its entries one per call, wrapping after the last: three entries give
  // the order 0, 1, 2, 0, 1.
  MArray array(Intern("steps[]"), nullptr, 0);
  MSceneSound* s[3] = {f.Make("step_1"), f.Make("step_2"), f.Make("step_3")};
  for (MSceneSound* x : s) array.Append(x->self);
  const MValue target = MValue::Ref(kTagArray, &array);
  const int expected[] = {0, 1, 2, 0, 1};
  for (int i : expected) {
    const int before = f.T(s[i]).starts;
    f.control.Sound(target, kNone, kNone, kNone, kNone);
    EXPECT_EQ(f.T(s[i]).starts, before + 1);
  }
}

TEST(SoundControl, LoopFadesOutOver100TicksThenStops) {
  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* rain = f.Make("rain", "L");
  // With every argument left out a loop starts at once at full level and joins the playing list.
  f.control.Sound(rain->self, kNone, kNone, kNone, kNone);
  EXPECT_TRUE(f.control.IsInPlayingList(rain));
  EXPECT_FLOAT_EQ(f.T(rain).volume, 1.0f);
  // Volume 0 with a fade of 1 fades out over 100 ticks: 0.5 after 50, then stopped and out of the
  // playing list after 100.
  f.control.Sound(rain->self, N(0), N(0), N(1), kNone);
  f.Ticks(50);
  EXPECT_NEAR(f.T(rain).volume, 0.5f, 1e-4);
  EXPECT_TRUE(f.T(rain).playing);
  f.Ticks(50);
  EXPECT_FALSE(f.T(rain).playing);
  EXPECT_FALSE(f.control.IsInPlayingList(rain));

  // A fade-in from 0, and a volume above 1 is taken as 1.
  f.control.Sound(rain->self, N(7), kNone, N(0.1), kNone);
  EXPECT_FLOAT_EQ(f.T(rain).volume, 0.0f);
  f.Ticks(10);
  EXPECT_NEAR(f.T(rain).volume, 1.0f, 1e-5);
  // Stopping without a fade is at once.
  f.control.Sound(rain->self, N(0), kNone, kNone, kNone);
  EXPECT_FALSE(f.T(rain).playing);
  EXPECT_EQ(f.control.PlayingCount(), 0);
}

TEST(SoundControl, DelayedSoundAndSceneRelease) {
  Fixture f;
  MSceneSound* click = f.Make("click", "", Scene(gSceneA));
  MSceneSound* other = f.Make("knock", "", Scene(gSceneB));
  // The second argument is a delay: 0.5 is 50 ticks, so nothing starts after 49 ticks and both
  // sounds start on the 50th, leaving the delayed list empty.
  f.control.Sound(click->self, N(1), N(0.5), kNone, kNone);
  f.control.Sound(other->self, N(1), N(0.5), kNone, kNone);
  f.Ticks(49);
  EXPECT_EQ(f.T(click).starts, 0);
  f.Ticks(1);
  EXPECT_EQ(f.T(click).starts, 1);
  EXPECT_EQ(f.T(other).starts, 1);
  EXPECT_EQ(f.control.DelayedCount(), 0);

  f.control.Sound(click->self, N(1), N(0.5), kNone, kNone);
  f.control.Sound(other->self, N(1), N(0.5), kNone, kNone);
  // Dropping scene A's delayed sounds removes only the click; the knock of scene B still fires,
  // which makes its start count 2.
  f.control.DropDelayedSounds(Scene(gSceneA));
  f.Ticks(60);
  EXPECT_EQ(f.T(click).starts, 1);
  EXPECT_EQ(f.T(other).starts, 2);

  // A scene's playing loops and voice stop when it is released.
  MSceneSound* hum = f.Make("hum", "L", Scene(gSceneA));
  MSceneSound* line = f.Make("vo_line", "", Scene(gSceneA));
  f.control.Sound(hum->self, kNone, kNone, kNone, kNone);
  f.control.Voice(line->self, kNone, kNone, kNone);
  EXPECT_EQ(f.control.CurrentVoice(), line);
  // Releasing scene A stops its loop and its voice, clears the current voice and empties the
  // playing list.
  f.control.StopSceneSounds(Scene(gSceneA));
  EXPECT_FALSE(f.T(hum).playing);
  EXPECT_FALSE(f.T(line).playing);
  EXPECT_EQ(f.control.CurrentVoice(), nullptr);
  EXPECT_EQ(f.control.PlayingCount(), 0);
}

TEST(SoundControl, VoiceReplacesVoiceAndSwitchKeepsAmbient) {
  Fixture f;
  MSceneSound* v1 = f.Make("vo_one");
  MSceneSound* v2 = f.Make("vo_two");
  f.control.Voice(v1->self, kNone, kNone, kNone);
  // A second voice stops the first, so at most one voice plays.
  f.control.Voice(v2->self, kNone, kNone, kNone);
  EXPECT_FALSE(f.T(v1).playing);
  EXPECT_TRUE(f.T(v2).playing);
  EXPECT_EQ(f.control.CurrentVoice(), v2);

  MSceneSound* wind = f.Make("amb_wind", "L", Scene(gGame));
  MSceneSound* chime = f.Make("chime", "LX");
  MSceneSound* drip = f.Make("drip", "L");
  f.control.Ambient(wind);
  f.control.Sound(chime->self, kNone, kNone, kNone, kNone);
  f.control.Sound(drip->self, kNone, kNone, kNone, kNone);
  // A switch that keeps the ambient stops plain loops but leaves the ambient and the X
  // (inter-scene) loop; the switch with true also stops the ambient, but the X loop still plays.
  f.control.StopForSwitch(false);
  EXPECT_TRUE(f.T(wind).playing);
  EXPECT_TRUE(f.T(chime).playing);
  EXPECT_FALSE(f.T(drip).playing);
  f.control.StopForSwitch(true);
  EXPECT_FALSE(f.T(wind).playing);
  EXPECT_TRUE(f.T(chime).playing);

  // Another ambient replaces the first: stopped, released and out of the list.
  MSceneSound* rain = f.Make("amb_rain", "L", Scene(gGame));
  f.control.Ambient(wind);
  // Setting another ambient stops and releases the one before and takes it out of the playing
  // list; the count of 2 includes the release from the earlier switch.
  f.control.Ambient(rain);
  EXPECT_EQ(f.T(wind).releases, 2);
  EXPECT_FALSE(f.control.IsInPlayingList(wind));
  EXPECT_TRUE(f.control.IsInPlayingList(rain));
}

TEST(SoundControl, HostileArgumentsCountAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  // Negative, infinite, NaN and text arguments all give 0 ticks; 0.005 gives 1 tick although 0.005
  // * 100 is only 0.5; 1e300 is capped at 10000000 ticks.
  EXPECT_EQ(MSoundTicks(N(-3)), 0);
  EXPECT_EQ(MSoundTicks(N(inf)), 0);
  EXPECT_EQ(MSoundTicks(N(std::nan(""))), 0);
  EXPECT_EQ(MSoundTicks(MValue::Text(Intern("2"))), 0);
  EXPECT_EQ(MSoundTicks(N(0.005)), 1);
  EXPECT_EQ(MSoundTicks(N(1e300)), 10000000);
  // An absent number gives the default passed in; a negative one gives 0.
  EXPECT_EQ(MSoundNumber(kNone, 1.0), 1.0);
  EXPECT_EQ(MSoundNumber(N(-1), 1.0), 0.0);

  Fixture f;
  for (int i = 0; i < kSoundCategories; ++i) f.control.Mix().option[i] = 1.0f;
  MSceneSound* click = f.Make("click");
  // An infinite volume is no volume: nothing plays; a negative delay plays at once.
  f.control.Sound(click->self, N(inf), kNone, kNone, kNone);
  EXPECT_EQ(f.T(click).starts, 0);
  f.control.Sound(click->self, N(1), N(-5), kNone, kNone);
  EXPECT_EQ(f.T(click).starts, 1);
  EXPECT_EQ(f.control.DelayedCount(), 0);
  // A music fade that is not a number fades at once.
  MSceneSound* m = f.Make("m_a", "L");
  // A NaN fade counts as no fade, so one tick brings the music to full level.
  f.control.Music(m, N(std::nan("")));
  f.Ticks(1);
  EXPECT_FLOAT_EQ(f.T(m).volume, 1.0f);
}

}  // namespace

// The built-ins on a running engine: a scene's script starts its music and a delayed click; leaving the
// scene drops the click, and a scene without music of its own lets the music play on.
namespace {

// The startup script asks for m_theme with a fade of 1 and a click with volume 1 and a delay of 5,
// so the fade length is 100 ticks and one sound waits in the delayed list.
TEST(SoundEngine, BuiltinsReachTheControlAndReleaseDropsDelayedSounds) {
  EngineTestGame game;
  game.Write("data/game.cfg", "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n");
  game.Write("data/scenes.cfg", "data/startup\ndata/hall\n");
  game.Scene("startup");
  game.Scene("hall");
  game.Write("data/startup/_sounds/_sounds.cfg", "m_theme=1L\nclick=1\n");
  game.Write("data/startup/_sounds/m_theme.ogg", "not decoded here");
  game.Write("data/startup/_sounds/click.ogg", "not decoded here");
  game.Write("data/startup/_startup.script", "on !opened {\n  music *m_theme 1\n  sound *click 1 5\n}\n");
  game.Write("data/_interface/game.script", "fun go_hall {\n  goto +hall\n}\n");
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MSoundControl& sound = d.engine->Sound();
  // Frames run until the music is current, capped at 300 so a music that never starts fails the
  // assertion below.
  for (int i = 0; i < 300 && !sound.CurrentMusic(); ++i) d.Frame();
  ASSERT_NE(sound.CurrentMusic(), nullptr);
  EXPECT_STREQ(sound.CurrentMusic()->name->Text(), "m_theme");
  EXPECT_EQ(sound.MusicState(), MSoundControl::kMusicPlaying);
  EXPECT_EQ(sound.MusicFadeLength(), 100);
  ASSERT_EQ(sound.DelayedCount(), 1);

  d.Call("go_hall");
  // Frames run until the play scene is hall or null, capped at 300.
  for (int i = 0; i < 300 && d.engine->PlayScene() && std::string(d.engine->PlayScene()->name->Text()) != "hall"; ++i) d.Frame();
  ASSERT_STREQ(d.engine->PlayScene()->name->Text(), "hall");
  // Leaving startup released it, which dropped the click still waiting; hall names no music, so
  // m_theme keeps playing.
  EXPECT_EQ(sound.DelayedCount(), 0);
  ASSERT_NE(sound.CurrentMusic(), nullptr);
  EXPECT_EQ(sound.MusicState(), MSoundControl::kMusicPlaying);
}

}  // namespace
