// velloc-image: reads images through the engine's own handlers, as the game would load them.
//   velloc-image info FILE         prints "WIDTHxHEIGHT alpha|opaque pixels|compressed"
//   velloc-image convert FILE OUT  writes OUT as PNG (.png), raw R, G, B, A bytes (.rgba), or through
//                                  the BMP, TGA or JPEG encoder (.bmp, .tga, .jpg)
// An "_a.png" companion beside FILE is merged as the alpha channel. FILE is read as the game reads
// images, through the archive layer, with its own folder as the base folder. A refused file ends with
// status 1 and the handler's message on the error stream.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "assets/resource_archive.h"
#include "core/log.h"
#include "core/atomic_file.h"
#include "core/system.h"
#include "tool_common.h"

namespace {

constexpr int kJpegQuality = 90;

void PrintMessage(int level, const char* category, const char* text, void* user) {
  if (level > kLogDiagnostic) return;
  std::fprintf(stderr, "%s: %s%s%s\n", static_cast<const char*>(user), category, category[0] ? ": " : "", text);
}

constexpr const char* kName = "velloc-image";

const char kHelp[] =
    "usage: velloc-image info FILE\n"
    "       velloc-image convert FILE OUT   (OUT ending in .png, .rgba, .bmp, .tga or .jpg)\n"
    "\n"
    "Reads FILE through the engine's own image decoders, as the game would load it (an \"_a.png\"\n"
    "companion beside it becomes its alpha). info prints \"WIDTHxHEIGHT alpha|opaque pixels|compressed\";\n"
    "convert writes OUT. A refused file ends with status 1 and the decoder's message on standard error.\n"
    "  --help     this text\n"
    "  --version  the version\n";

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A path as given on the command line, made absolute against the current directory.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  return getcwd(cwd, sizeof(cwd)) ? std::string(cwd) + "/" + path : path;
}

bool Load(const char* path, MImageRecord* image) {
  if (MImageHandlerIndexForPath(path) < 0) {
    std::fprintf(stderr, "%s: no image decoder for this extension\n", path);
    return false;
  }
  // The file's folder becomes the base folder (and the current directory) and its name the game path.
  const char* slash = std::strrchr(path, '/');
  std::string folder = slash ? std::string(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : ".";
  const char* name = slash ? slash + 1 : path;
  MResourceBytes probe;
  if (!MSystem::Get().SetBaseFolder(folder.c_str()) || !MImageReadFile(name, &probe)) {
    std::fprintf(stderr, "%s: cannot read the file\n", path);
    return false;
  }
  if (!MImageLoadFile(name, image, true)) {
    std::fprintf(stderr, "%s: refused\n", path);
    return false;
  }
  return true;
}

int Convert(const char* path, const std::string& outPath) {
  MImageRecord image;
  if (!Load(path, &image)) return 1;
  if (!image.plainPixels) {
    std::fprintf(stderr, "%s: holds a compressed %s payload, not pixels\n", path, MImageFormatName(image.format));
    return 1;
  }
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  MImageArgbToRgba(MImageDecodeBuffer(), pixels);
  std::vector<uint8_t> bytes;
  if (EndsWith(outPath, ".rgba")) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(MImageDecodeBuffer());
    bytes.assign(raw, raw + pixels * 4);
  } else {
    int index = MImageHandlerIndexForPath(outPath.c_str());
    if (index < 0 || !MImageEncode(index, &bytes, image, kJpegQuality)) {
      std::fprintf(stderr, "%s: cannot write this format\n", outPath.c_str());
      return 1;
    }
  }
  if (!MWriteFileAtomic(outPath, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s: cannot write the file\n", outPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = tool::AnswerHelpOrVersion(argc, argv, kName, kHelp);
  if (answered >= 0) return answered;
  if (argc < 2) return tool::WrongUse(kName, "no command given");
  const std::string command = argv[1];
  if (command != "info" && command != "convert") return tool::WrongUse(kName, "unknown command '%s'", argv[1]);
  if (command == "info" && argc != 3) return tool::WrongUse(kName, "info needs exactly one FILE");
  if (command == "convert" && argc != 4) return tool::WrongUse(kName, "convert needs FILE and OUT");
  MLogSetObserver(PrintMessage, argv[2]);
  if (command == "info") {
    MImageRecord image;
    if (!Load(argv[2], &image)) return 1;
    std::printf("%dx%d %s %s\n", image.width, image.height, image.hasAlpha ? "alpha" : "opaque",
                image.plainPixels ? "pixels" : "compressed");
    return 0;
  }
  return Convert(argv[2], Absolute(argv[3]));
}
