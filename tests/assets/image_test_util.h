// Helpers of the image handler tests: fixtures, captured log messages and pixel comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/image_handler.h"
#include "common/scoped_temp_folder.h"
#include "core/log.h"
#include "core/system.h"

inline std::string ImageFixtureFolder() { return std::string(VELLOC_TEST_DATA) + "/images"; }
inline std::string ImageFixturePath(const std::string& name) { return ImageFixtureFolder() + "/" + name; }

/// The bytes of a file outside the game's folders (fixtures, corpus files, tool output).
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::string content = ReadWholeFile(path);
  return std::vector<uint8_t>(content.begin(), content.end());
}

inline std::vector<uint8_t> ReadImageFixture(const std::string& name) {
  std::vector<uint8_t> bytes = ReadFileBytes(ImageFixturePath(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

/// Makes a folder the base folder while it lives, so that image files are read by game paths through
/// the archive layer, as the game reads them.
class ScopedImageBase {
 public:
  explicit ScopedImageBase(const std::string& folder = ImageFixtureFolder()) : m_saved(MSystem::Get().BaseFolder()) {
    EXPECT_TRUE(MSystem::Get().SetBaseFolder(folder.c_str())) << folder;
  }
  ~ScopedImageBase() { MSystem::Get().SetBaseFolder(m_saved.c_str()); }
  ScopedImageBase(const ScopedImageBase&) = delete;
  ScopedImageBase& operator=(const ScopedImageBase&) = delete;

 private:
  std::string m_saved;
};

/// Collects every message logged while it lives, as "category: text".
class ImageLogCapture {
 public:
  ImageLogCapture() { MLogSetObserver(&ImageLogCapture::Observe, this); }
  ~ImageLogCapture() { MLogSetObserver(nullptr, nullptr); }

  const std::vector<std::string>& Messages() const { return m_messages; }
  bool Contains(const std::string& message) const {
    for (const std::string& m : m_messages) {
      if (m == message) return true;
    }
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& m : m_messages) all += m + "\n";
    return all;
  }

 private:
  static void Observe(int level, const char* category, const char* text, void* user) {
    static_cast<ImageLogCapture*>(user)->m_messages.push_back(std::string(category) + ": " + text);
  }
  std::vector<std::string> m_messages;
};

/// The decode buffer's first `count` pixels as bytes R, G, B, A.
inline std::vector<uint8_t> DecodedRgba(size_t count) {
  std::vector<uint8_t> rgba(count * 4);
  const uint32_t* pixels = MImageDecodeBuffer();
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 4] = static_cast<uint8_t>(pixels[i] >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
    rgba[i * 4 + 3] = static_cast<uint8_t>(pixels[i] >> 24);
  }
  return rgba;
}

/// Decodes bytes with the handler for `name`'s extension.
inline bool DecodeImageBytes(const std::string& name, const std::vector<uint8_t>& bytes, MImageRecord* image,
                             bool writePixels = true) {
  return MImageDecode(MImageHandlerIndexForPath(name.c_str()), bytes.data(), bytes.size(), image, writePixels);
}

/// Little-endian byte building for hand-made files.
inline void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/// A file refused with a message; the decoder is chosen by the extension of `name`.
struct ImageRefusal {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

inline void PrintTo(const ImageRefusal& c, std::ostream* os) { *os << c.name; }

/// Decodes each case's bytes and expects a refusal with its message (instantiated per format family).
class ImageRefusalTest : public ::testing::TestWithParam<ImageRefusal> {};

/// Test names for parameterised cases named by a file: "bmp_1bit.bmp" becomes "bmp_1bit_bmp".
template <typename Case>
std::string ImageCaseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name = param.param.name;
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}
