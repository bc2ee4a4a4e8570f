/*
 * Tests the script lexer: MScriptTokenCutter splits one line into tokens, and MScriptLineReader
 * splits text into lines and counts them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_lexer.h"

namespace {

// Takes tokens until Next returns false, copying each view into a string.
std::vector<std::string> Cut(const std::string& line) {
  std::vector<std::string> out;
  MScriptTokenCutter cutter(line);
  std::string_view token;
  while (cutter.Next(&token)) out.emplace_back(token);
  return out;
}

TEST(ScriptLexer, CutsTokensAndComments) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"#x = 5 ; comment", {"#x", "=", "5"}},
      {"#x=5;c", {"#x=5"}},
      {"#x -- comment", {"#x"}},
      {"#x--y", {"#x"}},
      {"a//b c", {"a"}},
      {"// all comment", {}},
      {"; all comment", {}},
      {"error \"a b\" c", {"error", "\"a b\"", "c"}},
      {"\"a;b\"--c", {"\"a;b\"--c"}},
      {"str(\"x y\",1) z", {"str(\"x y\",1)", "z"}},
      {"\"open", {"\"open"}},
      {"'a b' x", {"'a b'", "x"}},
      {"-5 -x", {"-5", "-x"}},
      {"\t a \x01 b", {"a", "b"}},
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, Cut(c.line)) << c.line;
}

TEST(ScriptLexer, SplitsLinesAtEveryLineEnd) {
  // "\r\n" is one line end and a lone "\r" is another, but "\n\r" is two, giving the empty fourth
  // line. LineNumber is 6 after the last line.
  const std::string text = "a\r\nb\rc\n\rd\ne";
  MScriptLineReader reader;
  reader.Reset(text.data(), text.size());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(&line)) lines.emplace_back(line);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "", "d", "e"}), lines);
  EXPECT_EQ(6, reader.LineNumber());
}

}  // namespace
