// Shaders on elements: set_shader and set_shader_param from scripts, the shader lines and members of
// scene files, clones, and the material and parameters an element's draw hands to the render device.
#include "scene/shader_builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/asset_image.h"
#include "assets/asset_shader.h"
#include "render/material.h"
#include "render/render_test_util.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_render.h"
#include "scene/scene_test_util.h"
#include "script/script.h"
#include "script/script_machine.h"

namespace {

// Interns the text, so elements and script functions can be looked up by name.
MName* N(const char* text) { return Intern(text); }

// Both shader files, glow and ripple, get this same text, so either name can build a material.
const char* const kGlow = "1\ncg\n1\nvertex\n1\npixel\n1\nes vertex\n1\nes pixel\n";

// Holds one game folder, log capture, scene world and recording renderer per test. The destructor
// body runs before any member is destroyed, so shader materials are released while the renderer,
// and the device it owns, still exist.
struct ShaderWorld {
  TestGame game;
  LogCapture log;
  TestWorld t;
  MSceneRenderer sceneRenderer;
  MViewport viewport;
  // The renderer takes ownership of this device at construction. The raw pointer is kept only to
  // read the batches and parameters it records.
  MRecordingDevice* device = new MRecordingDevice;
  std::unique_ptr<MRenderer> renderer{new MRenderer};
  MScene* hall = nullptr;

  ShaderWorld() {
    // Built-ins and shader files must be in place before any script calls set_shader.
    MInstallShaderBuiltins();
    game.Write("tools/data/_shaders/glow.cgc", kGlow);
    game.Write("tools/data/_shaders/ripple.cgc", kGlow);
    device->name = "opengl";
    viewport.SetGameSize(640, 480);
    EXPECT_TRUE(renderer->CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
    // Routes the draw's material query through MElementMaterial, so each element's shader and
    // parameters reach the device.
    sceneRenderer.Hooks().material = [](MElement* e, const MMaterialParam** params, void*) {
      return MElementMaterial(e, params);
    };
    t.world.Settings().screenWidth = 640;
    t.world.Settings().screenHeight = 480;
    hall = t.EmptyScene("hall");
    // Each "O name / D w h / ." block makes one element: lamp, door, item_1 and item_2.
    const char* lines = "O lamp\nD 100 50\n.\nO door\nD 40 80\n.\nO item_1\nD 10 10\n.\nO item_2\nD 10 10\n.\n";
    MReadSceneLines(hall, lines, strlen(lines));
  }
  ~ShaderWorld() {
    // The materials go before the device that made them.
    for (const char* name : {"glow", "ripple"})
      if (MAsset* a = t.assets.Find(kAssetShader, (std::string("tools/data/_shaders/") + name).c_str()))
        a->ReleaseContent();
  }
  MElement* E(const char* name) { return hall->FindElement(N(name)); }
  // Returns null until some element has asked for that shader, because the asset manager only
  // knows requested assets.
  MShaderAsset* Shader(const char* name) {
    return static_cast<MShaderAsset*>(t.assets.Find(kAssetShader, (std::string("tools/data/_shaders/") + name).c_str()));
  }
  void Run(const std::string& body) {
    // The serial is static, so it is shared by every ShaderWorld in the process. Each call
    // therefore gets a fresh source and function name, and earlier bodies never collide with later
    // ones.
    static int serial = 0;
    const std::string source = "shader_case_" + std::to_string(++serial);
    const std::string name = "f" + std::to_string(serial);
    t.scripts.Sources().Register(source, "fun " + name + " {\n" + body + "\n}\n");
    t.scripts.CompileSource(hall->script, source, true);
    t.scripts.LinkScript(hall->script);
    hall->script->compiled = true;
    MFunction* f = hall->script->Function(N(name.c_str()), false);
    // ASSERT_NE only leaves Run, not the calling test, when the function did not link.
    ASSERT_NE(f, nullptr) << body;
    t.scripts.Machine().script = hall->script;
    t.scripts.Machine().CallValue(f, nullptr, 0, MValue());
  }
  // The parameter `name` of the element as "kind:v0,v1,..." or "" when it has none.
  static std::string Param(const MElement* e, const char* name) {
    // Walks the element's parameter list and formats the first entry with a matching name; kind is
    // the value count. For example, tint 1 0.5 0.25 gives "3:1,0.5,0.25", with %g keeping 0.25
    // short.
    for (const MMaterialParam* p = e->shaderParams; p; p = p->next) {
      if (strcmp(p->name, name) != 0) continue;
      std::string out = std::to_string(p->kind) + ":";
      for (int i = 0; i < p->kind; ++i) {
        char number[32];
        snprintf(number, sizeof number, "%s%g", i ? "," : "", p->values[i]);
        out += number;
      }
      return out;
    }
    return "";
  }
};

// Each element holding a shader counts as one reference to its asset.
TEST(ShaderBuiltins, SetShaderGivesTheVisualAMaterialAndTakesItAway) {
  ShaderWorld w;
  w.Run("set_shader $lamp \"glow\"");
  MElement* lamp = w.E("lamp");
  EXPECT_TRUE(lamp->flags & kElementShader);
  EXPECT_TRUE(lamp->flags & kElementScriptChanged);
  ASSERT_NE(w.Shader("glow"), nullptr);
  EXPECT_EQ(w.Shader("glow")->References(), 1);
  const MMaterialParam* params = nullptr;
  EXPECT_EQ(MElementMaterial(lamp, &params), w.Shader("glow")->Material());
  EXPECT_NE(MElementMaterial(lamp, &params), nullptr);

  // Another shader replaces the first, whose reference goes.
  w.Run("set_shader $lamp \"ripple\"");
  // Dropping the last reference releases the material, so Material() becomes null.
  EXPECT_EQ(w.Shader("glow")->References(), 0);
  EXPECT_EQ(w.Shader("glow")->Material(), nullptr);
  EXPECT_EQ(MElementMaterial(lamp, &params), w.Shader("ripple")->Material());

  // No name takes the shader away; so does an empty one. A group or array takes it for each member.
  w.Run("set_shader $lamp");
  EXPECT_FALSE(lamp->flags & kElementShader);
  EXPECT_EQ(MElementMaterial(lamp, &params), nullptr);
  EXPECT_EQ(w.Shader("ripple")->References(), 0);
  // The array form applies the shader to item_1 and item_2 alike.
  w.Run("set_shader $item[] \"glow\"");
  EXPECT_TRUE(w.E("item_1")->flags & kElementShader);
  EXPECT_TRUE(w.E("item_2")->flags & kElementShader);
  w.Run("set_shader $item_1 \"\"");
  EXPECT_FALSE(w.E("item_1")->flags & kElementShader);
}

TEST(ShaderBuiltins, AShaderThatDoesNotBuildLeavesTheElementOnTheDefaultProgram) {
  ShaderWorld w;
  w.Run("set_shader $door \"nothing\"");
  MElement* door = w.E("door");
  EXPECT_FALSE(door->flags & kElementShader);
  EXPECT_EQ(MElementMaterial(door, nullptr), nullptr);
  // A missing shader file is logged with its full game path, and the element stays without the
  // shader flag.
  EXPECT_TRUE(w.log.Has("[Shaders]: Unable to open shader binary file tools/data/_shaders/nothing.cgc")) << w.log.Text();
  // Paths out of the shader folder are refused by the archive layer, never opened.
  w.log.Clear();
  w.Run("set_shader $door \"../../../etc/passwd\"");
  EXPECT_FALSE(door->flags & kElementShader);
}

TEST(ShaderBuiltins, ParametersAreKeptPerElementInTheOrderFirstSet) {
  ShaderWorld w;
  // Setting "strength" again replaces both its values and its count (1 becomes 2), but keeps its
  // place at the head of the list.
  w.Run("set_shader_param $lamp \"strength\" 0.5\n"
        "set_shader_param $lamp \"tint\" 1 0.5 0.25\n"
        "set_shader_param $lamp \"strength\" 0.25 0.75\n"
        "set_shader_param $item[] \"wave\" 1 2 3 4");
  MElement* lamp = w.E("lamp");
  EXPECT_EQ(ShaderWorld::Param(lamp, "strength"), "2:0.25,0.75");
  EXPECT_EQ(ShaderWorld::Param(lamp, "tint"), "3:1,0.5,0.25");
  ASSERT_NE(lamp->shaderParams, nullptr);
  EXPECT_STREQ(lamp->shaderParams->name, "strength");
  EXPECT_EQ(ShaderWorld::Param(w.E("item_1"), "wave"), "4:1,2,3,4");
  EXPECT_EQ(ShaderWorld::Param(w.E("item_2"), "wave"), "4:1,2,3,4");
  EXPECT_EQ(w.E("door")->shaderParams, nullptr);
}

TEST(ShaderBuiltins, BadArgumentsLogAndChangeNothing) {
  ShaderWorld w;
  const char* const bad[] = {
      "set_shader_param $lamp \"strength\"",         // no value
      "set_shader_param $lamp \"strength\" 1 2 3 4 5",  // five values
      "set_shader_param $lamp",
      "set_shader_param $lamp 3 1",                  // the name is no text
      "set_shader_param $lamp \"target\" $door 1",   // an element and more
  };
  // Each malformed call must log exactly one message and add no parameter.
  for (const char* script : bad) {
    w.log.Clear();
    w.Run(script);
    EXPECT_EQ(w.log.Count("[Script]: set_shader_param invalid parameters."), 1) << script << "\n" << w.log.Text();
  }
  EXPECT_EQ(w.E("lamp")->shaderParams, nullptr);
  w.log.Clear();
  // An element given with no number fails too, with some message, and adds nothing.
  w.Run("set_shader_param $lamp \"target\" $door");
  EXPECT_EQ(w.E("lamp")->shaderParams, nullptr);
  EXPECT_FALSE(w.log.Lines().empty());
  // An element keeps a bounded number of parameters.
  std::string many;
  // The loop runs kMaxShaderParams + 1 times, so the names are p0 to pN. The last one finds the
  // list full: it is dropped and logged, while the one before it is kept.
  for (int i = 0; i <= kMaxShaderParams; ++i) many += "set_shader_param $door \"p" + std::to_string(i) + "\" 1\n";
  w.log.Clear();
  w.Run(many);
  EXPECT_EQ(ShaderWorld::Param(w.E("door"), ("p" + std::to_string(kMaxShaderParams - 1)).c_str()), "1:1");
  EXPECT_EQ(ShaderWorld::Param(w.E("door"), ("p" + std::to_string(kMaxShaderParams)).c_str()), "");
  EXPECT_FALSE(w.log.Lines().empty());
}

TEST(ShaderBuiltins, SceneFilesSetShadersAndParametersAndClonesKeepThem) {
  ShaderWorld w;
  MScene* lines = w.t.EmptyScene("lines");
  // "vase*2" yields vase_01 and vase_02. "H" names the shader and "h" adds a parameter. The five
  // tint values keep only their first four, and "h empty", which has no values, adds nothing.
  const char* text = "O vase*2\nD 10 10\nH glow\nh strength 0.5\nh tint 1 0.5 0.25 1 9\nh empty\n.\nO plain\nD 5 5\n.\n";
  MReadSceneLines(lines, text, strlen(text));
  MElement* vase = lines->FindElement(N("vase_01"));
  MElement* copy = lines->FindElement(N("vase_02"));
  ASSERT_NE(vase, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(vase->flags & kElementShader);
  EXPECT_EQ(ShaderWorld::Param(vase, "strength"), "1:0.5");
  EXPECT_EQ(ShaderWorld::Param(vase, "tint"), "4:1,0.5,0.25,1");
  EXPECT_EQ(ShaderWorld::Param(vase, "empty"), "");
  EXPECT_TRUE(copy->flags & kElementShader);
  EXPECT_EQ(ShaderWorld::Param(copy, "tint"), "4:1,0.5,0.25,1");
  // Clones get their own copy of the parameter list, not a shared pointer.
  EXPECT_NE(copy->shaderParams, vase->shaderParams);  // the copy's values are its own
  EXPECT_FALSE(lines->FindElement(N("plain"))->flags & kElementShader);

  MScene* json = w.t.EmptyScene("json");
  // In JSON a number gives one value and an array gives several; the string value "bad" is
  // skipped.
  const char* doc = R"({"elements": {"lamp": {"D": [10, 10], "Sh": "ripple", "Sp": {"speed": 2, "centre": [0.5, 0.25], "bad": "x"}}}})";
  ASSERT_TRUE(MReadSceneJson(json, doc, strlen(doc)));
  MElement* lamp = json->FindElement(N("lamp"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_TRUE(lamp->flags & kElementShader);
  EXPECT_EQ(MElementMaterial(lamp, nullptr), w.Shader("ripple")->Material());
  EXPECT_EQ(ShaderWorld::Param(lamp, "speed"), "1:2");
  EXPECT_EQ(ShaderWorld::Param(lamp, "centre"), "2:0.5,0.25");
  EXPECT_EQ(ShaderWorld::Param(lamp, "bad"), "");
}

TEST(ShaderBuiltins, ADrawnElementHandsItsMaterialAndParametersToTheDevice) {
  ShaderWorld w;
  w.game.Write("data/red.tga", SolidTga(4, 4, 255, 0, 0));
  MImageAsset image("data/red.tga");
  ASSERT_TRUE(image.Load());
  for (const char* name : {"lamp", "door"}) {
    MElement* e = w.E(name);
    // Both elements draw the stack image at the same spot. Setting dirty makes UpdateScene
    // recompute them.
    e->visual->image = &image;
    e->channels[kChannelX] = 100;
    e->channels[kChannelY] = 100;
    e->dirty = 1;
  }
  w.Run("set_shader $lamp \"glow\"\nset_shader_param $lamp \"strength\" 0.25 0.75");
  w.renderer->SetTime(3.5f);
  w.sceneRenderer.UpdateScene(w.hall, true);
  // Clearing after UpdateScene leaves only what queueing, drawing and flushing record.
  w.device->batches.clear();
  w.device->params.clear();
  w.sceneRenderer.QueueScene(w.hall, 1, 0, true);
  w.sceneRenderer.DrawQueued();
  w.renderer->Flush(false);
  ASSERT_EQ(w.device->batches.size(), 2u);
  int withMaterial = 0;
  for (const MRecordingDevice::Batch& b : w.device->batches) withMaterial += b.material != nullptr;
  // Only lamp has a shader, so one of the two batches carries a material.
  EXPECT_EQ(withMaterial, 1);
  bool strength = false, time = false;
  for (const MRecordingDevice::Param& p : w.device->params) {
    // Parameters reach the device with an underscore before their name. _Time comes from the
    // renderer's SetTime, not from the element.
    if (p.name == "_strength") strength = p.count == 2 && p.values[0] == 0.25f && p.values[1] == 0.75f;
    if (p.name == "_Time") time = p.values[0] == 3.5f;
  }
  EXPECT_TRUE(strength);
  EXPECT_TRUE(time);
  // The image lives on this stack frame, so the elements drop their pointers to it before its
  // content is released.
  for (const char* name : {"lamp", "door"}) w.E(name)->visual->image = nullptr;
  image.ReleaseContent();
}

}  // namespace
