// The line format of scene files: one code character per line followed by its argument text.
#include <cstring>

#include "assets/number_parse.h"
#include "assets/text_buffer.h"
#include "core/log.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_file_builder.h"
#include "scene/scene_world.h"

namespace {

// Argument text longer than this is cut off, so the buffer in MReadSceneLines holds kArgumentMax +
// 1 bytes to leave room for the terminator.
constexpr size_t kArgumentMax = 255;
// The tokenizer stops after this many words, and any text after the sixteenth word never reaches a
// case.
constexpr int kMaxTokens = 16;

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool LineEnd(char c) { return c == '\n' || c == '\r'; }

// The blank-separated words of an argument (cut in place).
struct Tokens {
  char* word[kMaxTokens];
  int count = 0;

  // Splits the text by writing a 0 over the first blank after each word. The text must therefore
  // be writable and must outlive the word pointers. Only the first count entries of word are set.
  explicit Tokens(char* text) {
    char* p = text;
    while (*p && count < kMaxTokens) {
      while (Blank(*p)) ++p;
      if (!*p) break;
      word[count++] = p;
      while (*p && !Blank(*p)) ++p;
      if (*p) *p++ = 0;
    }
  }
  // Missing words read as zero, so "D 10 20" gives sizes 10 and 20 and zero for the other two.
  double Number(int i) const { return i < count ? MParseDouble(word[i]) : 0.0; }
  long long Integer(int i) const { return i < count ? MParseInteger(word[i]) : 0; }
};

class LineReader {
 public:
  explicit LineReader(MScene* scene) : m_builder(scene) {}

  // Codes that take the raw argument are handled in the first switch. Every other code falls
  // through, and its argument is split into words for the second switch.
  void Line(char code, char* argument) {
    MElement* e = m_state.element;
    switch (code) {
      // The version decides how later R, S and B tracks are scaled: from 1 upward they are stored
      // in hundredths, so a key value of 50 becomes 0.5.
      case 'V': m_version = MParseInteger(argument); return;
      case 'O':
        // The element in progress is finished before the new one is declared, so a file needs no
        // '.' between elements.
        m_builder.Finish(&m_state, false);
        m_builder.Declare(argument, nullptr, &m_state);
        return;
      case '.': m_builder.Finish(&m_state, true); return;
      case 'X': OpenTrack(kChannelX, argument, 1.0f); return;
      case 'Y': OpenTrack(kChannelY, argument, 1.0f); return;
      case 'Z': OpenTrack(kChannelZ, argument, 1.0f); return;
      case 'R': OpenTrack(kChannelScaleX, argument, m_version >= 1 ? 0.01f : 1.0f); return;
      case 'S': OpenTrack(kChannelScaleY, argument, m_version >= 1 ? 0.01f : 1.0f); return;
      case 'A': OpenTrack(kChannelAngle, argument, 1.0f); return;
      case 'B': OpenTrack(kChannelAlpha, argument, m_version >= 1 ? 0.01f : 1.0f); return;
      // Colour keys are written as 0 to 255 and stored as fractions, so 255 becomes 1.0.
      case 'r': OpenTrack(kChannelRed, argument, 1.0f / 255.0f); return;
      case 'g': OpenTrack(kChannelGreen, argument, 1.0f / 255.0f); return;
      case 'b': OpenTrack(kChannelBlue, argument, 1.0f / 255.0f); return;
      case 'E': OpenTrack(kChannelEmission, argument, 1.0f); return;
      // The image spec keeps its inner blanks because it is passed untokenized.
      case 'I': m_builder.SetImageSpec(e, argument); return;
      case 't': {
        Tokens t(argument);
        if (t.count) m_builder.SetTextKey(e, t.word[0]);
        return;
      }
      case 'C': {
        Tokens t(argument);
        // 'C' selects the group that the following 'c' lines join. A 'C' with no word clears the
        // selection, so later 'c' lines are ignored.
        m_group = t.count ? m_builder.Group(t.word[0]) : nullptr;
        return;
      }
      case 'c': {
        Tokens t(argument);
        if (m_group && t.count) m_builder.Scene()->AddToGroup(m_group, t.word[0]);
        return;
      }
      default: break;
    }
    Tokens t(argument);
    switch (code) {
      case 'K':
        // With two words, the first is an integer time in hundredths. For example, "K 150 2" on a
        // track with factor 0.01 gives time 1.5 and value 0.02. A single word is a value at time
        // 0, and an empty K line adds nothing.
        if (t.count >= 2)
          m_builder.AddKey(&m_state, static_cast<float>(t.Integer(0) * 0.01), static_cast<float>(t.Number(1) * m_state.factor));
        else if (t.count == 1)
          m_builder.AddKey(&m_state, 0.0f, static_cast<float>(t.Number(0) * m_state.factor));
        return;
      case 'D':
        m_builder.SetSize(e, static_cast<float>(t.Number(0)), static_cast<float>(t.Number(1)),
                          static_cast<float>(t.Number(2)), static_cast<float>(t.Number(3)), t.count > 2, t.count > 3);
        return;
      case 'F':
        if (t.count) m_builder.SetInheritance(e, t.word[0]);
        return;
      case 'G':
      case 'T': {
        double values[10];
        // At most ten numbers are kept, and 'G' passes no more than six of them.
        int n = t.count < 10 ? t.count : 10;
        for (int i = 0; i < n; ++i) values[i] = t.Number(i);
        if (code == 'G')
          m_builder.SetText(e, values, n < 6 ? n : 6);
        else
          m_builder.SetWaving(e, values, n, false);
        return;
      }
      case 'W':
        m_builder.SetHotspotCentre(e, t.Number(0), t.Number(1));
        return;
      case 'i': m_builder.SetImageMode(e, t.Number(0)); return;
      case 'H':
        if (t.count) m_builder.SetShader(e, t.word[0]);
        return;
      case 'h': {
        double values[4];
        // The first word names the parameter and up to four numbers follow. With the name alone n
        // is 0, and with no words it is -1; neither case sets anything.
        const int n = t.count - 1 < 4 ? t.count - 1 : 4;
        for (int i = 0; i < n; ++i) values[i] = t.Number(1 + i);
        if (n > 0) m_builder.SetShaderParam(e, t.word[0], values, n);
        return;
      }
      case 'q': m_builder.BeginPolygons(&m_state, t.Integer(0)); return;
      case 'Q': m_builder.BeginPolygon(&m_state, t.Integer(0), static_cast<int>(t.Integer(1))); return;
      case 'u': m_builder.PointX(&m_state, static_cast<float>(t.Number(0))); return;
      case 'v': m_builder.PointY(&m_state, static_cast<float>(t.Number(0))); return;
      case 'p': m_builder.ParentByIndex(t.Integer(0), t.Integer(1)); return;
      default: return;  // unknown codes are ignored
    }
  }

  // Finishes the last element, since a file may end without a closing '.'.
  void End() { m_builder.Finish(&m_state, false); }

 private:
  void OpenTrack(int channel, const char* argument, float factor) {
    m_builder.OpenTrack(&m_state, channel, MParseInteger(argument), factor);
  }

  MSceneFileBuilder m_builder;
  MElementReadState m_state;
  MGroup* m_group = nullptr;
  int m_version = 0;
};

}  // namespace

// Each line is read as follows: blank lines and leading blanks are skipped, and the first
// character is the code. Blanks after the code are skipped, and the rest of the line up to '\n' or
// '\r' is the argument, trimmed of trailing blanks. For example, "  X 3 \r\n" gives code 'X' and
// argument "3". strnlen makes an embedded 0 end the text early.
void MReadSceneLines(MScene* scene, const char* text, size_t length) {
  if (!scene || !text) return;
  LineReader reader(scene);
  const char* p = text;
  const char* end = text + strnlen(text, length);
  char argument[kArgumentMax + 1];
  while (p < end) {
    while (p < end && (Blank(*p) || LineEnd(*p))) ++p;
    if (p >= end) break;
    char code = *p++;
    while (p < end && Blank(*p)) ++p;
    size_t n = 0;
    while (p < end && !LineEnd(*p)) {
      if (n < kArgumentMax) argument[n++] = *p;
      ++p;
    }
    while (n > 0 && Blank(argument[n - 1])) --n;
    argument[n] = 0;
    reader.Line(code, argument);
  }
  reader.End();
}

bool MReadSceneFile(MScene* scene) {
  // One setting picks both the parser and the extension, giving <folder>/_<base>.mscene for JSON
  // or <folder>/_<base>.scene for the line format.
  const bool json = scene->world->Settings().supportMScene;
  std::string path = std::string(scene->folder->Text()) + "/_" + scene->baseName->Text() + (json ? ".mscene" : ".scene");
  MTextBuffer buffer;
  if (!buffer.LoadText(path.c_str())) {
    MLog(kLogError, "Engine", "Scene '%s' does not exist!", scene->name->Text());
    return false;
  }
  if (json)
    MReadSceneJson(scene, buffer.Data(), buffer.Length());
  else
    MReadSceneLines(scene, buffer.Data(), buffer.Length());
  return true;
}
