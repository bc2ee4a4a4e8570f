// The ring of the last log lines that on-screen tools show.
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/log_recent.h"

TEST(LogRecent, KeepsTheLastLinesOldestFirstAndCutsLongOnes) {
  MLogClearRecent();
  MLogRecentLine lines[kLogRecentLines];
  EXPECT_EQ(MLogCopyRecent(lines, kLogRecentLines), 0);
  for (int i = 1; i <= kLogRecentLines + 4; ++i) MLog(kLogDiagnostic, "Test", "line %d", i);
  MLog(kLogError, "", "%s", std::string(500, 'x').c_str());
  ASSERT_EQ(MLogCopyRecent(lines, kLogRecentLines), kLogRecentLines);
  // The oldest kept is the one logged kLogRecentLines - 1 lines before the long one.
  EXPECT_STREQ(lines[0].text, ("[Test]: line " + std::to_string(6)).c_str());
  EXPECT_EQ(lines[0].level, kLogDiagnostic);
  EXPECT_STREQ(lines[kLogRecentLines - 2].text, ("[Test]: line " + std::to_string(kLogRecentLines + 4)).c_str());
  EXPECT_EQ(std::string(lines[kLogRecentLines - 1].text), std::string(kLogRecentWidth - 1, 'x'));
  EXPECT_EQ(lines[kLogRecentLines - 1].level, kLogError);
  // Fewer asked for: the newest ones.
  ASSERT_EQ(MLogCopyRecent(lines, 2), 2);
  EXPECT_STREQ(lines[0].text, ("[Test]: line " + std::to_string(kLogRecentLines + 4)).c_str());
  MLogClearRecent();
  EXPECT_EQ(MLogCopyRecent(lines, 2), 0);
  MLogClearPending();
}
