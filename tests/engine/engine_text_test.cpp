// The engine's text: fonts loaded at start, display texts from localization keys and variables, element
// text drawn in the player's language, tooltip text, and the strategy guide published to its scene.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "engine/engine.h"
#include "engine/engine_test_util.h"
#include "engine/engine_text.h"
#include "engine/engine_variables.h"
#include "engine/strategy_guide.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "render/render_test_util.h"
#include "scene/font_test_util.h"
#include "script/script.h"
#include "script/script_machine.h"
#include "script/script_system.h"
#include "script/script_value.h"

namespace {

// Seven non-ASCII letters that font 1 must cover beyond printable ASCII; the font page is 95 + 7 =
// 102 glyphs wide.
const char* kLetters = "äöüÄÖÜß";

// A game with one play scene, a monospaced font 1 and texts in English and German.
void WriteTextGame(EngineTestGame& game, const std::string& extraSettings = "") {
  // Extra settings are appended last, so a test can add a Build setting such as the merge switch
  // without rewriting the base settings.
  game.Write("data/game.cfg",
             "BuildScreenW=640\nBuildScreenH=480\nBuildReportNonSerializableVariables=0\n"
             "BuildSupportedLanguages=de\n" + extraSettings);
  game.Write("data/scenes.cfg", "data/room\ndata/strategy_guide\n");
  game.Scene("room");
  game.Scene("strategy_guide", "fun noop {\n}\n");
  std::vector<uint32_t> codes;
  // Codes 32 to 126 are the 95 printable ASCII characters; their order here fixes each glyph's
  // column in the page bitmap.
  for (uint32_t c = 32; c < 127; ++c) codes.push_back(c);
  for (uint32_t c : Codes(kLetters)) codes.push_back(c);
  game.Write("data/_interface/fonts/font_1.font", MonoDescriptor(codes));
  // One 8 by 16 white cell per code: 102 codes make a page 816 pixels wide, which is the divisor
  // the glyph texture coordinates are checked against.
  game.Write("data/_interface/fonts/_font_1_0.bmp", SolidBmp(8 * static_cast<int>(codes.size()), 16, 0xffffff));
  game.Write("data/_localization.txt", "key_name\t\"Key\"\r\ngreeting\t\"Hello\"\r\n");
  // Both localization files carry the same keys, so only the language chosen at start decides
  // which text an element shows.
  game.Write("data/_localization_de.txt", "key_name\t\"Schlüssel\"\r\ngreeting\t\"Hallo\"\r\n");
}

// Records every glyph quad the renderer hands over: the first vertex of each quad.
class QuadDevice : public MRecordingDevice {
 public:
  void DrawBatch(MDeviceTexture* texture, MDeviceMaterial* material, int blend, const MVertex* vertices,
                 int triangles) override {
    MRecordingDevice::DrawBatch(texture, material, blend, vertices, triangles);
    // Each quad arrives as two triangles of three vertices, so stepping t by 2 and taking
    // vertices[t * 3] records the first vertex of every quad once.
    for (int t = 0; t < triangles; t += 2) quads.push_back(vertices[t * 3]);
  }
  std::vector<MVertex> quads;
};

// The result of one DrawRoom run: the element's display text and the first vertex of each quad
// drawn for it.
struct Drawn {
  std::string display;
  std::vector<MVertex> quads;
};

// Plays the room in `language` (forced; "" for the default) with the thing showing `key` and draws it.
Drawn DrawRoom(const char* language, const char* key, const char* literal = nullptr) {
  // The renderer is built with the game size of 640 by 480, the same size game.cfg declares.
  MViewport viewport;
  viewport.SetGameSize(640, 480);
  MRenderer renderer;
  // The renderer takes ownership of the device through the unique_ptr; the raw pointer stays
  // usable for reading quads while the renderer lives.
  auto* device = new QuadDevice;
  EXPECT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
  MEngineCarry carry;
  carry.firstEngine = false;
  carry.restartScene = "room";
  // An empty language leaves the forced-language value unset, so the English localization file
  // applies.
  if (*language) carry.values[kGvOptionForcedLanguage] = MakeText(Intern(language));
  EngineDriver d(&carry);
  EXPECT_TRUE(d.PlayUntilPlaying());
  MScene* room = d.engine->FindScene("room");
  MElement* thing = room ? room->FindElement(Intern("thing")) : nullptr;
  Drawn out;
  // Without the element, an empty Drawn is returned so the caller's expectations fail instead of
  // dereferencing null.
  if (!thing) {
    ADD_FAILURE() << "no thing";
    return out;
  }
  // A key and a literal can both be set; how they combine is what DisplayTextTable checks.
  if (key) thing->variables.Set(Intern("text_key"), MakeText(Intern(key)));
  if (literal) thing->variables.Set(Intern("text"), MakeText(Intern(literal)));
  thing->align = 11;
  // A hundred frames advance the manual clock by one second before the text is read and drawn.
  for (int i = 0; i < 100; ++i) d.Frame();
  const char* display = d.engine->Text().DisplayText(thing);
  out.display = display ? display : "";
  // The lambda captures nothing, so it converts to a plain function pointer; the renderer reaches
  // it through the user pointer and draws the engine's pass.
  renderer.PresentFrame([](void* user) { MEngine::Get()->DrawPass(static_cast<MRenderer*>(user)); }, &renderer);
  out.quads = device->quads;
  return out;
}

TEST(EngineText, TheSameSceneDrawsItsTextInEnglishAndGerman) {
  EngineTestGame game;
  WriteTextGame(game);
  Drawn english = DrawRoom("", "key_name");
  Drawn german = DrawRoom("de", "key_name");
  EXPECT_EQ(english.display, "Key");
  EXPECT_EQ(german.display, "Schlüssel");
  // Codes splits UTF-8 into code points, so the ü in the German word counts as one glyph: 3 quads
  // for the English text, 9 for the German.
  EXPECT_EQ(english.quads.size(), 3u);
  EXPECT_EQ(german.quads.size(), 9u);
  // The first glyph's texture column tells the letters apart: K is code 75, S code 83 in the page.
  const float page = 8.0f * (95 + 7);
  ASSERT_FALSE(english.quads.empty());
  ASSERT_FALSE(german.quads.empty());
  // K is column 75 - 32 = 43, so its u is 8 * 43 / 816.
  EXPECT_NEAR(english.quads[0].u, 8.0f * ('K' - 32) / page, 1e-4);
  EXPECT_NEAR(german.quads[0].u, 8.0f * ('S' - 32) / page, 1e-4);
  // The text's glyphs follow each other 10 pixels apart on the element's line.
  EXPECT_NEAR(german.quads[1].x - german.quads[0].x, 10.0f, 1e-3);
}

struct DisplayCase {
  const char* name;
  const char* settings;
  const char* key;
  const char* literal;
  const char* expected;
};

TEST(EngineText, DisplayTextTable) {
  // Each row builds its own game folder and engine, because settings are read only when the engine
  // is made.
  const DisplayCase cases[] = {
      {"key only", "", "greeting", nullptr, "Hello"},
      {"literal only", "", nullptr, "plain", "plain"},
      {"key and literal merged", "", "greeting", " world", "Hello world"},
      {"merging off: the literal alone", "BuildMergeTextKeyAndText=0\n", "greeting", "!", "!"},
      {"unknown key and no literal", "", "missing", nullptr, ""},
      {"unknown key and a literal", "", "missing", "x", "x"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineTestGame game;
    WriteTextGame(game, c.settings);
    Drawn drawn = DrawRoom("", c.key, c.literal);
    EXPECT_EQ(drawn.display, c.expected);
    // Blanks produce no quad in element text, so "Hello world" gives 11 code points minus 1 blank,
    // that is 10 quads.
    EXPECT_EQ(drawn.quads.size(), Codes(c.expected).size() - std::count(c.expected, c.expected + strlen(c.expected), ' '));
  }
}

TEST(EngineText, ArrayTextsJoinWithLineBreaksAndFontsFollowTheRule) {
  EngineTestGame game;
  WriteTextGame(game);
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  MEngineText& text = d.engine->Text();
  // The table has a slot for font 0 even though only font 1 exists.
  EXPECT_EQ(text.Fonts().Size(), 2);  // font 0 absent, font 1
  // Asking for the absent font 0, or for 7 beyond the table, falls back to font 1.
  EXPECT_EQ(text.Fonts().Get(0), text.Fonts().Get(1));
  EXPECT_EQ(text.Fonts().Get(7), text.Fonts().Get(1));
  MScene* room = d.engine->FindScene("room");
  MElement* thing = room->FindElement(Intern("thing"));
  MArray lines(nullptr, nullptr, 0);
  lines.Set(1, MakeText(Intern("one")));
  // The number at index 2 is left out of the join; only the two texts appear, separated by CRLF.
  lines.Set(2, MakeNumber(2));
  lines.Set(3, MakeText(Intern("three")));
  thing->variables.Set(Intern("text"), MValue::Ref(kTagArray, &lines));
  EXPECT_STREQ(text.DisplayText(thing), "one\r\nthree");
  // The element holds a reference to the stack array `lines`, so it is removed before `lines` goes
  // out of scope.
  thing->variables.Remove(Intern("text"));

  MTextExtent extent;
  // Five glyphs of 10 pixels make "three" 50 wide; two lines make 40, which is 20 per line.
  ASSERT_TRUE(text.Measure(1, "one\r\nthree", 0, 1, 1, -1, &extent));
  EXPECT_FLOAT_EQ(extent.width, 50);
  EXPECT_FLOAT_EQ(extent.height, 40);
  // Font -1 is not in the table, so measuring fails.
  EXPECT_FALSE(text.Measure(-1, "one", 0, 1, 1, -1, &extent));
  // Outside the draw pass nothing is drawn.
  EXPECT_FALSE(text.DrawText(1, "one", 0, 0, 11, MColor{255, 255, 255, 255}, -1));
}

// set_text_props keeps a font number only when the font it selects is in the engine's table.
TEST(EngineText, TextPropsKeepOnlyFontsTheTableHas) {
  const char* kProps = "fun props %n {\n  set_text_props $thing %n\n}\n";
  // With fonts, 0 and numbers beyond the table are kept, since the table falls back to font 1; 0.6
  // rounds to 1, and -1 leaves the starting 3; without fonts, nothing is stored.
  struct Case {
    bool fonts;   // the game has font 1 (and no font 0)
    double font;  // the number asked for
    int stored;   // the element's font afterwards (it starts at 3)
  } cases[] = {
      {true, 1, 1}, {true, 0, 0}, {true, 7, 7}, {true, 255, 255}, {true, -1, 3}, {true, 0.6, 1},
      {false, 0, 3}, {false, 1, 3}, {false, 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fonts ? "fonts, " : "no fonts, ") + std::to_string(c.font));
    EngineTestGame game;
    WriteTextGame(game);
    // Deleting the descriptor leaves the engine with an empty font table.
    if (!c.fonts) unlink((game.Path() + "/data/_interface/fonts/font_1.font").c_str());
    game.Write("data/room/room.script", kProps);
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    EXPECT_EQ(d.engine->Text().Fonts().Size() > 0, c.fonts);
    MScene* room = d.engine->FindScene("room");
    ASSERT_NE(room, nullptr);
    MElement* thing = room->FindElement(Intern("thing"));
    ASSERT_NE(thing, nullptr);
    // A starting value that no case asks for shows whether the call stored anything.
    thing->font = 3;
    MScriptMachine& machine = d.engine->Scripts().Machine();
    // The call runs with the room's script current, because props was compiled from room.script.
    machine.script = room->script;
    MValue arg = MakeNumber(c.font);
    machine.CallValue(room->script->Function(Intern("props"), false), &arg, 1, MValue());
    EXPECT_EQ(int(thing->font), c.stored);
  }
}

TEST(EngineText, TooltipTextStaysOnScreenAndTypesItselfOut) {
  EngineTestGame game;
  WriteTextGame(game);
  MViewport viewport;
  viewport.SetGameSize(640, 480);
  MRenderer renderer;
  auto* device = new QuadDevice;
  ASSERT_TRUE(renderer.CreateWithDevice(&viewport, std::unique_ptr<MRenderDevice>(device)));
  EngineDriver d;
  ASSERT_TRUE(d.PlayUntilPlaying());
  struct Shot {
    float x, y;
    const char* text;
    // Ticks of typing; the text is revealed in proportion to ticks out of 50.
    int reveal;
  } shots[] = {{630, 470, "Open the door", 50}, {100, 100, "Key", 5}, {100, 100, "Open the door", 25}};
  std::vector<size_t> counts;
  std::vector<MVertex> first;
  for (const Shot& s : shots) {
    device->quads.clear();
    struct Args {
      const Shot* shot;
    } args{&s};
    renderer.PresentFrame(
        [](void* user) {
          const Shot* shot = static_cast<Args*>(user)->shot;
          MEngineText* t = MEngineText::Current();
          // Text is drawn only while drawing is switched on; outside it, DrawText returns false,
          // as the previous test shows.
          t->SetDrawing(true);
          t->DrawTooltipText(shot->x, shot->y, shot->text, shot->reveal, 1.0f, true);
          t->SetDrawing(false);
        },
        &args);
    counts.push_back(device->quads.size());
    // A default vertex keeps `first` aligned with `shots` when nothing was drawn.
    first.push_back(device->quads.empty() ? MVertex{} : device->quads[0]);
  }
  // 13 characters (this font draws its blanks); moved left so that text width + 6 stays on screen.
  EXPECT_EQ(counts[0], 13u);
  // 13 glyphs of 10 pixels make the text 130 wide; pushed left from 630 so that 130 + 6 fits
  // inside 640, it starts at 504.
  EXPECT_FLOAT_EQ(first[0].x, 640 - 130 - 6);
  // The text is 20 high, so it starts at 480 - 20 - 6 + 2 = 456.
  EXPECT_FLOAT_EQ(first[0].y, 480 - 20 - 6 + 2);
  // Three characters after 5 ticks: 5 * 10 / 50 = 1 shown. Thirteen after 25 ticks: 25 * 13 / 50 = 6.
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[2], 6u);
  // The tooltip colour.
  EXPECT_EQ(first[1].r, 199);
  EXPECT_EQ(first[1].g, 171);
  EXPECT_EQ(first[1].b, 138);
}

TEST(StrategyGuide, ChaptersPagesPicturesAndTextsReachTheGuideScene) {
  EngineTestGame game;
  WriteTextGame(game);
  game.Write("data/strategy_guide_de.xml",
             "<xml><toc><h2>Lösungsbuch</h2><ul><li>Anfang</li><li>Ende</li></ul></toc>"
             "<guide>"
             "<chapter><page><img src=\"pic_01.png\"/><ul><li>Nimm den Schlüssel</li><li>Öffne die Tür</li></ul></page>"
             "<page/><page><img src=\"a/guide_05.jpg\"/><img src=\"guide_07.jpg\"/><img src=\"x.jpg\"/></page></chapter>"
             "<chapter><page><ul><li>Fertig</li></ul></page></chapter>"
             "</guide></xml>");
  MEngineCarry carry;
  // Forcing German makes the engine read strategy_guide_de.xml.
  carry.values[kGvOptionForcedLanguage] = MakeText(Intern("de"));
  EngineDriver d(&carry);
  ASSERT_TRUE(d.PlayUntilPlaying());
  MScene* guide = d.engine->FindScene("strategy_guide");
  ASSERT_TRUE(guide && guide->script);
  auto var = [&](const char* name) {
    MName* key = Names().Find(name);
    MVariable* v = key ? guide->script->Entry(kRowVariable, key, false) : nullptr;
    return v ? v->value : MValue();
  };
  auto text = [&](const char* name) {
    MValue v = var(name);
    return v.IsText() ? std::string(v.As<MName>()->Text()) : std::string("<none>");
  };
  // -1 marks a variable that is missing or not a number.
  auto number = [&](const char* name) { return var(name).IsNumber() ? var(name).number : -1.0; };
  EXPECT_EQ(text("Title"), "Lösungsbuch");
  EXPECT_EQ(text("ChapterTitle_1"), "Anfang");
  EXPECT_EQ(text("ChapterTitle_2"), "Ende");
  // Pages are numbered across chapters: chapter 1 holds pages 1 to 3, so chapter 2 starts at page
  // 4.
  EXPECT_EQ(number("ChapterFirstPage_1"), 1);
  EXPECT_EQ(number("ChapterPageCount_1"), 3);
  EXPECT_EQ(number("ChapterFirstPage_2"), 4);
  EXPECT_EQ(number("ChapterPageCount_2"), 1);
  // PageImage_<page><n> is the number taken from the file name; pic_01 gives 1.
  EXPECT_EQ(number("PageImage_11"), 1);
  EXPECT_EQ(text("PageImageName_11"), "pic_01.png");
  // On page 3, guide_05 and guide_07 give 5 and 7, and x.jpg, which has no number, gives 0; the
  // stored name drops the folder part.
  EXPECT_EQ(number("PageImage_31"), 5);
  EXPECT_EQ(number("PageImage_32"), 7);
  EXPECT_EQ(number("PageImage_33"), 0);
  EXPECT_EQ(text("PageImageName_32"), "guide_07.jpg");
  // Each list item becomes one "- " line, and lines are joined with CRLF.
  EXPECT_EQ(text("PageText_1"), "- Nimm den Schlüssel\r\n- Öffne die Tür");
  // The empty page 2 publishes no text.
  EXPECT_EQ(text("PageText_2"), "<none>");
  EXPECT_EQ(text("PageText_4"), "- Fertig");
}

TEST(StrategyGuide, MalformedOrForeignFilesPublishNothing) {
  struct Case {
    const char* name;
    const char* xml;
    bool message;
  } cases[] = {
      {"malformed", "<xml><toc><h2>Title</h2></toc><guide><chapter></guide></xml>", true},
      {"root not xml", "<guide><toc><h2>Title</h2></toc></guide>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineTestGame game;
    WriteTextGame(game);
    // A file with no language suffix; the engine plays in its default language.
    game.Write("data/strategy_guide.xml", c.xml);
    LogCapture log;
    EngineDriver d;
    ASSERT_TRUE(d.PlayUntilPlaying());
    MScene* guide = d.engine->FindScene("strategy_guide");
    MName* title = Names().Find("Title");
    MVariable* v = title && guide->script ? guide->script->Entry(kRowVariable, title, false) : nullptr;
    // Nothing is published: Title is either undeclared or null.
    EXPECT_TRUE(!v || v->value.IsNull());
    // Only the malformed file logs a message starting with the file's path; a root other than xml
    // is passed over without a message.
    EXPECT_EQ(log.Text().find("[Strategy guide]: data/strategy_guide.xml:") != std::string::npos, c.message)
        << log.Text();
  }
}

}  // namespace
