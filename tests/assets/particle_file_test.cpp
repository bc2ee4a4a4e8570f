// The ".particles" reader (every option letter, defaults, conversions, bad lines), the writer behind
// save_ps (valid input, byte-identical when saved twice, only inside the game's folders) and the option
// values scripts read and set.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "assets/asset_particle_system.h"
#include "core/system.h"
#include "test_util.h"

namespace {

MParticleValues Read(const std::string& text) {
  MParticleSystemAsset ps("fx/t.particles");
  std::string copy = text;
  ps.ReadText(&copy[0]);
  return ps.Values();
}

struct RangeCase {
  const char* line;
  MParticleRange range;
};

void ExpectRange(const MParticleRange& r, const MParticleRange& want, const char* what) {
  EXPECT_FLOAT_EQ(r.startMin, want.startMin) << what;
  EXPECT_FLOAT_EQ(r.startMax, want.startMax) << what;
  EXPECT_FLOAT_EQ(r.endMin, want.endMin) << what;
  EXPECT_FLOAT_EQ(r.endMax, want.endMax) << what;
}

// One line and the values it leaves, against a fresh asset.
struct LineCase {
  const char* line;
  const char* field;
  float a, b;
};

float Field(const MParticleValues& v, const std::string& f, int i) {
  if (f == "Q") return float(i == 0 ? v.minStartTime : i == 1 ? v.maxStartTime : i == 2 ? v.emitTime : v.lifeTime);
  if (f == "E") return i ? v.emitRateMax : v.emitRateMin;
  if (f == "C") return i ? v.emitCountMax : v.emitCountMin;
  if (f == "Z") return float(v.totalParticles);
  if (f == "H") return float(v.shape);
  if (f == "S") return i ? v.sizeXMin : v.sizeXMax;
  if (f == "T") return i ? v.sizeYMin : v.sizeYMax;
  if (f == "W") return i ? v.windY : v.windX;
  if (f == "L") return float(i ? v.particleLifeMax : v.particleLifeMin);
  if (f == "R") return v.red[i];
  if (f == "G") return v.green[i];
  if (f == "B") return v.blue[i];
  if (f == "A") return v.alpha[i];
  if (f == "F") return i ? v.fadeOut : v.fadeIn;
  if (f == "Q23") return float(i ? v.lifeTime : v.emitTime);
  ADD_FAILURE() << "no field " << f;
  return 0;
}

}  // namespace

TEST(ParticleFile, DefaultsBeforeAnyFile) {
  MParticleSystemAsset ps("fx/none.particles");
  const MParticleValues& v = ps.Values();
  EXPECT_EQ(v.minStartTime, 0);
  EXPECT_EQ(v.maxStartTime, 0);
  EXPECT_EQ(v.emitTime, 100);
  EXPECT_EQ(v.lifeTime, 0);
  EXPECT_EQ(v.emitRateMin, 10.0f);
  EXPECT_EQ(v.emitRateMax, 10.0f);
  EXPECT_EQ(v.emitCountMin, 1.0f);
  EXPECT_EQ(v.emitCountMax, 1.0f);
  EXPECT_EQ(v.particleLifeMin, 100);
  EXPECT_EQ(v.particleLifeMax, 100);
  EXPECT_EQ(v.alpha[0], 1.0f);
  EXPECT_EQ(v.red[1], 1.0f);
  EXPECT_EQ(v.fadeIn, 0.25f);
  EXPECT_EQ(v.fadeOut, 0.25f);
  EXPECT_EQ(ps.BlendMode(), 0);
  EXPECT_EQ(ps.Image(), nullptr);
  EXPECT_EQ(ps.TextureCount(), 0u);
  // A missing file leaves the values as they are.
  ps.Values().emitTime = 7;
  ps.Load();
  EXPECT_EQ(ps.Values().emitTime, 7);
}

TEST(ParticleFile, EveryLetterWithItsDefaultsAndConversions) {
  const LineCase cases[] = {
      // Q: seconds to hundredths, rounded half away from zero; q2 defaults to q1, q3 to 1, q4 to 0.
      {"Q 0.5 0.125 2 3", "Q", 50, 13},
      {"Q 0.5", "Q", 50, 50},
      {"Q -1 -2", "Q", 0, 0},
      {"Q 0 0 2.5 4", "Q23", 250, 400},
      {"Q 1", "Q23", 100, 0},
      // E: min 10 by default, max = min.
      {"E 5", "E", 5, 5},
      {"E", "E", 10, 10},
      {"E 3 7", "E", 3, 7},
      // C: min 0 by default.
      {"C", "C", 0, 0},
      {"C 2", "C", 2, 2},
      {"C 2 4.5", "C", 2, 4.5f},
      {"Z 25", "Z", 25, 0},
      {"Z", "Z", 0, 0},
      {"H 2; emitter size x <max> <min>", "H", 2, 0},
      {"S 30 10", "S", 30, 10},
      {"S 30", "S", 30, 0},
      {"T 5", "T", 5, 0},
      // W: x 0.0001, y defaults to x.
      {"W 3", "W", 0.0003f, 0.0003f},
      {"W 3 -2", "W", 0.0003f, -0.0002f},
      // L: seconds to hundredths, max = min, default 0.
      {"L 1.5", "L", 150, 150},
      {"L 0.5 2", "L", 50, 200},
      {"L", "L", 0, 0},
      {"L -1", "L", -100, -100},
      // Colours: / 255, to = from.
      {"R 255 0", "R", 1, 0},
      {"G 51", "G", 0.2f, 0.2f},
      {"B 0 255", "B", 0, 1},
      {"A 127.5", "A", 0.5f, 0.5f},
      {"A", "A", 1, 1},  // no values: unchanged
      // F: 0.2 each when missing.
      {"F", "F", 0.2f, 0.2f},
      {"F 0.1", "F", 0.1f, 0.2f},
      {"F 0.1 0.4", "F", 0.1f, 0.4f},
      // Non-numbers read as 0; trailing text glued to a number is ignored.
      {"E abc", "E", 0, 0},
      {"E 4x 6;rate", "E", 4, 6},
      {"  \tE 8", "E", 8, 8},
      {"Elephant 9", "E", 9, 9},
  };
  for (const LineCase& c : cases) {
    MParticleValues v = Read(c.line);
    EXPECT_NEAR(Field(v, c.field, 0), c.a, 1e-6) << c.line;
    if (std::strcmp(c.field, "Z") != 0 && std::strcmp(c.field, "H") != 0) {
      EXPECT_NEAR(Field(v, c.field, 1), c.b, 1e-6) << c.line;
    }
  }
}

TEST(ParticleFile, RangesInEveryForm) {
  const RangeCase cases[] = {
      {"X 4", {4, 4, 4, 4}},
      {"X 1 2", {1, 2, 1, 2}},
      {"X 1 : 3", {1, 1, 3, 3}},
      {"X 1 : 3 4", {1, 1, 3, 4}},
      {"X 1 2 : 3", {1, 2, 3, 3}},
      {"X 1 2 : 3 4", {1, 2, 3, 4}},
      {"X 1 2 3 4", {1, 2, 1, 2}},  // a third word other than ":" ends the range
      {"X 1 2 : 3 4; size y", {1, 2, 3, 4}},
      {"X", {0, 0, 0, 0}},
  };
  for (const RangeCase& c : cases) ExpectRange(Read(c.line).sizeX, c.range, c.line);
  ExpectRange(Read("V 100 200 : 50").velocity, {1, 2, 0.5f, 0.5f}, "velocity / 100");
  ExpectRange(Read("D 0 360").direction, {0, 360, 0, 360}, "direction");
  ExpectRange(Read("Y 1 : 2").sizeY, {1, 1, 2, 2}, "size y");
  ExpectRange(Read("N -45 45 : 90").angle, {-45, 45, 90, 90}, "angle");
}

TEST(ParticleFile, FlagsCommentsAndInvalidLetters) {
  LogCapture log;
  MParticleValues v = Read("O B\r\n;O A\r\nO 7\r\nO i\r\n\r\n   \r\n; a comment\r\nO S\r\n");
  EXPECT_TRUE(v.Flag('B'));
  EXPECT_TRUE(v.Flag('S'));
  EXPECT_FALSE(v.Flag('A'));
  EXPECT_FALSE(v.Flag('I'));
  EXPECT_EQ(v.flags, (1u << ('B' - 'A')) | (1u << ('S' - 'A')));
  EXPECT_TRUE(log.Lines().empty());
  // Reading a file clears the flags first.
  MParticleSystemAsset ps("fx/t.particles");
  ps.Values().SetFlag('R', true);
  std::string text = "M 1\nE 4\n7 2\n";
  ps.ReadText(&text[0]);
  EXPECT_FALSE(ps.Values().Flag('R'));
  EXPECT_EQ(ps.Values().emitRateMin, 4.0f);  // the rest of the file is still read
  EXPECT_TRUE(log.Contains("Particle system fx/t.particles -> invalid option M"));
  EXPECT_TRUE(log.Contains("Particle system fx/t.particles -> invalid option 7"));
  // Later lines overwrite earlier ones.
  EXPECT_EQ(Read("E 1\nE 2 3").emitRateMax, 3.0f);
}

TEST(ParticleFile, HugeNumbersStayFinite) {
  MParticleValues v = Read(std::string("E ") + std::string(60, '9') + " -" + std::string(60, '9') + "\nW " +
                           std::string(60, '9') + "\nX " + std::string(60, '9'));
  EXPECT_TRUE(std::isfinite(v.emitRateMin));
  EXPECT_EQ(v.emitRateMin, MParticleSystemAsset::kMaxMagnitude);
  EXPECT_EQ(v.emitRateMax, -MParticleSystemAsset::kMaxMagnitude);
  EXPECT_TRUE(std::isfinite(v.windX));
  EXPECT_TRUE(std::isfinite(v.sizeX.endMax));
  // Times saturate at the int range instead of overflowing.
  MParticleValues t = Read("L " + std::string(30, '9') + "\nQ 0 0 " + std::string(30, '9'));
  EXPECT_GT(t.particleLifeMin, 0);
  EXPECT_GT(t.emitTime, 0);
}

// ---- files with images, saving ----

class ParticleFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedBase = MSystem::Get().BaseFolder();
    ASSERT_TRUE(MSystem::Get().SetBaseFolder(dir.Path().c_str()));
    for (const char* name : {"spark.png", "a.png", "b.png"}) WriteFileText(Path(name), "not really a png");
  }
  void TearDown() override { MSystem::Get().SetBaseFolder(m_savedBase.c_str()); }
  std::string Path(const std::string& name) const { return dir / (std::string(kParticleFolder) + "/" + name); }
  MParticleSystemAsset* Load(const char* name) {
    auto* ps = static_cast<MParticleSystemAsset*>(
        manager.Get(kAssetParticleSystem, (std::string(kParticleFolder) + "/" + name).c_str()));
    ps->Load();
    return ps;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = opendir((dir / kParticleFolder).c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  TempDir dir;
  MAssetManager manager;
  std::string m_savedBase;
};

TEST_F(ParticleFileOnDisk, ImagesAndAdditionalTextures) {
  LogCapture log;
  WriteFileText(Path("fx.particles"),
                "I spark.png 1 12 2 0.5 0.25 0.5\r\n"
                "P a.png,missing.png,b.png\r\n"
                "P\r\n");
  MParticleSystemAsset* ps = Load("fx.particles");
  ASSERT_NE(ps->Image(), nullptr);
  EXPECT_STREQ(ps->Image()->Path(), "data/_interface/particles/spark.png");
  EXPECT_EQ(ps->BlendMode(), 1);
  EXPECT_EQ(ps->Frames().framesPerSecond, 12.0f);
  EXPECT_EQ(ps->Frames().firstFrame, 2);
  EXPECT_EQ(ps->Frames().delay, 50);
  EXPECT_EQ(ps->Frames().columns, 4);
  EXPECT_EQ(ps->Frames().rows, 2);
  // The list keeps the two images found; the bare "P" changes nothing.
  ASSERT_EQ(ps->TextureCount(), 2u);
  EXPECT_STREQ(ps->Texture(0)->Path(), "data/_interface/particles/a.png");
  EXPECT_STREQ(ps->Texture(1)->Path(), "data/_interface/particles/b.png");
  EXPECT_TRUE(ps->Texture(0)->IsLazy());
  // A second P line replaces the list; a folder in an image name is refused and cut off.
  std::string line = "P b.png";
  ps->ReadLine(&line[0]);
  ASSERT_EQ(ps->TextureCount(), 1u);
  line = "I ../../secret/spark.png 7";
  ps->ReadLine(&line[0]);
  EXPECT_STREQ(ps->Image()->Path(), "data/_interface/particles/spark.png");
  EXPECT_EQ(ps->BlendMode(), 0);
  EXPECT_TRUE(log.Contains("image filename cannot be absolute"));
}

TEST_F(ParticleFileOnDisk, SavedFileReadsBackAndSavesByteIdentical) {
  WriteFileText(Path("glitter.particles"),
                "I spark.png 2 10 1 0.25 0.5 1\r\n"
                "Q 0.3 0.7 2.5 4\r\nE 12.5 30\r\nC 1 3\r\nZ 40\r\nH 1\r\nS 25 5\r\nT 12 3\r\n"
                "D 0 360\r\nV 20 80 : 5\r\nW 1.5 -3\r\nL 0.8 1.6\r\nR 255 128\r\nG 200\r\nB 10 20\r\n"
                "A 255 0\r\nF 0.1 0.3\r\nX 4 8 : 1 2\r\nY 2\r\nN 0 90 : 180 270\r\n"
                "O A\r\nO B\r\nO I\r\nO S\r\nO G\r\nO R\r\nO N\r\nP a.png,b.png\r\n");
  MParticleSystemAsset* ps = Load("glitter.particles");
  ASSERT_TRUE(ps->Save());
  const std::string first = ReadFileText(Path("glitter.particles"));
  EXPECT_NE(first.find("I spark.png 2 10.00 1 0.25 0.50 1.00\r\n\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Q 0.30 0.70 2.50 4.00; emit rate <min> <max>\r\nE 12.50 30.00"), std::string::npos);
  EXPECT_NE(first.find("V 20.00 80.00 : 5.00 5.00"), std::string::npos);
  EXPECT_NE(first.find("W 1.50 -3.00"), std::string::npos);
  EXPECT_NE(first.find("R 255.00 128.00"), std::string::npos);
  EXPECT_NE(first.find("; additional textures\r\nP a.png,b.png \r\n; inherit owner angle\r\nO N\r\n\r\n"),
            std::string::npos);

  // Read back into a fresh asset: the same values, up to the two decimals of the file.
  MParticleSystemAsset again("data/_interface/particles/glitter.particles");
  again.Load();
  for (char letter : std::string("IQECZHSTDVWLRGBAFXYN")) {
    for (int i = 0; i < 6; ++i) {
      double a = 0, b = 0;
      if (!ps->OptionValue(letter, i, &a)) break;
      ASSERT_TRUE(again.OptionValue(letter, i, &b));
      EXPECT_NEAR(a, b, 0.005) << letter << i;
    }
  }
  EXPECT_EQ(again.Values().flags, ps->Values().flags);
  ASSERT_EQ(again.TextureCount(), 2u);

  // Saved again from what was read: the same bytes.
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ReadFileText(Path("glitter.particles")), first);
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ReadFileText(Path("glitter.particles")), first);
  // No temporary file is left beside it.
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".glitter"), std::string::npos) << f;
}

TEST_F(ParticleFileOnDisk, DisabledFlagsAndNoImageAreWrittenAsComments) {
  MParticleSystemAsset* ps = Load("plain.particles");  // no file: the defaults
  ASSERT_TRUE(ps->Save());
  const std::string text = ReadFileText(Path("plain.particles"));
  EXPECT_EQ(text.rfind("; <min-start-time>", 0), 0u) << text;
  EXPECT_NE(text.find("Q 0.00 0.00 1.00 0.00; emit rate"), std::string::npos);
  EXPECT_NE(text.find("; keep size aspect (size y = size x)\r\n;O A\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("P \r\n; inherit owner angle\r\n;O N\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("F 0.25 0.25"), std::string::npos);
  // What it wrote reads back as the defaults, flags clear.
  MParticleSystemAsset back("data/_interface/particles/plain.particles");
  back.Values().SetFlag('A', true);
  back.Load();
  EXPECT_EQ(back.Values().flags, 0u);
  EXPECT_EQ(back.Values().emitTime, 100);
  EXPECT_EQ(back.Values().particleLifeMin, 100);
}

TEST_F(ParticleFileOnDisk, SavesOnlyParticleFilesInsideTheGame) {
  LogCapture log;
  for (const char* path : {"../outside.particles", "//host/outside.particles", "data/game.cfg",
                           "data/_interface/particles/x.particles.bak"}) {
    MParticleSystemAsset ps(path);
    EXPECT_FALSE(ps.Save()) << path;
  }
  // A rooted name is a game path: it never reaches the machine's own /tmp.
  MParticleSystemAsset rooted("/tmp/velloc_outside.particles");
  rooted.Save();
  EXPECT_FALSE(std::ifstream("/tmp/velloc_outside.particles").good());
  EXPECT_TRUE(ReadFileText(dir / "data/game.cfg").empty());
  // A new file gets its folders.
  MParticleSystemAsset fresh("data/_interface/particles/new/deep.particles");
  EXPECT_TRUE(fresh.Save());
  EXPECT_FALSE(ReadFileText(Path("new/deep.particles")).empty());
}

TEST(ParticleFile, OptionValuesInFileUnits) {
  MParticleSystemAsset ps("fx/t.particles");
  std::string text = "Q 0.5 1 2 3\nV 100 : 300 400\nW 2\nL 1.5\nR 255 51\nO B\n";
  ps.ReadText(&text[0]);
  double v = 0;
  ASSERT_TRUE(ps.OptionValue('Q', 2, &v));
  EXPECT_NEAR(v, 2.0, 1e-9);
  ASSERT_TRUE(ps.OptionValue('V', 3, &v));
  EXPECT_NEAR(v, 400.0, 1e-3);
  ASSERT_TRUE(ps.OptionValue('W', 1, &v));
  EXPECT_NEAR(v, 2.0, 1e-3);
  ASSERT_TRUE(ps.OptionValue('L', 1, &v));
  EXPECT_NEAR(v, 1.5, 1e-9);
  ASSERT_TRUE(ps.OptionValue('R', 1, &v));
  EXPECT_NEAR(v, 51.0, 1e-3);
  ASSERT_TRUE(ps.OptionValue('O', 'B', &v));
  EXPECT_EQ(v, 1.0);
  ASSERT_TRUE(ps.OptionValue('O', 'C', &v));
  EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(ps.OptionValue('E', 2, &v));
  EXPECT_FALSE(ps.OptionValue('M', 0, &v));
  EXPECT_FALSE(ps.OptionValue('X', -1, &v));
  // A script's change goes through the same line reader.
  std::string line = "E 3";
  ps.ReadLine(&line[0]);
  ASSERT_TRUE(ps.OptionValue('E', 1, &v));
  EXPECT_EQ(v, 3.0);
}
