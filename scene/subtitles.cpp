/*
 * Parses SubRip subtitle text line by line with a small state machine and checks each title's text
 * against the localization. Reader cycles through number, timing and text states. A timing line
 * stores the title's start and duration in two script arrays. A blank line or the end of input
 * closes the title, whose text is then compared with the localized string under a key built from
 * scene, short name and title number. MLoadSubtitles finds the .srt file next to a movie_ element,
 * creates the two array variables in the scene's script and hands the text to MReadSubtitles.
 */
#include "scene/subtitles.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/text_buffer.h"
#include "core/array.h"
#include "core/log.h"
#include "core/names.h"
#include "core/value.h"
#include "scene/element.h"
#include "scene/scene.h"
#include "script/script.h"

namespace {

constexpr const char* kCategory = "Localization";

// The integer in columns [first, first + count) of a timing line; false when they hold anything else.
bool Field(const std::string& line, size_t first, size_t count, int* out) {
  // A line too short to hold the field fails rather than reading past its end; a minus sign counts
  // only in the first column, so "-5" in a two-column field gives -5.
  if (line.size() < first + count) return false;
  int value = 0;
  bool negative = false;
  for (size_t i = first; i < first + count; ++i) {
    char c = line[i];
    if (i == first && c == '-') {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    } else {
      return false;
    }
  }
  *out = negative ? -value : value;
  return true;
}

// hours:minutes:seconds,milliseconds at a fixed column.
bool TimeAt(const std::string& line, size_t column, double* seconds) {
  // Only the digit columns are read, at offsets 0, 3, 6 and 9 from column, and the separators
  // between them are passed over by position; "00:01:02,500" gives 0*3600 + 1*60 + 2 + 0.5 = 62.5
  // seconds.
  int h, m, s, ms;
  if (!Field(line, column, 2, &h) || !Field(line, column + 3, 2, &m) || !Field(line, column + 6, 2, &s) ||
      !Field(line, column + 9, 3, &ms))
    return false;
  *seconds = h * 3600.0 + m * 60.0 + s + ms / 1000.0;
  return true;
}

class Reader {
 public:
  Reader(const char* file, const char* scene, const char* element, const char* shortName, MArray* times,
         MArray* durations, const MSubtitleCheck& check)
      : m_file(file), m_scene(scene), m_element(element), m_short(shortName), m_times(times), m_durations(durations),
        m_check(check) {}

  int Run(const char* text, size_t length);

 private:
  enum State { kNumber, kTiming, kText };
  bool Line(const std::string& line);
  void EndTitle();
  std::string Key(int title) const {
    char key[512];
    // For scene hall, short name intro and title 3 the key is hall:sub_intro_03; %.2d pads to two
    // digits, so title 12 gives _12 and title 100 gives _100.
    snprintf(key, sizeof(key), "%s:sub_%s_%.2d", m_scene, m_short, title);
    return key;
  }

  const char *m_file, *m_scene, *m_element, *m_short;
  MArray *m_times, *m_durations;
  const MSubtitleCheck& m_check;
  // m_title counts titles seen so far and is the number the next one must have; m_stored counts
  // accepted timing lines; m_inTitle is true from a timing line until the blank line that ends its
  // text.
  State m_state = kNumber;
  int m_line = 0;
  int m_title = 0;
  int m_stored = 0;
  bool m_inTitle = false;
  std::string m_text;
};

int Reader::Run(const char* text, size_t length) {
  size_t at = 0;
  bool going = true;
  // Reading stops at the first line that Line refuses; a line ends at \n or \r, and a \r\n pair is
  // taken as one break so line numbers in messages stay right.
  while (going && at < length) {
    size_t end = at;
    while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    ++m_line;
    going = Line(std::string(text + at, end - at));
    if (end < length && text[end] == '\r' && end + 1 < length && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  // After an error, the titles stored so far are returned without the end-of-input checks.
  if (!going) return m_stored;
  // A last title with no blank line after it is still closed and checked.
  if (m_inTitle) EndTitle();
  // If the localization holds a text for the title after the last one, it has a title the file
  // lacks; this check, like the others, runs only in the default language.
  if (m_check.defaultLanguage && m_check.text && m_check.text(Key(m_title + 1).c_str(), m_check.user)) {
    MLog(kLogError, kCategory, "Subtitle text for $%s:%s, title number %d (line %d) is missing for localization %s",
         m_scene, m_element, m_title + 1, m_line, Key(m_title + 1).c_str());
  }
  return m_stored;
}

bool Reader::Line(const std::string& line) {
  switch (m_state) {
    case kNumber: {
      const char* p = line.c_str();
      bool number = isdigit(static_cast<unsigned char>(p[0])) ||
                    (p[0] == '-' && isdigit(static_cast<unsigned char>(p[1])));
      // Blank lines and any other text between titles are skipped while waiting for a number.
      if (!number) return true;
      ++m_title;
      long got = strtol(p, nullptr, 10);
      // Titles must be numbered 1, 2, 3 in order; "0" or a skipped number fails the comparison
      // with m_title and ends the read.
      if (got < 0) {
        MLog(kLogError, kCategory, "Invalid title number in file '%s', line %d: must be larger than 0, got %ld", m_file,
             m_line, got);
        return false;
      }
      if (got != m_title) {
        MLog(kLogError, kCategory, "Invalid title number in file '%s', line %d: expected %d, got %ld", m_file, m_line,
             m_title, got);
        return false;
      }
      m_state = kTiming;
      return true;
    }
    case kTiming: {
      double start = 0.0, end = 0.0;
      // The end time starts at column 17, after the twelve characters of the start time and " -->
      // "; "00:01:02,500 --> 00:01:05,000" gives start 62.5 and duration 2.5.
      if (!TimeAt(line, 0, &start) || !TimeAt(line, 17, &end)) {
        MLog(kLogError, kCategory,
             "Invalid title time in file '%s', line %d: expected hh:mm:ss,mmm --> hh:mm:ss,mmm, got '%s'", m_file,
             m_line, line.c_str());
        return false;
      }
      if (start < 0.0) {
        MLog(kLogError, kCategory, "Invalid title time in file '%s', line %d: expected number larger than 0, got %g",
             m_file, m_line, start);
        return false;
      }
      double duration = end - start;
      if (duration < 0.0) {
        MLog(kLogError, kCategory,
             "Invalid title duration in file '%s', line %d: expected number larger than 0, got %g", m_file, m_line,
             duration);
        return false;
      }
      // Title k is the k-th element (arrays count from 1 in scripts).
      if (m_times) m_times->Set(m_title, MValue::Number(start));
      if (m_durations) m_durations->Set(m_title, MValue::Number(duration));
      ++m_stored;
      m_state = kText;
      m_inTitle = true;
      m_text.clear();
      return true;
    }
    case kText:
      // A blank line closes the title; text lines are joined with \r\n before EndTitle compares
      // them.
      if (line.empty()) {
        EndTitle();
        return true;
      }
      if (!m_text.empty()) m_text += "\r\n";
      m_text += line;
      return true;
  }
  return true;
}

void Reader::EndTitle() {
  m_state = kNumber;
  m_inTitle = false;
  // With no text callback, or outside the default language, titles are only timed and never
  // compared.
  if (!m_check.defaultLanguage || !m_check.text) return;
  std::string key = Key(m_title);
  const char* localized = m_check.text(key.c_str(), m_check.user);
  // A missing key and a differing text are both only logged; reading goes on.
  if (!localized) {
    MLog(kLogError, kCategory, "Subtitle text for $%s:%s, title number %d(line %d) is missing localization entry %s",
         m_scene, m_element, m_title, m_line, key.c_str());
  } else if (m_text != localized) {
    MLog(kLogError, kCategory, "Subtitle text for $%s:%s, title number %d (line %d) is different from localized text %s",
         m_scene, m_element, m_title, m_line, key.c_str());
  }
}

}  // namespace

int MReadSubtitles(const char* text, size_t length, const char* file, const char* sceneName, const char* elementName,
                   const char* shortName, MArray* times, MArray* durations, const MSubtitleCheck& check) {
  // Null names become empty strings, so Key and the messages never format a null pointer.
  Reader reader(file ? file : "", sceneName ? sceneName : "", elementName ? elementName : "",
                shortName ? shortName : "", times, durations, check);
  return text ? reader.Run(text, length) : 0;
}

void MLoadSubtitles(MElement* element, const MSubtitleCheck& check) {
  if (!element || !element->name || !element->scene) return;
  MScene* scene = element->scene;
  const char* name = element->name->Text();
  // movie_ may appear anywhere in the name, and the short name is everything after it:
  // hall_movie_intro gives intro.
  const char* movie = strstr(name, "movie_");
  if (!movie || !scene->folder) return;
  std::string path = std::string(scene->folder->Text()) + "/" + name + ".srt";
  MTextBuffer buffer;
  if (!buffer.LoadText(path.c_str())) return;  // no subtitles
  const char* shortName = movie + 6;
  MArray* times = nullptr;
  MArray* durations = nullptr;
  // Without a script both arrays stay null; the file is still read so that the localization checks
  // run.
  if (scene->script) {
    // The scene is prepared before its script is compiled: the arrays are made here for the script to find.
    times = scene->script->Array(kRowVariable, Intern(("Subtitles_sub_" + std::string(shortName) + "_time[]").c_str()), true);
    durations = scene->script->Array(
        kRowVariable, Intern(("Subtitles_sub_" + std::string(shortName) + "_duration[]").c_str()), true);
  }
  MReadSubtitles(buffer.Data(), buffer.Length(), path.c_str(), scene->name ? scene->name->Text() : "", name, shortName,
                 times, durations, check);
}
