// The asset manager's bookkeeping, checked through its LOAD / UNLOAD lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assets/asset_image.h"
#include "assets/asset_manager.h"
#include "assets/asset_particle_system.h"
#include "assets/asset_sound.h"
#include "core/system.h"

namespace {

using Lines = std::vector<std::string>;

// Every test runs with only the manager log switch on and checks the LOAD and UNLOAD lines the
// capture collects.
class AssetManagerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the switches and the capture exist before the
  // manager and are destroyed after it.
  AssetManagerTest() : m_switches(ManagerOnly()) {}

  static MAssetLogSwitches ManagerOnly() {
    MAssetLogSwitches on;
    on.manager = true;
    return on;
  }
  MImageAsset* Image(const char* path, MAssetManager* m = nullptr) {
    return static_cast<MImageAsset*>((m ? m : &manager)->Get(kAssetImage, path));
  }

  // Runs a script of operations: "A x" acquire, "N x" acquire with load now, "R x" release,
  // "B" begin deferred, "E" end deferred (x names the image "img/x.png").
  Lines Run(const std::vector<std::string>& ops, MAssetManager* m = nullptr) {
    // Each run starts from an empty capture, so only the lines its own ops produce are returned.
    if (!m) m = &manager;
    log.Clear();
    for (const std::string& op : ops) {
      // "B" and "E" are one character long and so get an empty path; ops with an unknown first
      // letter are skipped by the switch.
      std::string path = op.size() > 2 ? "img/" + op.substr(2) + ".png" : "";
      switch (op[0]) {
        case 'A': m->Acquire(Image(path.c_str(), m)); break;
        case 'N': m->Acquire(Image(path.c_str(), m), true); break;
        case 'R': m->Release(Image(path.c_str(), m)); break;
        case 'B': m->BeginDeferred(); break;
        case 'E': m->EndDeferred(); break;
      }
    }
    return log.TrafficLines();
  }

  SwitchScope m_switches;
  TrafficCapture log;
  MAssetManager manager;
};

TEST_F(AssetManagerTest, TablesFindWhatGetCreated) {
  MAsset* a = manager.Get(kAssetImage, "data/a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Kind(), kAssetImage);
  EXPECT_EQ(a->References(), 0);
  EXPECT_EQ(a->Flags(), 0);
  EXPECT_EQ(manager.Find(kAssetImage, "data/a.png"), a);
  EXPECT_EQ(manager.Get(kAssetImage, "data/a.png"), a);
  // Each kind has its own table; the same path in another table is another asset.
  MAsset* s = manager.Get(kAssetSound, "data/a.png");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s, a);
  EXPECT_EQ(s->Kind(), kAssetSound);
  // Find never creates; Get both finds and creates.
  EXPECT_EQ(manager.Find(kAssetImage, "data/A.png"), nullptr);  // paths are case-sensitive
  EXPECT_EQ(manager.Find(kAssetVideo, "data/a.png"), nullptr);
  // Table 7 exists but holds no class; bad kinds and empty paths give none.
  EXPECT_EQ(manager.Get(kAssetUnused, "x"), nullptr);
  EXPECT_EQ(manager.Get(0, "x"), nullptr);
  EXPECT_EQ(manager.Get(9, "x"), nullptr);
  EXPECT_EQ(manager.Get(kAssetImage, ""), nullptr);
  EXPECT_EQ(manager.Get(kAssetImage, nullptr), nullptr);
}

TEST_F(AssetManagerTest, ManyAssetsKeepCreationOrderAndTheirPaths) {
  // More than two pool blocks and many collisions in the 127 buckets.
  std::vector<MAsset*> made;
  for (int i = 0; i < 450; ++i) made.push_back(manager.Get(kAssetShader, ("s/" + std::to_string(i)).c_str()));
  ASSERT_EQ(manager.Count(), 450u);
  int i = 0;
  // First and Next walk the assets in creation order, which the loop compares against `made` one
  // by one.
  for (MAsset* a = manager.First(); a; a = a->Next(), ++i) {
    ASSERT_EQ(a, made[i]);
    EXPECT_EQ(std::string(a->Path()), "s/" + std::to_string(i));
    EXPECT_EQ(manager.Find(kAssetShader, a->Path()), a);
  }
  EXPECT_EQ(i, 450);
}

TEST_F(AssetManagerTest, LongPathsAreCutAtTheLimit) {
  std::string longPath(70000, 'p');
  MAsset* a = manager.Get(kAssetImage, longPath.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->Path()).size(), MAssetManager::kPathMax);
  // Find with the same over-long path still returns the asset, so lookups cut the path the same
  // way Get does.
  EXPECT_EQ(manager.Find(kAssetImage, longPath.c_str()), a);
  // The string pool goes on in a new chunk.
  EXPECT_NE(manager.Get(kAssetImage, "after"), nullptr);
  EXPECT_STREQ(manager.Find(kAssetImage, "after")->Path(), "after");
}

struct TraceCase {
  const char* name;
  std::vector<std::string> setup;
  std::vector<std::string> ops;
  Lines expected;
};

TEST_F(AssetManagerTest, ReferenceTraces) {
  const TraceCase cases[] = {
      {"acquire twice, release twice", {}, {"A x", "A x", "R x"}, {"LOAD img/x.png"}},
      {"second release unloads", {"A x", "A x"}, {"R x", "R x"}, {"UNLOAD img/x.png"}},
      {"release and re-acquire in a batch", {"A x"}, {"B", "R x", "A x", "E"}, {}},
      {"acquire and release in a batch", {}, {"B", "A x", "R x", "E"}, {}},
      {"acquire, release, acquire in a batch", {}, {"B", "A x", "R x", "A x", "E"}, {"LOAD img/x.png"}},
      {"release, acquire, release in a batch", {"A x"}, {"B", "R x", "A x", "R x", "E"}, {"UNLOAD img/x.png"}},
      {"unloads before loads", {"A c", "A d"}, {"B", "A a", "R c", "A b", "R d", "E"},
       {"UNLOAD img/c.png", "UNLOAD img/d.png", "LOAD img/a.png", "LOAD img/b.png"}},
      {"load now inside a batch", {}, {"B", "N x", "E"}, {"LOAD img/x.png"}},
      {"shared assets survive a batch", {"A s", "A o"}, {"B", "R s", "R o", "A s", "A n", "E"},
       {"UNLOAD img/o.png", "LOAD img/n.png"}},
  };
  for (const TraceCase& c : cases) {
    // Setup lines are thrown away, because Run clears the capture when the ops run starts.
    MAssetManager fresh;  // each case on a manager of its own
    Run(c.setup, &fresh);
    EXPECT_EQ(Run(c.ops, &fresh), c.expected) << c.name;
  }
}

TEST_F(AssetManagerTest, ReleaseWithoutReferenceLogsAndDoesNothing) {
  MImageAsset* x = Image("img/x.png");
  manager.Release(x);
  EXPECT_EQ(x->References(), 0);
  // The count stays at 0 rather than going below it.
  EXPECT_TRUE(log.Contains("Assets|1|release of img/x.png without a reference"));
  EXPECT_TRUE(log.TrafficLines().empty());
  // A later acquire still loads.
  manager.Acquire(x);
  EXPECT_EQ(log.TrafficLines(), Lines{"LOAD img/x.png"});
}

TEST_F(AssetManagerTest, ReferenceCountCannotOverflow) {
  MImageAsset* x = Image("img/x.png");
  manager.Acquire(x);
  // The count is forced to INT32_MAX, so the next Acquire would overflow; it is refused and logged
  // instead.
  MAssetTestAccess::SetReferences(x, INT32_MAX);
  manager.Acquire(x);
  EXPECT_EQ(x->References(), INT32_MAX);
  EXPECT_TRUE(log.Contains("Assets|1|too many references to img/x.png"));
  manager.Release(x);
  // Release still works from the top, lowering the count by one.
  EXPECT_EQ(x->References(), INT32_MAX - 1);
}

TEST_F(AssetManagerTest, OwnerLoadedAssetsAreNeverLoadedByTheManager) {
  MImageAsset* x = Image("img/x.png");
  x->SetOwnerLoaded(true);
  // Neither direct calls nor batches produce any LOAD or UNLOAD line for it.
  EXPECT_EQ(Run({"A x", "R x", "B", "A x", "E", "B", "R x", "E"}), Lines{});
}

TEST_F(AssetManagerTest, AtlasEntriesLoadTheirAtlas) {
  MImageAsset* atlas = Image("img/atlas.png");
  MImageAsset* e1 = Image("img/e1.png");
  MImageAsset* e2 = Image("img/e2.png");
  e1->SetAtlas(atlas, 0, 0, 10, 10);
  e2->SetAtlas(atlas, 10, 0, 10, 10);
  // Entries produce no lines of their own, and e1 acquired twice still loads the atlas only once.
  EXPECT_EQ(Run({"A e1", "A e2", "A e1"}), Lines{"LOAD img/atlas.png"});
  EXPECT_EQ(e1->References(), 2);
  EXPECT_EQ(atlas->References(), 2);  // once per entry that holds it
  // e1 drops to 1 and e2 to 0, so the atlas falls from 2 to 1 and stays loaded.
  EXPECT_EQ(Run({"R e1", "R e2"}), Lines{});
  EXPECT_EQ(Run({"R e1"}), Lines{"UNLOAD img/atlas.png"});
  // In a batch the entry is marked referenced and the atlas is what gets queued.
  EXPECT_EQ(Run({"B", "A e1"}), Lines{});
  EXPECT_TRUE(e1->Flags() & kAssetReferenced);
  EXPECT_TRUE(atlas->Flags() & kAssetQueued);
  EXPECT_EQ(Run({"E"}), Lines{"LOAD img/atlas.png"});
  // The entry takes its width from its 10 x 10 region.
  EXPECT_EQ(e1->Width(), 10);
}

TEST_F(AssetManagerTest, AtlasLoopsEnd) {
  MImageAsset* a = Image("img/a.png");
  MImageAsset* b = Image("img/b.png");
  a->SetAtlas(b, 0, 0, 1, 1);
  b->SetAtlas(a, 0, 0, 1, 1);  // refused: it would close a loop
  EXPECT_EQ(b->Atlas(), nullptr);
  EXPECT_TRUE(log.Contains("Assets|1|atlas entry img/b.png cannot refer to itself"));
  // The refused link leaves a pointing at b, so a loads and unloads b, and b stays a plain image.
  EXPECT_EQ(Run({"A a", "R a"}), (Lines{"LOAD img/b.png", "UNLOAD img/b.png"}));
  EXPECT_EQ(a->References(), 0);
  // A chain longer than any atlas can be ends with a message instead of walking on.
  std::vector<MImageAsset*> chain;
  for (int i = 0; i < 40; ++i) chain.push_back(Image(("img/c" + std::to_string(i) + ".png").c_str()));
  for (int i = 0; i + 1 < 40; ++i) chain[i]->SetAtlas(chain[i + 1], 0, 0, 1, 1);
  // Forty linked entries produce no load at all, only the loop message.
  EXPECT_EQ(Run({"A c0"}), Lines{});
  EXPECT_TRUE(log.Contains("form a loop"));
}

TEST_F(AssetManagerTest, CompositesHoldTheirParts) {
  auto* ps = static_cast<MParticleSystemAsset*>(manager.Get(kAssetParticleSystem, "fx/smoke.particles"));
  ps->SetImage(Image("img/smoke.png"), MFrameParams{}, 0);
  ps->AddTexture(Image("img/t1.png"));
  ps->AddTexture(Image("img/t2.png"));
  log.Clear();
  // Fetching with acquire always loads a particle system at once, even inside a batch.
  manager.BeginDeferred();
  // The third argument acquires on fetch; the particle system loads at once while its parts wait
  // for the batch.
  manager.Get(kAssetParticleSystem, "fx/smoke.particles", true);
  EXPECT_EQ(log.TrafficLines(), Lines{"LOAD fx/smoke.particles"});
  EXPECT_EQ(Run({"E"}), (Lines{"LOAD img/smoke.png", "LOAD img/t1.png", "LOAD img/t2.png"}));
  // A second holder takes nothing twice; the parts stay while any holder remains.
  log.Clear();
  manager.Acquire(ps);
  // The second holder takes no extra reference on the part, so t1 stays at 1.
  EXPECT_EQ(Image("img/t1.png")->References(), 1);
  manager.Release(ps);
  EXPECT_EQ(log.TrafficLines(), Lines{});
  manager.Release(ps);
  // The parts are unloaded first, then the particle system itself.
  EXPECT_EQ(log.TrafficLines(),
            (Lines{"UNLOAD img/smoke.png", "UNLOAD img/t1.png", "UNLOAD img/t2.png", "UNLOAD fx/smoke.particles"}));
  size_t count = 0;
  MAssetPart* parts = ps->Parts(&count);
  // Every part's held flag is cleared once the last holder is gone.
  for (size_t i = 0; i < count; ++i) EXPECT_FALSE(parts[i].held);
}

TEST_F(AssetManagerTest, ManagedOwnersSkipLazyParts) {
  auto* ps = static_cast<MParticleSystemAsset*>(manager.Get(kAssetParticleSystem, "fx/p.particles"));
  MImageAsset* lazy = Image("img/lazy.png");
  lazy->SetLazy(true);
  ps->AddTexture(lazy);
  MAssetLoadProgress progress;
  manager.StartIncrementalLoading(&progress);
  // Steps until LoadStep reports done; afterwards Managed() is true.
  while (!manager.LoadStep(&progress)) {
  }
  ASSERT_TRUE(manager.Managed());
  log.Clear();
  manager.Acquire(ps);
  EXPECT_EQ(log.TrafficLines(), Lines{"LOAD fx/p.particles"});
  // In managed state a lazy part is skipped on Acquire, and the later Release does not take it
  // either.
  EXPECT_EQ(lazy->References(), 0);
  manager.Release(ps);
  EXPECT_EQ(lazy->References(), 0);
}

TEST_F(AssetManagerTest, HoldAndDropOncePerHolder) {
  MImageAsset* owner = Image("img/o.png");
  MImageAsset* lazy = Image("img/l.png");
  lazy->SetLazy(true);
  uint8_t held = 0;
  log.Clear();
  // `held` records whether this holder took its references, so the repeated Hold with the same
  // flag adds nothing.
  manager.Hold(owner, lazy, nullptr, false, &held);
  manager.Hold(owner, lazy, nullptr, false, &held);
  EXPECT_EQ(log.TrafficLines(), (Lines{"LOAD img/o.png", "LOAD img/l.png"}));
  EXPECT_EQ(owner->References(), 1);
  // Once start-up loading is over a lazy asset is left alone unless the holder takes it.
  MAssetLoadProgress progress;
  manager.StartIncrementalLoading(&progress);
  while (!manager.LoadStep(&progress)) {
  }
  uint8_t second = 0, third = 0;
  manager.Hold(owner, lazy, nullptr, false, &second);
  // A null owner with true still takes the lazy asset, giving it 2 together with the `second`
  // holder.
  manager.Hold(nullptr, lazy, nullptr, true, &third);
  EXPECT_EQ(owner->References(), 2);
  EXPECT_EQ(lazy->References(), 2);
  // Each holder releases exactly what it took, whatever the manager's state is now.
  log.Clear();
  manager.Drop(owner, lazy, nullptr, &held);
  // A second Drop with the same, now cleared flag releases nothing, so no "without a reference"
  // line appears.
  manager.Drop(owner, lazy, nullptr, &held);
  manager.Drop(owner, lazy, nullptr, &second);
  manager.Drop(nullptr, lazy, nullptr, &third);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(log.TrafficLines(), (Lines{"UNLOAD img/o.png", "UNLOAD img/l.png"}));
  EXPECT_FALSE(log.Contains("without a reference"));
}

TEST_F(AssetManagerTest, StartUpBatchLoadsElevenAssetsPerFrame) {
  manager.BeginDeferred();
  for (int i = 0; i < 25; ++i) manager.Acquire(Image(("img/" + std::to_string(i) + ".png").c_str()));
  // Fetched but never acquired, so it is not counted in the progress total.
  Image("img/unused.png");
  EXPECT_TRUE(log.TrafficLines().empty());
  MAssetLoadProgress progress;
  manager.StartIncrementalLoading(&progress);
  EXPECT_EQ(progress.total, 25);
  EXPECT_FALSE(manager.Deferred());
  std::vector<size_t> perFrame;
  bool done = false;
  while (!done) {
    log.Clear();
    done = manager.LoadStep(&progress);
    perFrame.push_back(log.TrafficLines().size());
  }
  // 25 queued assets at 11 per step: 11 + 11 + 3.
  EXPECT_EQ(perFrame, (std::vector<size_t>{11, 11, 3}));
  EXPECT_EQ(progress.counted, 25);
  EXPECT_TRUE(manager.Managed());
  // Once start-up loading is over no asset keeps a queued or referenced flag.
  for (MAsset* a = manager.First(); a; a = a->Next()) EXPECT_EQ(a->Flags(), 0);
}

TEST_F(AssetManagerTest, BackgroundReleaseUnloadsOnlyImages) {
  MImageAsset* plain = Image("img/plain.png");
  MImageAsset* kept = Image("img/kept.png");
  MImageAsset* owned = Image("img/owned.png");
  MImageAsset* atlas = Image("img/atlas.png");
  MImageAsset* entry = Image("img/entry.png");
  MImageAsset* idle = Image("img/idle.png");
  (void)idle;
  kept->SetKeepInBackground(true);
  owned->SetOwnerLoaded(true);
  entry->SetAtlas(atlas, 0, 0, 4, 4);
  MAsset* sound = manager.Get(kAssetSound, "snd/a.ogg");
  for (MAsset* a : {static_cast<MAsset*>(plain), static_cast<MAsset*>(kept), static_cast<MAsset*>(owned),
                    static_cast<MAsset*>(entry), sound})
    manager.Acquire(a);
  log.Clear();
  manager.ReleaseInBackground();
  // Unloaded: plain, and the atlas through its entry. Spared: the kept, owner-loaded and sound
  // assets; idle was never acquired.
  EXPECT_EQ(log.TrafficLines(), (Lines{"UNLOAD img/plain.png", "UNLOAD img/atlas.png", "UNLOAD img/entry.png"}));
  log.Clear();
  manager.ReloadFromBackground();
  // The entry gets no LOAD line of its own; reloading its atlas is enough.
  EXPECT_EQ(log.TrafficLines(), (Lines{"LOAD img/plain.png", "LOAD img/atlas.png"}));
}

TEST_F(AssetManagerTest, KindSwitchesShowTheKindsOwnLoads) {
  MAssetLogSwitches on;
  on.image = true;
  SwitchScope images(on);
  EXPECT_EQ(Run({"A x", "R x"}), (Lines{"LOAD img/x.png", "UNLOAD img/x.png"}));
  // Switches can be flipped while the scope is active; the scope restores them when the test ends.
  MAssetLogging().image = false;
  MAssetLogging().sound = true;
  log.Clear();
  // Sound lines appear even though this file does not exist.
  MAsset* sound = manager.Get(kAssetSound, "snd/none.ogg", true);
  manager.Release(sound);
  EXPECT_EQ(log.TrafficLines(), (Lines{"LOAD snd/none.ogg", "UNLOAD snd/none.ogg"}));
}

TEST_F(AssetManagerTest, LoadLinesCarryTheFileSize) {
  MAssetLogSwitches on;
  on.manager = true;
  SwitchScope sw(on);
  ASSERT_TRUE(MSystem::Get().SetBaseFolder(VELLOC_TEST_DATA));
  manager.Acquire(Image("sound/click.wav"));
  manager.Acquire(Image("missing/file.png"));
  // The size comes from the file on disk, whatever kind the asset is, and a missing file gives 0
  // bytes.
  EXPECT_TRUE(log.Contains("Assets|2|LOAD \tsound/click.wav \t444 bytes"));
  EXPECT_TRUE(log.Contains("Assets|2|LOAD \tmissing/file.png \t0 bytes"));
}

}  // namespace

namespace {

TEST_F(AssetManagerTest, ImageReferences) {
  struct Case {
    const char* text;
    bool absoluteAllowed;
    const char* path;
    int mode, columns, rows, first, delay;
    float fps;
    bool warned;
  } cases[] = {
      {"logo.png", false, "data/s1/logo.png", 0, 1, 1, 0, 0, 0.0f, false},
      {"ui/logo.png", false, "data/s1/logo.png", 0, 1, 1, 0, 0, 0.0f, true},
      {"ui/logo.png", true, "ui/logo.png", 0, 1, 1, 0, 0, 0.0f, false},
      {"fire.png 1 10 2 0.5 0.25 0.5", false, "data/s1/fire.png", 1, 4, 2, 2, 50, 10.0f, false},
      {"fire.png 2 12.5 0 -0.256 0.3 0", false, "data/s1/fire.png", 2, 3, 1, 0, -26, 12.5f, false},
      {"fire.png 3 1 0 1000 -1 0.0000001", false, "data/s1/fire.png", 0, 1, 10000000, 0, 32767, 1.0f, false},
      {"  spaced.png\t7", false, "data/s1/spaced.png", 0, 1, 1, 0, 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    log.Clear();
    std::string text = c.text;
    MFrameParams frames;
    frames.columns = 9;
    int mode = -1;
    // Each call resets `frames` (columns preset to 9 comes back as 1); "s1" is the tag in the
    // warning, and a path that is not allowed keeps only its file name inside "data/s1".
    MImageAsset* image = manager.ImageReference("data/s1", &text[0], c.absoluteAllowed, true, &frames, &mode, "s1");
    ASSERT_NE(image, nullptr) << c.text;
    EXPECT_STREQ(image->Path(), c.path) << c.text;
    EXPECT_EQ(text, c.text);  // the text is whole again
    EXPECT_EQ(image->References(), 0);
    EXPECT_TRUE(image->IsLazy());
    // In these cases the numbers read as mode, rate, first frame, delay in seconds times 100, and
    // reciprocals for columns and rows: 0.5 gives delay 50, 0.25 gives 4 columns, 0.5 gives 2
    // rows. Modes 3 and 7 become 0, and 100000 is clamped to 32767.
    EXPECT_EQ(mode, c.mode) << c.text;
    EXPECT_EQ(frames.columns, c.columns) << c.text;
    EXPECT_EQ(frames.rows, c.rows) << c.text;
    EXPECT_EQ(frames.firstFrame, c.first) << c.text;
    EXPECT_EQ(frames.delay, c.delay) << c.text;
    EXPECT_FLOAT_EQ(frames.framesPerSecond, c.fps) << c.text;
    EXPECT_EQ(log.Contains("Assets|2|[s1] image filename cannot be absolute: ui/logo.png"), c.warned) << c.text;
  }
  std::string empty = "   ";
  // Text of only blanks names no file and gives no image.
  EXPECT_EQ(manager.ImageReference("data/s1", &empty[0], false, false, nullptr, nullptr, "s1"), nullptr);
}

}  // namespace
