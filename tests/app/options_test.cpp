// The player options: the file's keys and their clamping, overrides, writing and reading back, the
// patch archives of the user folder, the file name they reserve, and the display rules on faked desktops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/options.h"
#include "assets/pak_writer.h"
#include "assets/resource_archive.h"
#include "core/names.h"
#include "tests/common/scoped_temp_folder.h"

namespace {

double Num(const MGameValues& v, int id) { return v[id].IsNumber() ? v[id].number : -99.0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Options, EveryKeyClampedAndChecked) {
  struct Case {
    const char* line;
    int id;
    double expected;
  };
  const Case cases[] = {
      {"fullscreen=0", kGvOptionFullscreenMode, 0},     {"fullscreen=5", kGvOptionFullscreenMode, 2},
      {"fullscreen=-4", kGvOptionFullscreenMode, 0},    {"fullscreen=x", kGvOptionFullscreenMode, 0},
      {"aspectratio=1", kGvOptionAspectRatio, 1},       {"aspectratio=9", kGvOptionAspectRatio, 2},
      {"hardware_cursor=1", kGvOptionHardwareCursor, 1}, {"hardware_cursor=7", kGvOptionHardwareCursor, 1},
      {"music=1.7", kGvOptionMusicVolume, 1.0},         {"music=0.25", kGvOptionMusicVolume, 0.25},
      {"ambient=0.5", kGvOptionAmbientVolume, 0.5},     {"ambient=abc", kGvOptionAmbientVolume, 0.0},
      {"sfx=-3", kGvOptionSoundVolume, 0.0},            {"sfx=1e9", kGvOptionSoundVolume, 1.0},
      {"voice=0.125", kGvOptionVoiceVolume, 0.125},     {"voice=", kGvOptionVoiceVolume, 0.0},
      // Keys are compared exactly; lines without "=" and unknown keys change nothing.
      {"Music=0.1", kGvOptionMusicVolume, 0.7},         {" music=0.1", kGvOptionMusicVolume, 0.7},
      {"music 0.1", kGvOptionMusicVolume, 0.7},         {"loudness=0.1", kGvOptionMusicVolume, 0.7},
  };
  for (const Case& c : cases) {
    MGameValues v;
    MSetDefaultOptions(&v);
    bool touch = false;
    MReadOptionsText(c.line, &v, &touch);
    EXPECT_DOUBLE_EQ(Num(v, c.id), c.expected) << c.line;
    EXPECT_FALSE(touch) << c.line;
  }

  MGameValues v;
  MSetDefaultOptions(&v);
  bool touch = false;
  MReadOptionsText("touch=0.4\r\nforced_language=de\r\n", &v, &touch);
  EXPECT_FALSE(touch);
  ASSERT_TRUE(v[kGvOptionForcedLanguage].IsText());
  EXPECT_STREQ(v[kGvOptionForcedLanguage].As<MName>()->Text(), "de");
  // A value that is no language code is ignored (the earlier one stays); touch is never switched off.
  MReadOptionsText("forced_language=../../x\ntouch=1\ntouch=0\n", &v, &touch);
  EXPECT_STREQ(v[kGvOptionForcedLanguage].As<MName>()->Text(), "de");
  EXPECT_TRUE(touch);
}

TEST(Options, OverridesTouchAndForcedAspectRatio) {
  MGameValues v;
  MSetDefaultOptions(&v);
  bool touch = false;
  MOptionOverrides overrides;
  MReadOptionsText("hardware_cursor=0\naspectratio=2\ntouch=1\n", &v, &touch);
  MApplyOptionOverrides(&v, &overrides, touch, 1.0);
  EXPECT_EQ(Num(v, kGvOptionHardwareCursor), 1);  // touch forces the hardware cursor on
  EXPECT_EQ(overrides.hardwareCursor, 0);
  EXPECT_EQ(Num(v, kGvOptionAspectRatio), 1);  // BuildForceAspectRatio wins over the file
  EXPECT_EQ(overrides.aspectRatio, 1);
  EXPECT_EQ(overrides.fullScreen, -1);

  // Without touch and without BuildForceAspectRatio the file's values stay.
  MGameValues w;
  MSetDefaultOptions(&w);
  MOptionOverrides none;
  bool noTouch = false;
  MReadOptionsText("hardware_cursor=0\naspectratio=2\n", &w, &noTouch);
  MApplyOptionOverrides(&w, &none, noTouch, std::nan(""));
  EXPECT_EQ(Num(w, kGvOptionHardwareCursor), 0);
  EXPECT_EQ(Num(w, kGvOptionAspectRatio), 2);

  // What the set_option_* built-ins store.
  EXPECT_EQ(MOptionFromScript(-1, MValue::Number(1.5), false).number, 2);
  EXPECT_EQ(MOptionFromScript(-1, MValue::Text(Intern("1")), false).number, 0);
  EXPECT_EQ(MOptionFromScript(2, MValue::Number(0), false).number, 2);
  EXPECT_EQ(MOptionFromScript(0, MValue::Number(0), true).number, 1);
  EXPECT_EQ(MVolumeFromScript(MValue::Number(3)).number, 1);
  EXPECT_EQ(MVolumeFromScript(MValue::Number(-1)).number, 0);
  EXPECT_EQ(MVolumeFromScript(MValue::Number(std::numeric_limits<double>::infinity())).number, 0);
  EXPECT_EQ(MVolumeFromScript(MValue()).number, 0);
}

TEST(Options, MissingFileWrittenFileAndReadBack) {
  ScopedTempFolder folder;
  const std::string path = folder.Path() + "/options.cfg";
  MGameValues v;
  MSetDefaultOptions(&v);
  MOptionOverrides overrides;
  bool touch = false;
  EXPECT_FALSE(MLoadOptions(path, &v, &overrides, &touch, std::nan("")));
  EXPECT_EQ(Num(v, kGvOptionFullscreenMode), 1);
  EXPECT_DOUBLE_EQ(Num(v, kGvOptionMusicVolume), 0.7);

  v[kGvOptionFullscreenMode] = MValue::Number(0);
  v[kGvOptionAspectRatio] = MValue::Number(2);
  v[kGvOptionMusicVolume] = MValue::Number(0.25);
  v[kGvOptionVoiceVolume] = MValue();  // nil is written as 0
  v[kGvOptionForcedLanguage] = MValue::Text(Intern("fr"));
  ASSERT_TRUE(MSaveOptions(path, v));
  EXPECT_EQ(ReadFile(path),
            "fullscreen=0\r\naspectratio=2\r\nhardware_cursor=0\r\nmusic=0.250\r\nambient=0.700\r\nsfx=0.700\r\n"
            "voice=0.000\r\nforced_language=fr\r\n");

  MGameValues back;
  MSetDefaultOptions(&back);
  MOptionOverrides o2;
  bool t2 = false;
  ASSERT_TRUE(MLoadOptions(path, &back, &o2, &t2, std::nan("")));
  for (int id : {kGvOptionFullscreenMode, kGvOptionAspectRatio, kGvOptionHardwareCursor, kGvOptionMusicVolume,
                 kGvOptionAmbientVolume, kGvOptionSoundVolume}) {
    EXPECT_DOUBLE_EQ(Num(back, id), Num(v, id)) << id;
  }
  EXPECT_EQ(Num(back, kGvOptionVoiceVolume), 0);
  EXPECT_STREQ(back[kGvOptionForcedLanguage].As<MName>()->Text(), "fr");

  // A file that cannot be written leaves the good one as it was, and no temporary file behind.
  chmod(folder.Path().c_str(), 0500);
  v[kGvOptionMusicVolume] = MValue::Number(1);
  const bool wrote = MSaveOptions(path, v);
  chmod(folder.Path().c_str(), 0700);
  if (!wrote) {
    EXPECT_NE(ReadFile(path).find("music=0.250"), std::string::npos);
  }
  EXPECT_FALSE(MSaveOptions(folder.Path() + "/missing/options.cfg", v));
}

TEST(Options, PatchArchiveNames) {
  struct Case {
    const char* name;
    bool patch;
  };
  const Case cases[] = {{"data_0003.pak", true},      {"DATA_0003.PAK", true},   {"dir/data_0999.pak", true},
                        {"x\\data_0001.pak", true},    {"data_003.pak", false},   {"data_00003.pak", false},
                        {"data_000a.pak", false},      {"data.pak", false},       {"data_0003.pak.tmp", false},
                        {"mydata_0003.pak", false},    {"data_0003.zip", false},  {"", false}};
  for (const Case& c : cases) EXPECT_EQ(MIsPatchArchiveName(c.name), c.patch) << c.name;
  EXPECT_FALSE(MIsPatchArchiveName(nullptr));
}

TEST(Options, PatchArchivesFromTheUserFolderWithMinPakVersion) {
  ScopedTempFolder folder;
  std::vector<MPakEntry> entries = {{"data/patched.txt", "three", ""}};
  ASSERT_TRUE(MWritePak((folder.Path() + "/data_0003.pak").c_str(), MPakKind::kZip, entries, ""));
  // Names outside the exact form are never mounted.
  ASSERT_TRUE(MWritePak((folder.Path() + "/data_3.pak").c_str(), MPakKind::kZip, entries, ""));

  std::vector<std::string> mounted;
  EXPECT_EQ(MMountPatchArchives(folder.Path(), 4, &mounted), 0);
  EXPECT_TRUE(mounted.empty());

  const size_t before = MResourceArchiveCount();
  EXPECT_EQ(MMountPatchArchives(folder.Path(), 2, &mounted), 1);
  ASSERT_EQ(mounted.size(), 1u);
  EXPECT_EQ(mounted[0], "data_0003");
  EXPECT_EQ(MResourceArchiveCount(), before + 1);
  MResourceBytes bytes;
  ASSERT_TRUE(MResourceReadWhole("data/patched.txt", &bytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size), "three");
  // Before the next engine: an archive already mounted is not stacked again.
  EXPECT_EQ(MMountPatchArchives(folder.Path(), 1, &mounted), 0);
  EXPECT_EQ(MResourceArchiveCount(), before + 1);
  // A MinPakVersion that is no number counts as 1.
  std::vector<std::string> again;
  EXPECT_EQ(MMountPatchArchives(folder.Path(), std::nan(""), &again), 1);
  MRemoveAllResourceArchives();
}

int gDesktopW = 0, gDesktopH = 0;
bool FakeDesktop(int* w, int* h) {
  *w = gDesktopW;
  *h = gDesktopH;
  return gDesktopW > 0;
}

TEST(Options, DisplayRulesOnFakedDesktops) {
  MSetDesktopSizeHook(FakeDesktop);
  struct Case {
    int desktopW, desktopH;
    bool fits;          // the 1024 x 768 window (or a shrunk one) fits
    int w, h;           // the size chosen
    bool forced;        // windowed option 0 becomes forced full screen
  };
  const Case cases[] = {
      {1920, 1080, true, 1024, 768, false},  // room to spare
      {1280, 800, true, 896, 672, false},    // 768 -> 736 -> 704 -> 672: 800 x 6 >= 672 x 7
      {800, 600, true, 682, 512, false},     // shrinks in steps of 32
      {640, 480, false, 554, 416, true},     // nothing down to 400 fits: forced full screen
      {0, 0, false, 554, 416, true},         // no desktop known
  };
  for (const Case& c : cases) {
    gDesktopW = c.desktopW;
    gDesktopH = c.desktopH;
    int dw = 0, dh = 0;
    MDesktopSize(&dw, &dh);
    int w = 1024, h = 768;
    EXPECT_EQ(MFitWindowToDesktop(dw, dh, &w, &h), c.fits) << c.desktopW;
    EXPECT_EQ(w, c.w) << c.desktopW;
    EXPECT_EQ(h, c.h) << c.desktopW;

    // Re-check of a windowed game at the chosen size.
    MGameValues v;
    MSetDefaultOptions(&v);
    v[kGvOptionFullscreenMode] = MValue::Number(0);
    EXPECT_EQ(MRecheckDisplay(w, h, -1, &v), c.forced) << c.desktopW;
    EXPECT_EQ(Num(v, kGvForcedFullscreenMode), c.forced ? 1 : 0) << c.desktopW;
    EXPECT_EQ(Num(v, kGvOptionFullscreenMode), c.forced ? 1 : 0) << c.desktopW;
    // A game that is full screen anyway is never "forced".
    MGameValues full;
    MSetDefaultOptions(&full);
    EXPECT_FALSE(MRecheckDisplay(w, h, -1, &full));
    // The override decides over the option.
    EXPECT_FALSE(MFullScreenWanted(0, MValue::Number(2)));
    EXPECT_TRUE(MFullScreenWanted(1, MValue::Number(0)));
    EXPECT_TRUE(MFullScreenWanted(-1, MValue::Number(1)));
    EXPECT_FALSE(MFullScreenWanted(-1, MValue()));
  }
  MSetDesktopSizeHook(nullptr);
}

}  // namespace
