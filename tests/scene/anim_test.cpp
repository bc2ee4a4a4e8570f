// Element effects: track evaluation over every channel kind, the element clock of `animate`, fades and
// blends in ticks with what they report, paused scenes, and records released with their element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scene/anim_effects.h"
#include "scene/element_ops.h"
#include "scene/properties.h"
#include "scene/scene_file.h"
#include "scene_test_util.h"

namespace {

// Not-a-number and infinite values feed the evaluator with times and keys that must never give a
// non-finite result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Reads the scene text into the scene and returns the last element in the scene's list, so the
// text has to add at least one element.
MElement* AddLines(MScene* scene, const std::string& lines) {
  MReadSceneLines(scene, lines.c_str(), lines.size());
  return scene->elements[scene->elements.Count() - 1];
}

// What the effects reported, as "REASON element".
struct Reports {
  std::vector<std::string> lines;
  // The hook lambda captures nothing, so it can be stored as a plain function, and it reaches this
  // Reports through the user pointer. The name table is indexed by the reason, so its order has to
  // follow the MEffectReport values.
  void Install(MSceneWorld& world) {
    world.Hooks().user = this;
    world.Hooks().reportEffect = [](MElement* e, MEffectReport reason, void*, void* user) {
      static const char* const names[] = {"ANIMATE", "ANIMATING", "FADE", "FADING", "BLEND", "BLENDING"};
      static_cast<Reports*>(user)->lines.push_back(std::string(names[reason]) + " " + e->name->Text());
    };
  }
  // Counts exact matches only, so "FADE lamp" does not count "FADING lamp".
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
};

// The 200x100 screen puts the centre at x = 100, which is the "+100" seen in the X expectations of
// elements without a parent.
struct EffectWorld : TestWorld {
  Reports reports;
  MScene* scene;
  EffectWorld() {
    world.Settings().screenWidth = 200;
    world.Settings().screenHeight = 100;
    reports.Install(world);
    scene = EmptyScene();
  }
  // One scene update of the effects: advance, report changed elements, apply fades.
  void Update(bool running = true) {
    scene->running = running ? 1 : 0;
    MAdvanceEffects(scene);
    for (MElement* e : scene->elements) {
      if (e && e->dirty && running) MReportEffects(e);
    }
    for (MElement* e : scene->elements) {
      if (e) MLocalValueAlpha(e);
    }
    MApplyFades(scene);
    for (MElement* e : scene->elements) {
      if (e) e->dirty = 0;
    }
  }
  // Combines the script alpha with the animated alpha channel into the 1024-based fixed value, or
  // 0 for a hidden element. A fade stopped at 0.7 gives MFixed16(0.7, 1024).
  static void MLocalValueAlpha(MElement* e) {
    float alpha = e->ScriptAlpha() * e->channels[kChannelAlpha];
    e->effectiveAlpha = e->Visible() ? MFixed16(alpha, 1024.0) : 0;
  }
};

// ---- track evaluation

struct TrackCase {
  const char* what;
  int channel;
  std::vector<MAnimKey> keys;
  float t;
  float expected;
};

// Worked rows on `line`: at 1.5 s the value is 10 + (20 − 10) × 0.5 = 15. Past the last key the
// time wraps by 4 s, so 5.5 s evaluates as 1.5 s, and 403 s as 3 s, which is halfway from 20 to 0,
// so 10. A jump of alpha from 0 to 1 within 0.05 s switches at the key, while a 0.5 step or a 1 s
// span blends.
TEST(AnimTrack, EvaluationTable) {
  const std::vector<MAnimKey> line = {{1.0f, 10.0f}, {2.0f, 20.0f}, {4.0f, 0.0f}};
  const TrackCase cases[] = {
      {"no keys", kChannelX, {}, 1.0f, 0.0f},
      {"single key", kChannelX, {{3.0f, 7.0f}}, 0.0f, 7.0f},
      {"before the first key", kChannelX, line, 0.5f, 10.0f},
      {"on the first key", kChannelX, line, 1.0f, 10.0f},
      {"between keys", kChannelX, line, 1.5f, 15.0f},
      {"on a middle key", kChannelX, line, 2.0f, 20.0f},
      {"on the last key", kChannelX, line, 4.0f, 0.0f},
      {"after the last key loops with its time", kChannelX, line, 5.5f, 15.0f},
      {"many loops later", kChannelX, line, 403.0f, 10.0f},
      {"negative time before the keys", kChannelX, line, -3.0f, 10.0f},
      {"last key at 0 holds its value", kChannelX, {{-1.0f, 4.0f}, {0.0f, 8.0f}}, 2.0f, 8.0f},
      {"two keys at one time step", kChannelX, {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 5.0f}, {2.0f, 5.0f}}, 1.0f, 5.0f},
      {"alpha keys 0.05 s apart switch", kChannelAlpha, {{0.0f, 0.0f}, {0.05f, 1.0f}}, 0.04f, 0.0f},
      {"alpha keys 0.05 s apart switch at the key", kChannelAlpha, {{0.0f, 0.0f}, {0.05f, 1.0f}, {1.0f, 1.0f}}, 0.05f, 1.0f},
      {"alpha keys far apart blend", kChannelAlpha, {{0.0f, 0.0f}, {1.0f, 1.0f}}, 0.25f, 0.25f},
      {"small alpha change blends", kChannelAlpha, {{0.0f, 0.0f}, {0.05f, 0.5f}}, 0.025f, 0.25f},
      {"angle 350 to 10 turns the short way", kChannelAngle, {{0.0f, 350.0f}, {1.0f, 10.0f}}, 0.5f, 360.0f},
      {"angle 10 to 350 turns back", kChannelAngle, {{0.0f, 10.0f}, {1.0f, 350.0f}}, 0.5f, 360.0f},
      {"angle over many turns", kChannelAngle, {{0.0f, 0.0f}, {1.0f, 1000.0f}}, 0.5f, 1040.0f},
      {"scale channel is linear", kChannelScaleX, {{0.0f, 1.0f}, {2.0f, 2.0f}}, 1.0f, 1.5f},
      {"colour channel is linear", kChannelRed, {{0.0f, 0.0f}, {1.0f, 1.0f}}, 0.75f, 0.75f},
      {"non-number time stays on the first key", kChannelX, line, kNaN, 10.0f},
      {"infinite time stays on the first key", kChannelY, line, kInf, 10.0f},
  };
  // The track points into the row's own vector and only borrows it. An empty row gives a null key
  // pointer with a count of 0.
  for (const TrackCase& c : cases) {
    MAnimTrack track;
    track.keys = c.keys.empty() ? nullptr : const_cast<MAnimKey*>(c.keys.data());
    track.count = static_cast<uint32_t>(c.keys.size());
    const float got = MEvaluateTrack(track, c.channel, c.t);
    // Each result must be finite before it is compared within 0.001.
    EXPECT_TRUE(std::isfinite(got)) << c.what;
    EXPECT_NEAR(got, c.expected, 1e-3) << c.what;
  }
}

// Blending between −∞ and +∞ can give ∞ − ∞; the evaluator must not turn that into a non-number at
// any of these times.
TEST(AnimTrack, InfiniteKeyValuesNeverGiveANonNumber) {
  const MAnimKey keys[] = {{0.0f, -kInf}, {1.0f, kInf}};
  MAnimTrack track{const_cast<MAnimKey*>(keys), 2};
  for (float t : {0.0f, 0.25f, 0.75f, 1.0f}) EXPECT_FALSE(std::isnan(MEvaluateTrack(track, kChannelX, t))) << t;
}

// The cursor only saves the search: along forward, backward and jumping times, over keys of equal
// times and a loop, the result is the one of a fresh search.
TEST(AnimTrack, CursorGivesTheSameValuesAsASearch) {
  // The keys include two at 1.0 s and a step from 350 to 5 that the angle channel turns across
  // 360, the cases where a stale cursor would most likely differ.
  const MAnimKey keys[] = {{0.0f, 0.0f}, {0.5f, 40.0f}, {1.0f, 10.0f}, {1.0f, 90.0f}, {1.5f, 30.0f},
                           {2.25f, 350.0f}, {2.3f, 5.0f}, {3.0f, 60.0f}};
  const MAnimTrack track{const_cast<MAnimKey*>(keys), 8};
  std::vector<float> times;
  // Times run from −0.2 s to 7 s in steps of 0.01, past the 3 s loop twice, then come back down in
  // steps of 0.03.
  for (int i = -20; i <= 700; ++i) times.push_back(static_cast<float>(i) * 0.01f);  // forward, looping
  for (int i = 700; i >= -20; i -= 3) times.push_back(static_cast<float>(i) * 0.01f);  // backward
  for (float t : {2.9f, 0.1f, 2.26f, 1.0f, 6.0f, 1.0f, kNaN, 0.7f}) times.push_back(t);  // jumps
  for (int channel : {kChannelX, kChannelAngle, kChannelAlpha}) {
    // A fresh cursor for each channel, so one channel's position cannot help another.
    uint16_t cursor = 0;
    for (float t : times) {
      const float searched = MEvaluateTrack(track, channel, t);
      // EXPECT_EQ and not a tolerance: the cursor has to give exactly the value a full search
      // gives.
      EXPECT_EQ(MEvaluateTrackFrom(track, channel, t, &cursor), searched) << "channel " << channel << " at " << t;
    }
  }
}

// A scene file's keys out of time order are sorted when the track closes (equal times keep their order).
TEST(AnimTrack, KeysAreSortedByTime) {
  TestWorld t;
  MScene* scene = t.world.CreateScene("data/keys", nullptr, "keys", false);
  // In the scene text "X 4" opens an X track of four keys, and each K gives a time in hundredths
  // of a second and a value, so "K 200 20" is 20 at 2 s; "." ends the element.
  MElement* e = AddLines(scene, "O e\nX 4\nK 200 20\nK 0 0\nK 100 10\nK 100 11\n.\n");
  ASSERT_TRUE(e && e->visual && e->visual->Track(kChannelX));
  const MAnimTrack& track = *e->visual->Track(kChannelX);
  ASSERT_EQ(track.count, 4u);
  // Two keys at 1 s keep the order they had in the file, 10 before 11.
  const float times[] = {0.0f, 1.0f, 1.0f, 2.0f}, values[] = {0.0f, 10.0f, 11.0f, 20.0f};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(track.keys[i].time, times[i]) << i;
    EXPECT_FLOAT_EQ(track.keys[i].value, values[i]) << i;
  }
}

// ---- animation

TEST(Animation, BackwardPlayFromTwoToFiveSecondsEvaluatesNegativeTimes) {
  EffectWorld w;
  // x keys: -5 s → 100, -2 s → 40 (x is relative to the screen centre for an element without parent).
  MElement* e = AddLines(w.scene, "O mover\nX 2\nK -500 100\nK -200 40\n.\n");
  // The animation runs from −2 s back to −5 s in hundredths, at speed 1. A false in the first flag
  // argument makes it report ANIMATE at once and ANIMATING on later ticks.
  MAnimateElement(e, -200.0f, -500.0f, 1.0f, false, nullptr, false);
  ASSERT_NE(e->anim, nullptr);
  EXPECT_EQ(e->anim->start, -200);
  EXPECT_EQ(e->anim->end, -500);
  EXPECT_EQ(w.reports.Count("ANIMATE mover"), 1);
  // Each Update moves the time one hundredth, so 100 ticks reach −300.
  for (int i = 0; i < 100; ++i) w.Update();
  EXPECT_FLOAT_EQ(e->time, -300.0f);
  EXPECT_NEAR(e->channels[kChannelX], 100.0f + 60.0f, 1e-3);  // -3 s: 40 + 60 × (1 / 3) → 60, plus 100
  EXPECT_EQ(w.reports.Count("ANIMATING mover"), 100);
  // 250 more ticks would pass −550, but the animation stops at its end of −500, where x is 100 +
  // 100 = 200, and its record is given back.
  for (int i = 0; i < 250; ++i) w.Update();
  EXPECT_EQ(e->anim, nullptr);  // finished at -500
  EXPECT_FLOAT_EQ(e->time, -500.0f);
  EXPECT_NEAR(e->channels[kChannelX], 200.0f, 1e-3);
  EXPECT_EQ(w.scene->animating.Count(), 0u);
  EXPECT_EQ(w.world.AnimRecordCount(), 0u);
}

TEST(Animation, LoopingFromZeroRunsForeverUnreported) {
  EffectWorld w;
  // "A" is the angle track. The loop time of 3 s is the last key, 300 hundredths.
  MElement* e = AddLines(w.scene, "O spinner\nA 2\nK 0 0\nK 300 90\n.\n");
  ASSERT_FLOAT_EQ(e->visual->loopTime, 3.0f);
  // Equal start and end make the animation loop with no end.
  MAnimateElement(e, 0.0f, 0.0f, 1.0f, false, nullptr, false);
  for (int i = 0; i < 450; ++i) w.Update();
  ASSERT_NE(e->anim, nullptr);
  EXPECT_NEAR(e->channels[kChannelAngle], 45.0f, 1e-2);  // 4.5 s wraps to 1.5 s
  EXPECT_EQ(w.reports.Count("ANIMATING spinner"), 0);  // the time is not negative
  EXPECT_EQ(w.reports.Count("ANIMATE spinner"), 0);
}

// Speed 0 leaves the time at −400 through 10 ticks. A non-number speed is stored as 0. Speed 2
// then runs 100 ticks × 2 = 200 hundredths, to −2 s, halfway from 0 to 40, so x = 100 + 20.
TEST(Animation, SpeedZeroHoldsAndSpeedNotANumberIsZero) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O held\nX 2\nK -400 0\nK 0 40\n.\n");
  MAnimateElement(e, -400.0f, 0.0f, 0.0f, true, nullptr, false);
  for (int i = 0; i < 10; ++i) w.Update();
  EXPECT_FLOAT_EQ(e->time, -400.0f);
  MAnimateElement(e, -400.0f, 0.0f, kNaN, true, nullptr, false);
  EXPECT_EQ(e->anim->speed, 0.0f);
  MAnimateElement(e, -400.0f, 0.0f, 2.0f, true, nullptr, false);
  for (int i = 0; i < 100; ++i) w.Update();
  EXPECT_FLOAT_EQ(e->time, -200.0f);
  EXPECT_NEAR(e->channels[kChannelX], 100.0f + 20.0f, 1e-3);
  EXPECT_TRUE(w.reports.lines.empty());  // _fx animations report nothing
}

TEST(Animation, ScriptOwnedChannelsAreLeftAlone) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O puppet\nX 2\nK -100 0\nK 0 10\nA 2\nK -100 0\nK 0 10\n.\n");
  // kElementScriptXY marks X and Y as set by the script, so the animation skips them while still
  // driving the angle: 50 ticks from −100 reach −50, which gives 5 degrees.
  e->flags |= kElementScriptXY;
  e->channels[kChannelX] = 7.0f;
  MAnimateElement(e, -100.0f, 0.0f, 1.0f, true, nullptr, false);
  for (int i = 0; i < 50; ++i) w.Update();
  EXPECT_FLOAT_EQ(e->channels[kChannelX], 7.0f);
  EXPECT_NEAR(e->channels[kChannelAngle], 5.0f, 1e-3);
}

// ---- fades and blends

TEST(Fade, FadeOutStoppedByFadeInContinuesAtSeventyPercent) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O lamp\n.\n");
  // A fade out over 100 ticks, reported; after 30 ticks the alpha is 0.7 of 1024.
  MFadeElement(e, kEffectFade, 0, 100, false, nullptr);
  EXPECT_EQ(w.reports.Count("FADE lamp"), 1);
  for (int i = 0; i < 30; ++i) w.Update();
  EXPECT_EQ(e->effectiveAlpha, MFixed16(0.7, 1024.0));
  // The fade in takes over from the progress of the fade out, so the alpha goes on from 0.7 and
  // one tick later reaches 0.71.
  MFadeElement(e, kEffectFade, 1, 100, false, nullptr);
  EXPECT_EQ(e->fade->progress, 70);
  w.Update();
  EXPECT_EQ(e->effectiveAlpha, MFixed16(0.71, 1024.0));
  // 70 + 1 + 29 reaches 100, so the fade record is gone and the element is opaque and visible.
  for (int i = 0; i < 29; ++i) w.Update();
  EXPECT_EQ(e->fade, nullptr);
  EXPECT_EQ(e->effectiveAlpha, 1024);
  EXPECT_TRUE(e->Visible());
  // Every tick of both fades reported FADING, none after the end.
  EXPECT_EQ(w.reports.Count("FADING lamp"), 30 + 29);
  EXPECT_EQ(w.scene->fading.Count(), 0u);
}

TEST(Fade, RescalesToANewDuration) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O lamp\n.\n");
  // A true last-but-one argument keeps the fade silent. After 40 of 100 ticks the fade is 40
  // percent done.
  MFadeElement(e, kEffectFade, 0, 100, true, nullptr);
  for (int i = 0; i < 40; ++i) w.Update();
  // Rescaling keeps the fraction: 40 percent of 50 ticks is 20.
  MFadeElement(e, kEffectFade, 0, 50, true, nullptr);  // same direction, half the length
  EXPECT_EQ(e->fade->progress, 20);
  MFadeElement(e, kEffectFade, 1, 10, true, nullptr);  // turned: 10 - 10 × 20 / 50
  EXPECT_EQ(e->fade->progress, 6);
  EXPECT_TRUE(w.reports.lines.empty());
}

// Five ticks finish both fades out. The plain element is hidden, stopped and gives back its media,
// while the kElementScratch one stays visible; both records are given back.
TEST(Fade, FinishedFadeOutHidesAndReleasesButScratchElementsStay) {
  EffectWorld w;
  MElement* plain = AddLines(w.scene, "O plain\n.\n");
  MElement* scratch = AddLines(w.scene, "O scratch\n.\n");
  scratch->flags |= kElementScratch;
  plain->mediaAcquired = 1;
  for (MElement* e : {plain, scratch}) MFadeElement(e, kEffectFade, 0, 5, true, nullptr);
  for (int i = 0; i < 5; ++i) w.Update();
  EXPECT_FALSE(plain->Visible());
  EXPECT_FALSE(plain->Active());
  EXPECT_EQ(plain->mediaAcquired, 0);
  EXPECT_TRUE(scratch->Visible());
  EXPECT_EQ(w.world.FadeRecordCount(), 0u);
  // A fade in shows the element at once and starts from transparent.
  MFadeElement(plain, kEffectFade, 1, 4, false, nullptr);
  EXPECT_TRUE(plain->Visible());
  EXPECT_NE(plain->mediaAcquired, 0);
  w.Update();
  EXPECT_EQ(plain->effectiveAlpha, 256);
}

TEST(Fade, ZeroAndAlreadyThereFinishAtOnceWithoutReport) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O lamp\n.\n");
  // A zero length hides the element at once with no record and no report.
  MFadeElement(e, kEffectFade, 0, 0, false, nullptr);
  EXPECT_FALSE(e->Visible());
  EXPECT_EQ(e->fade, nullptr);
  MFadeElement(e, kEffectFade, 0, 30, false, nullptr);  // hidden already: done at once, but reported
  EXPECT_EQ(e->fade, nullptr);
  MFadeElement(e, kEffectFade, 1, -5, false, nullptr);  // negative: at once
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(w.reports.Count("FADE lamp"), 1);
  EXPECT_EQ(w.scene->fading.Count(), 0u);
  EXPECT_EQ(w.world.FadeRecordCount(), 0u);
}

// A blend over 4 ticks lowers the script alpha by 1024 / 4 = 256 each tick: 768, then 512.
TEST(Blend, SetsScriptAlphaAndEndsAtTheTarget) {
  EffectWorld w;
  MElement* e = AddLines(w.scene, "O glass\n.\n");
  MFadeElement(e, kEffectBlend, 0, 4, false, nullptr);
  EXPECT_EQ(w.reports.Count("BLEND glass"), 1);
  w.Update();
  EXPECT_EQ(e->scriptAlpha, 768);
  w.Update();
  EXPECT_EQ(e->scriptAlpha, 512);
  // Turning at progress 2 of 4 climbs back from 512: 768, then 1024, when the blend record is
  // given back.
  MFadeElement(e, kEffectBlend, 1, 4, true, nullptr);  // turns at 50 percent, not reported
  EXPECT_EQ(e->blend->progress, 2);
  w.Update();
  EXPECT_EQ(e->scriptAlpha, 768);
  w.Update();
  EXPECT_EQ(e->blend, nullptr);
  EXPECT_EQ(e->scriptAlpha, 1024);
  EXPECT_EQ(w.reports.Count("BLENDING glass"), 2);
  EXPECT_TRUE(e->Visible());
}

// After 3 running ticks, 20 paused ticks change nothing: the animation time stays at −97, the fade
// at progress 3, the alpha values stay the same and nothing is reported.
TEST(Effects, PausedSceneKeepsEveryEffectWhereItIs) {
  EffectWorld w;
  MElement* a = AddLines(w.scene, "O a\nX 2\nK -100 0\nK 0 100\n.\n");
  MElement* b = AddLines(w.scene, "O b\n.\n");
  MElement* c = AddLines(w.scene, "O c\n.\n");
  MAnimateElement(a, -100.0f, 0.0f, 1.0f, false, nullptr, false);
  MFadeElement(b, kEffectFade, 0, 10, false, nullptr);
  MFadeElement(c, kEffectBlend, 0, 10, false, nullptr);
  for (int i = 0; i < 3; ++i) w.Update();
  const float x = a->channels[kChannelX];
  const int16_t alphaB = b->effectiveAlpha, alphaC = c->scriptAlpha;
  w.reports.lines.clear();
  for (int i = 0; i < 20; ++i) w.Update(false);
  EXPECT_FLOAT_EQ(a->time, -97.0f);
  EXPECT_FLOAT_EQ(a->channels[kChannelX], x);
  EXPECT_EQ(b->effectiveAlpha, alphaB);
  EXPECT_EQ(b->fade->progress, 3);
  EXPECT_EQ(c->scriptAlpha, alphaC);
  EXPECT_TRUE(w.reports.lines.empty());
}

TEST(Effects, RecordsGoWithTheirElementAndScene) {
  EffectWorld w;
  MElement* a = AddLines(w.scene, "O a\nX 2\nK -100 0\nK 0 100\n.\n");
  MElement* b = AddLines(w.scene, "O b\n.\n");
  MAnimateElement(a, -100.0f, 0.0f, 1.0f, false, nullptr, false);
  MFadeElement(a, kEffectFade, 0, 10, false, nullptr);
  MFadeElement(b, kEffectBlend, 0, 10, false, nullptr);
  MFadeElement(b, kEffectFade, 0, 10, false, nullptr);
  // Fades and blends draw from one record count: one blend and two fades make 3.
  EXPECT_EQ(w.world.AnimRecordCount(), 1u);
  EXPECT_EQ(w.world.FadeRecordCount(), 3u);
  // Releasing an element's effects takes it out of the scene's lists too, so only b's fade stays
  // listed and b's two records remain.
  MReleaseElementEffects(a);
  EXPECT_EQ(a->anim, nullptr);
  EXPECT_EQ(a->fade, nullptr);
  EXPECT_EQ(w.scene->animating.Count(), 0u);
  EXPECT_EQ(w.scene->fading.Count(), 1u);
  EXPECT_EQ(w.world.FadeRecordCount(), 2u);
  // A tick after the release must run over the lists without touching a's freed records.
  w.Update();  // the lists hold only live records
  MReleaseSceneEffects(w.scene);
  EXPECT_EQ(b->fade, nullptr);
  EXPECT_EQ(b->blend, nullptr);
  EXPECT_EQ(w.world.FadeRecordCount(), 0u);
  EXPECT_EQ(w.world.AnimRecordCount(), 0u);
  EXPECT_EQ(w.scene->fading.Count() + w.scene->blending.Count(), 0u);
}

// The second argument is the fallback. With 100 ticks per second, 0.3 s gives 30 and −0.005 s
// rounds to −1. A null or non-number value gives the fallback 20, and a huge value is capped at
// 1000000000.
TEST(Effects, SecondsToTicks) {
  EXPECT_EQ(MSecondsToTicks(MValue::Number(0.3), 20), 30);
  EXPECT_EQ(MSecondsToTicks(MValue::Number(-0.005), 20), -1);
  EXPECT_EQ(MSecondsToTicks(MValue(), 20), 20);
  EXPECT_EQ(MSecondsToTicks(MValue::Number(std::nan("")), 20), 20);
  EXPECT_EQ(MSecondsToTicks(MValue::Number(1e300), 20), 1000000000);
}

}  // namespace
