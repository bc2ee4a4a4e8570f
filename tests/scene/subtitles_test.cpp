// SubRip subtitles of movie elements: the fixed-column timing line, title numbers, stopping at a bad
// title while keeping the ones read before, and the checks against the localization.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/array.h"
#include "core/value.h"
#include "scene/subtitles.h"
#include "scene/scene_test_util.h"

namespace {

// Gives the reader a lookup callback plus a user pointer. Text finds the key in the map and
// returns the stored string, or nullptr for an unknown key. The returned pointer stays valid only
// while that map entry is not changed or removed.
struct Localization {
  std::map<std::string, std::string> texts;
  static const char* Text(const char* key, void* user) {
    auto* self = static_cast<Localization*>(user);
    auto found = self->texts.find(key);
    return found == self->texts.end() ? nullptr : found->second.c_str();
  }
};

// Holds plain copies of what one MReadSubtitles call produced: the count it returned, the times
// and durations as doubles, and everything logged during the call.
struct Result {
  int stored = 0;
  std::vector<double> times, durations;
  std::string log;
};

// Runs the reader on `text` with a fixed file path and fixed names, so every message in these
// tests names 'intro/movie_intro.srt'. Passing defaultLanguage false turns off the comparison
// against the localization.
Result Read(const std::string& text, Localization* loc, bool defaultLanguage = true) {
  MArray times(nullptr, nullptr, 0), durations(nullptr, nullptr, 0);
  MSubtitleCheck check;
  check.text = &Localization::Text;
  check.user = loc;
  check.defaultLanguage = defaultLanguage;
  // Created before the read so that the reader's messages are collected, and read at 43 while it
  // is still alive.
  LogCapture log;
  Result r;
  r.stored = MReadSubtitles(text.data(), text.size(), "intro/movie_intro.srt", "intro", "movie_intro", "intro", &times,
                            &durations, check);
  // The arrays are read from index 1 up to and including Count, so index 0 is never used here.
  for (uint32_t i = 1; i <= times.Count(); ++i) r.times.push_back(ToNumber(times.Get(i)));
  for (uint32_t i = 1; i <= durations.Count(); ++i) r.durations.push_back(ToNumber(durations.Get(i)));
  r.log = log.Text();
  return r;
}

// The timing line is read by column: 01:02:03,500 is 3600 + 120 + 3 + 0.5 = 3723.5 seconds. The
// duration is end minus start: 3725.0 − 3723.5 = 1.5.
TEST(Subtitles, TimesAndDurationsFromTheFixedColumns) {
  Localization loc;
  loc.texts = {{"intro:sub_intro_01", "Hello"}, {"intro:sub_intro_02", "Two lines\r\nof text"}};
  // The first title ends its lines with CRLF and the second with LF only. The localized "Two
  // lines\r\nof text" is still expected to match the two-line title without a log message.
  Result r = Read(
      "1\r\n01:02:03,500 --> 01:02:05,000\r\nHello\r\n\r\n"
      "2\n00:00:10,250 --> 00:00:12,000\nTwo lines\nof text\n",
      &loc);
  EXPECT_EQ(r.stored, 2);
  ASSERT_EQ(r.times.size(), 2u);
  EXPECT_DOUBLE_EQ(r.times[0], 3723.5);
  EXPECT_DOUBLE_EQ(r.durations[0], 1.5);
  EXPECT_DOUBLE_EQ(r.times[1], 10.25);
  EXPECT_DOUBLE_EQ(r.durations[1], 1.75);
  EXPECT_EQ(r.log, "") << r.log;  // both texts match, the last title ends at the end of the file
}

TEST(Subtitles, BadTitlesStopReadingAndKeepWhatWasRead) {
  Localization loc;
  struct Case {
    const char* text;
    size_t stored;
    const char* message;
  } cases[] = {
      {"2\n00:00:01,000 --> 00:00:02,000\nA\n", 0,
       "[Localization]: Invalid title number in file 'intro/movie_intro.srt', line 1: expected 1, got 2"},
      {"1\n00:00:01,000 --> 00:00:02,000\nA\n\n-3\n00:00:03,000 --> 00:00:04,000\nB\n", 1,
       "[Localization]: Invalid title number in file 'intro/movie_intro.srt', line 5: must be larger than 0, got -3"},
      {"1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:05,000 --> 00:00:04,000\nB\n", 1,
       "[Localization]: Invalid title duration in file 'intro/movie_intro.srt', line 6: expected number larger than "
       "0, got -1"},
      {"1\n-1:00:01,000 --> 00:00:02,000\nA\n", 0,
       "[Localization]: Invalid title time in file 'intro/movie_intro.srt', line 2: expected number larger than 0, "
       "got -3599"},
      {"1\n00:00:01.000 -> 00:00:02,000\nA\n", 0,
       "[Localization]: Invalid title time in file 'intro/movie_intro.srt', line 2: expected hh:mm:ss,mmm --> "
       "hh:mm:ss,mmm, got '00:00:01.000 -> 00:00:02,000'"},
      // Lines before a title number that are empty or not numbers are skipped.
      {"\n# notes\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n", 1, ""},
  };
  for (const Case& c : cases) {
    Result r = Read(c.text, &loc, false);
    EXPECT_EQ(r.times.size(), c.stored) << c.text;
    if (*c.message) {
      // The message is searched with a trailing newline, so it must end a log line exactly.
      EXPECT_NE(r.log.find(std::string(c.message) + "\n"), std::string::npos) << r.log;
    } else {
      EXPECT_EQ(r.log, "") << r.log;
    }
  }
}

TEST(Subtitles, LocalizationChecksInTheDefaultLanguageOnly) {
  Localization loc;
  // The three entries give three different faults: entry 01 differs from the file's "Hello", entry
  // 02 is missing, and entry 03 has no title in the file.
  loc.texts = {{"intro:sub_intro_01", "Hello there"}, {"intro:sub_intro_03", "Extra"}};
  const std::string file =
      "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n"
      "2\n00:00:03,000 --> 00:00:04,000\nBye\n\n";
  Result r = Read(file, &loc);
  EXPECT_NE(r.log.find("[Localization]: Subtitle text for $intro:movie_intro, title number 1 (line 4) is different "
                       "from localized text intro:sub_intro_01\n"),
            std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("[Localization]: Subtitle text for $intro:movie_intro, title number 2(line 8) is missing "
                       "localization entry intro:sub_intro_02\n"),
            std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("[Localization]: Subtitle text for $intro:movie_intro, title number 3 (line 8) is missing for "
                       "localization intro:sub_intro_03\n"),
            std::string::npos)
      << r.log;

  // Another language: no checks, the times still stored.
  Result other = Read(file, &loc, false);
  // The same file and table that produced three messages above log nothing when the language is
  // not the default one.
  EXPECT_EQ(other.log, "");
  EXPECT_EQ(other.times.size(), 2u);
}

}  // namespace
