// velloc-image: the info line, conversions to raw RGBA and PNG, and refusals with the handler's message.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/run_command.h"
#include "image_test_util.h"

namespace {

using ToolResult = MCommandResult;

// Runs the tool with `arguments`; standard output and error together.
ToolResult RunTool(const std::string& arguments) {
  // The "2>&1" sends standard error into the same captured output, so refusal messages show up in
  // r.output.
  return MRunCommand(std::string(VELLOC_BIN_DIR) + "/velloc-image " + arguments + " 2>&1");
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// TMPDIR is used when it is set and not empty, else /tmp. The process id keeps parallel runs
// apart, and `name` is appended as given, so ".rgba" gives /tmp/velloc_image_tool_<pid>.rgba.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && dir[0] ? dir : "/tmp") + "/velloc_image_tool_" + std::to_string(getpid()) + name;
}

TEST(ImageTool, InfoPrintsSizeAlphaAndKind) {
  struct Case {
    const char* file;
    const char* line;
  };
  // The info line is "WxH", then "alpha" or "opaque", then "pixels" or, for block-compressed
  // files, "compressed".
  const Case cases[] = {
      {"png_rgba.png", "9x7 alpha pixels\n"},
      {"bmp_24bit.bmp", "9x7 opaque pixels\n"},
      {"dds_dxt5.dds", "8x8 alpha compressed\n"},
      {"companion.jpg", "9x7 alpha pixels\n"},  // its "_a.png" companion is merged
  };
  for (const Case& c : cases) {
    ToolResult r = RunTool("info " + Quoted(ImageFixturePath(c.file)));
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.output;
    EXPECT_EQ(r.output, c.line) << c.file;
  }
}

TEST(ImageTool, ConvertWritesRawRgbaTopRowFirstAndPng) {
  const std::string raw = TempPath(".rgba");
  ToolResult r = RunTool("convert " + Quoted(ImageFixturePath("tga_32bit_rle.tga")) + " " + Quoted(raw));
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> reference = ReadImageFixture("tga_32bit_rle.tga.rgba");
  // The raw output must equal the 9x7 reference byte for byte: R, G, B, A per pixel, top row
  // first.
  EXPECT_EQ(ReadFileBytes(raw), reference);

  const std::string png = TempPath(".png");
  r = RunTool("convert " + Quoted(ImageFixturePath("tga_32bit_rle.tga")) + " " + Quoted(png));
  ASSERT_EQ(r.status, 0) << r.output;
  MImageRecord image;
  std::vector<uint8_t> written = ReadFileBytes(png);
  // The handler is chosen from the ".png" extension of the written file. Decoding it back must
  // give the same 252 bytes as the raw conversion.
  ASSERT_TRUE(MImageDecode(MImageHandlerIndexForPath(png.c_str()), written.data(), written.size(), &image, true));
  EXPECT_TRUE(image.hasAlpha);
  EXPECT_EQ(DecodedRgba(9 * 7), reference);
  // The temporary files are removed only when every ASSERT above passed.
  std::remove(raw.c_str());
  std::remove(png.c_str());
}

TEST(ImageTool, RefusedFilesFailWithTheHandlersMessage) {
  ToolResult r = RunTool("info " + Quoted(ImageFixturePath("png_16bit.png")));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("PNG: unsupported bit depth (16)"), std::string::npos) << r.output;
  // dds_dxt5.dds can be described by info, but convert refuses its compressed payload.
  r = RunTool("convert " + Quoted(ImageFixturePath("dds_dxt5.dds")) + " " + Quoted(TempPath(".rgba")));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("compressed DXT5 payload"), std::string::npos) << r.output;
  r = RunTool("info " + Quoted(ImageFixturePath("missing.png")));
  EXPECT_NE(r.status, 0);
}

}  // namespace
