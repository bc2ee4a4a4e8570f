// Spine projects on elements: loading a project folder (and the files that fail it), requests before the
// load, the built-ins, and the picture a small rig draws through the renderer's batches on the software
// device, in its setup pose and at chosen animation frames.
#include "scene/spine_element.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assets/asset_spine.h"
#include "assets/spine_skeleton.h"
#include "common/allocation_count.h"
#include "common/xvfb.h"
#include "render/render_device.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element.h"
#include "scene/scene_file.h"
#include "scene/scene_render.h"
#include "scene_test_util.h"
#include "script/script_machine.h"

namespace {

constexpr int kW = 64, kH = 48;

// A 12 x 4 page: red, green and blue 4 x 4 blocks side by side; the regions are their inner 2 x 2 pixels,
// so that filtering never reaches a neighbour.
std::string PageTga() {
  std::string data(18, '\0');
  data[2] = 2;
  data[12] = 12;
  data[14] = 4;
  data[16] = 24;
  data[17] = 0x20;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) {
      const int block = x / 4;  // bytes b, g, r
      data += block == 2 ? '\xff' : '\0';
      data += block == 1 ? '\xff' : '\0';
      data += block == 0 ? '\xff' : '\0';
    }
  return data;
}

const char* const kAtlas =
    "\npage.tga\nsize: 12,4\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
    "red\n  rotate: false\n  xy: 1, 1\n  size: 2, 2\n  orig: 2, 2\n  offset: 0, 0\n  index: -1\n"
    "green\n  rotate: false\n  xy: 5, 1\n  size: 2, 2\n  orig: 2, 2\n  offset: 0, 0\n  index: -1\n"
    "blue\n  rotate: false\n  xy: 9, 1\n  size: 2, 2\n  orig: 2, 2\n  offset: 0, 0\n  index: -1\n";

// Body: a red 20 x 10 region on bone body; hand: a green 8 x 8 additive region 4 to the right of bone
// arm at (10, 5); flag: a blue mesh triangle on body. The animation "wave" lifts the arm 10 up at 0.5 s.
const char* const kSkeleton = R"({
  "skeleton": {"spine": "3.8.55"},
  "bones": [ {"name": "root"}, {"name": "body", "parent": "root"},
             {"name": "arm", "parent": "body", "x": 10, "y": 5, "length": 8} ],
  "slots": [ {"name": "body", "bone": "body", "attachment": "red"},
             {"name": "hand", "bone": "arm", "attachment": "green", "blend": "additive"},
             {"name": "flag", "bone": "body", "attachment": "flag"} ],
  "skins": [ { "name": "default", "attachments": {
    "body": { "red": {"width": 20, "height": 10} },
    "hand": { "green": {"x": 4, "width": 8, "height": 8} },
    "flag": { "flag": {"type": "mesh", "path": "blue", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
                       "vertices": [-28,-2, -12,-2, -28,-18], "hull": 3} }
  } } ],
  "animations": {
    "wave": { "bones": { "arm": { "translate": [ {}, {"time": 0.5, "y": 10} ] } } },
    "rest": { "slots": { "hand": { "color": [ {"color": "ffffff00"} ] } } }
  }
})";

struct Picture {
  std::vector<float> rgb = std::vector<float>(kW * kH * 3, 0.0f);
  std::vector<uint8_t> care = std::vector<uint8_t>(kW * kH, 1);
};

// Paints a convex polygon (screen corners in order) of one colour; pixels within a pixel of an edge are
// left out of the comparison.
void Paint(Picture* pic, const std::vector<float>& xy, const float rgb[3], bool additive) {
  const size_t n = xy.size() / 2;
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px) {
      const float x = px + 0.5f, y = py + 0.5f;
      float inside = 1e9f, sign = 0;
      for (size_t i = 0; i < n; ++i) {
        const float ax = xy[i * 2], ay = xy[i * 2 + 1], bx = xy[(i + 1) % n * 2], by = xy[(i + 1) % n * 2 + 1];
        const float len = std::hypot(bx - ax, by - ay);
        float d = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / len;
        if (sign == 0) sign = d < 0 ? -1.0f : 1.0f;
        inside = std::min(inside, d * sign);
      }
      if (std::fabs(inside) < 1.0f) pic->care[size_t(py * kW + px)] = 0;
      if (inside <= 0) continue;
      float* d = &pic->rgb[size_t(py * kW + px) * 3];
      for (int i = 0; i < 3; ++i) d[i] = additive ? std::min(255.0f, d[i] + rgb[i]) : rgb[i];
    }
}

// The rig drawn at (32, 30) as the model says: y up in the rig is up on screen.
Picture Model(float armLift, float tint) {
  Picture pic;
  const float red[3] = {255 * tint, 0, 0}, green[3] = {0, 255 * tint, 0}, blue[3] = {0, 0, 255 * tint};
  Paint(&pic, {22, 35, 22, 25, 42, 25, 42, 35}, red, false);
  const float top = 30 - 5 - armLift;
  Paint(&pic, {42, top + 4, 42, top - 4, 50, top - 4, 50, top + 4}, green, true);
  Paint(&pic, {4, 32, 20, 32, 4, 48}, blue, false);
  return pic;
}

int WorstDifference(const std::vector<uint8_t>& rgba, const Picture& model, int* lit) {
  int worst = 0;
  *lit = 0;
  for (int i = 0; i < kW * kH; ++i) {
    if (!model.care[size_t(i)]) continue;
    const float* m = &model.rgb[size_t(i) * 3];
    if (m[0] + m[1] + m[2] > 30) ++*lit;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(rgba[size_t(i) * 4 + size_t(c)]) - int(m[c] + 0.5f)));
  }
  return worst;
}

struct SpineWorld {
  TestGame game;
  LogCapture log;
  TestWorld t;
  MSceneRenderer renderer;
  MScene* scene = nullptr;

  SpineWorld() {
    game.Write("data/spine/hero/_hero.atlas", kAtlas);
    game.Write("data/spine/hero/_hero.json", kSkeleton);
    game.Write("data/spine/hero/page.tga", PageTga());
    MInstallSpineHooks(&renderer);
    MInstallSpineBuiltins();
    scene = t.EmptyScene("hall");
  }
  ~SpineWorld() { MInstallSpineHooks(nullptr); }
  MElement* Element(const char* name, MSpineAsset* spine) {
    const std::string lines = std::string("O ") + name + "\nD 10 10\n.\n";
    MReadSceneLines(scene, lines.c_str(), lines.size());
    MElement* e = scene->elements[scene->elements.Count() - 1];
    e->visual->spine = spine;
    e->absX = 32;
    e->absY = 30;
    return e;
  }
  void Run(const std::string& body) {
    static int serial = 0;
    const std::string source = "spine_case_" + std::to_string(++serial);
    const std::string name = "f" + std::to_string(serial);
    t.scripts.Sources().Register(source, "fun " + name + " {\n" + body + "\n}\n");
    t.scripts.CompileSource(scene->script, source, true);
    t.scripts.LinkScript(scene->script);
    scene->script->compiled = true;
    MFunction* f = scene->script->Function(Intern(name.c_str()), false);
    ASSERT_NE(f, nullptr) << body;
    t.scripts.Machine().script = scene->script;
    t.scripts.Machine().CallValue(f, nullptr, 0, MValue());
  }
};

// The video subsystem for the lifetime of a screen (first in, last out).
struct VideoScope {
  VideoScope() { SDL_InitSubSystem(SDL_INIT_VIDEO); }
  ~VideoScope() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

// A renderer on the device the hint names ("software"; "" lets a real display pick OpenGL).
struct Screen {
  VideoScope video;
  MViewport viewport;
  MRenderer renderer;
  bool ok = false;
  explicit Screen(const char* driver) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    ok = viewport.CreateWindow(kW, kH, kW, kH, false) && renderer.Create(&viewport);
  }
  ~Screen() { SDL_SetHint(SDL_HINT_RENDER_DRIVER, ""); }
  bool Frame(const std::function<void()>& draw, std::vector<uint8_t>* rgba) {
    renderer.ResetStats();
    renderer.ResetCamera();
    renderer.ResetClipToOutput();
    renderer.Device()->Clear(MColor{0, 0, 0, 255});
    draw();
    renderer.Flush(false);
    int w = 0, h = 0;
    return renderer.ReadFrame(rgba, &w, &h) && w == kW && h == kH;
  }
};

struct SoftwareScreen : Screen {
  SoftwareScreen() : Screen("software") {}
};

// Draws the setup pose and "wave" at 0.25 s, 0.5 s and held at its end (tinted), comparing each frame
// with the model's picture.
void ExpectFramesMatchThePicture(Screen* screen, int tolerance) {
  SpineWorld w;
  MSpineAsset spine("data/spine/hero");
  ASSERT_TRUE(spine.Load()) << w.log.Text();
  MElement* e = w.Element("spine_hero", &spine);
  std::vector<uint8_t> rgba;
  const struct {
    const char* what;
    int ticks;     // 0.01 s updates after starting "wave"
    float lift;    // the arm's lift in the picture
    uint8_t tint;  // element colour
  } frames[] = {{"setup pose", -1, 0, 255}, {"wave at 0.25 s", 25, 5, 255}, {"wave at 0.5 s", 50, 10, 255},
                {"wave held at the end, tinted", 80, 10, 128}};
  for (const auto& f : frames) {
    SCOPED_TRACE(std::string(f.what) + " on " + screen->renderer.DriverName());
    if (f.ticks >= 0) {
      ASSERT_TRUE(MSpinePlay(e, "wave", false, 0, 0));
      for (int i = 0; i < f.ticks; ++i) w.renderer.Hooks().advanceSpine(e, nullptr);
    }
    bool drawn = false;
    ASSERT_TRUE(screen->Frame([&] {
      drawn = w.renderer.Hooks().drawSpine(e, MColor{f.tint, f.tint, f.tint, 255}, kBlendAlpha, nullptr);
    }, &rgba));
    EXPECT_TRUE(drawn);
    // One batch per blend change: red (alpha), green (additive), blue (alpha).
    EXPECT_EQ(screen->renderer.Stats().batches, 3u);
    EXPECT_EQ(screen->renderer.Stats().triangles, 5u);
    int lit = 0;
    EXPECT_LE(WorstDifference(rgba, Model(f.lift, f.tint / 255.0f), &lit), tolerance);
    EXPECT_GT(lit, 200);
  }
}

TEST(SpineElement, ProjectFolderLoadsItsAtlasAndSkeleton) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  SpineWorld w;
  MSpineAsset spine("data/spine/hero");
  // An animation asked for before the load starts with it.
  EXPECT_TRUE(spine.Request("wave", true, 0.25f, 0.0f));
  ASSERT_TRUE(spine.Load()) << w.log.Text();
  ASSERT_NE(spine.State(), nullptr);
  ASSERT_NE(spine.State()->Current(), nullptr);
  EXPECT_EQ(spine.State()->Current()->name, "wave");
  EXPECT_FLOAT_EQ(spine.State()->Time(), 0.25f);
  EXPECT_NEAR(spine.Skeleton()->bones[2].y, 10, 1e-4);  // posed at once: half way up
  // Unknown names fail without a message; the playing animation stays.
  w.log.Clear();
  EXPECT_FALSE(spine.Play("fly", false, 0, 0));
  EXPECT_TRUE(w.log.Lines().empty());
  EXPECT_EQ(spine.State()->Current()->name, "wave");
  // Switching mixes from the playing animation.
  EXPECT_TRUE(spine.Play("rest", false, 0, 0.5f));
  EXPECT_EQ(spine.State()->Previous()->name, "wave");
  spine.Stop();
  EXPECT_EQ(spine.State()->Current(), nullptr);
  EXPECT_EQ(spine.PendingRequest(), nullptr);
  spine.Unload();
  EXPECT_FALSE(spine.IsLoaded());
  EXPECT_FALSE(spine.Play("wave", false, 0, 0));
}

TEST(SpineElement, BrokenProjectsLogAndDrawNothing) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  SpineWorld w;
  const std::string good = kSkeleton;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char* name;
    std::string atlas, json;
    bool page;
    const char* why;
  } cases[] = {
      {"noatlas", "", good, true, "Unable to read atlas file: data/spine/noatlas/_noatlas.atlas"},
      {"nojson", kAtlas, "", true, "Unable to read skeleton file: data/spine/nojson/_nojson.json"},
      {"nopage", kAtlas, good, false, "Unable to load atlas page: data/spine/nopage/page.tga"},
      {"badjson", kAtlas, "{\"bones\": [", true, "data/spine/badjson/_badjson.json: invalid JSON"},
      {"noregion", kAtlas, replace("\"path\": \"blue\"", "\"path\": \"purple\""), true,
       "data/spine/noregion/_noregion.json: region 'purple' not found in the atlas"},
      {"badmesh", kAtlas, replace("[0,1,2]", "[0,1,7]"), true,
       "data/spine/badmesh/_badmesh.json: mesh 'flag': triangle index out of range"},
      {"badatlas", "page.tga\nsize: 12,4\nred\n  xy: 10,0\n  size: 4,4\n", good, true,
       "data/spine/badatlas/_badatlas.atlas: region 'red' lies outside its page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("data/spine/") + c.name;
    if (!c.atlas.empty()) w.game.Write(folder + "/_" + c.name + ".atlas", c.atlas);
    if (!c.json.empty()) w.game.Write(folder + "/_" + c.name + ".json", c.json);
    if (c.page) w.game.Write(folder + "/page.tga", PageTga());
    MSpineAsset spine(folder.c_str());
    w.log.Clear();
    EXPECT_FALSE(spine.Load());
    EXPECT_FALSE(spine.IsLoaded());
    EXPECT_TRUE(w.log.Has("[MSpineAsset]: Missing or invalid files for spine project: " + folder)) << w.log.Text();
    bool why = false;
    for (const std::string& line : w.log.Lines()) why |= line.find(c.why) != std::string::npos;
    EXPECT_TRUE(why) << w.log.Text();
    // The element draws nothing (the image path takes over) and play requests fail.
    MElement* e = w.Element((std::string("spine_") + c.name).c_str(), &spine);
    EXPECT_FALSE(w.renderer.Hooks().drawSpine(e, MColor{255, 255, 255, 255}, kBlendAlpha, nullptr));
    EXPECT_FALSE(spine.Play("wave", true, 0, 0));
  }
  // A bare name names no folder: nothing is loaded.
  MSpineAsset bare("hero");
  EXPECT_FALSE(bare.Load());
}

TEST(SpineElement, SetupPoseAndAnimationFramesMatchThePicture) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  EXPECT_STREQ(screen.renderer.DriverName(), "software");
  ExpectFramesMatchThePicture(&screen, 3);
}

TEST(SpineElement, OpenGLDeviceMatchesThePictureWithinTolerance) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the system's GL driver is not built for the address sanitizer";
#endif
  const char* display = getenv("DISPLAY");
  const std::string server = display && display[0] ? display : MStartXvfb();
  if (server.empty()) GTEST_SKIP() << "no X display";
  const char* driver = getenv("SDL_VIDEODRIVER");
  const std::string savedDriver = driver ? driver : "";
  setenv("DISPLAY", server.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  bool gl = false;
  {
    Screen screen("");
    gl = screen.ok && std::string(screen.renderer.DriverName()) == "opengl";
    if (gl) ExpectFramesMatchThePicture(&screen, 6);
  }
  setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
  if (!gl) GTEST_SKIP() << "no OpenGL context on " << server;
}

TEST(SpineElement, SceneUpdatesMoveTheClockEveryTickWhileTheElementRests) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  SpineWorld w;
  MSpineAsset spine("data/spine/hero");
  ASSERT_TRUE(spine.Load()) << w.log.Text();
  MElement* e = w.Element("spine_hero", &spine);
  // The element has settled, as a loaded scene's elements have: nothing marks it changed before it plays.
  w.renderer.UpdateScene(w.scene, true);
  e->dirty = 0;
  ASSERT_TRUE(MSpinePlay(e, "wave", true, 0, 0));
  for (int i = 0; i < 30; ++i) {
    w.scene->running = true;
    w.renderer.UpdateScene(w.scene, true);
  }
  EXPECT_NEAR(spine.State()->Time(), 0.30f, 1e-4);
  // A scene that does not run leaves the clock alone.
  w.renderer.UpdateScene(w.scene, true);
  EXPECT_NEAR(spine.State()->Time(), 0.30f, 1e-4);
}

TEST(SpineElement, AnimatingAndDrawingAllocateNothing) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  SpineWorld w;
  MSpineAsset spine("data/spine/hero");
  ASSERT_TRUE(spine.Load()) << w.log.Text();
  MElement* e = w.Element("spine_hero", &spine);
  ASSERT_TRUE(MSpinePlay(e, "wave", true, 0, 0));
  auto frame = [&] {
    w.renderer.Hooks().advanceSpine(e, nullptr);
    w.renderer.Hooks().drawSpine(e, MColor{255, 255, 255, 255}, kBlendAlpha, nullptr);
    screen.renderer.Flush(false);
  };
  frame();  // warm
  // A mix to another animation and back, all within the measured frames.
  const long before = g_allocations.load();
  for (int i = 0; i < 60; ++i) {
    if (i == 20) spine.Play("rest", true, 0, 0.2f);
    if (i == 40) spine.Play("wave", true, 0, 0.1f);
    frame();
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
}

TEST(SpineElement, BuiltinsPlayStopAndRefuseInit) {
  SoftwareScreen screen;
  ASSERT_TRUE(screen.ok);
  SpineWorld w;
  MSpineAsset spine("data/spine/hero");
  MElement* e = w.Element("spine_hero", &spine);
  (void)e;
  // Before the load the request waits for it.
  w.Run("spine_play $spine_hero \"wave\" 1 0.1");
  ASSERT_NE(spine.PendingRequest(), nullptr);
  EXPECT_EQ(spine.PendingRequest()->animation, "wave");
  EXPECT_TRUE(spine.PendingRequest()->loop);
  EXPECT_FLOAT_EQ(spine.PendingRequest()->startTime, 0.1f);
  ASSERT_TRUE(spine.Load());
  EXPECT_EQ(spine.State()->Current()->name, "wave");
  w.Run("spine_play $spine_hero \"rest\" 0 0 0.2");
  EXPECT_EQ(spine.State()->Current()->name, "rest");
  EXPECT_EQ(spine.State()->Previous()->name, "wave");
  w.Run("spine_stop $spine_hero");
  EXPECT_EQ(spine.State()->Current(), nullptr);
  // While init blocks run the request is refused with the message.
  w.log.Clear();
  w.t.scripts.Machine().inInit = true;
  w.Run("spine_play $spine_hero \"wave\"");
  w.t.scripts.Machine().inInit = false;
  EXPECT_EQ(spine.State()->Current(), nullptr);
  EXPECT_TRUE(w.log.Has("[Script]: Spine animation cannot be played in init")) << w.log.Text();
}

}  // namespace
