// Date values in both text forms, under fixed time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/dates.h"

namespace {

// Each test starts with TZ set to "UTC0"; TearDown puts TZ back exactly as it was, unsetting it
// when it had been unset, and calls tzset so the C library picks up the change.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadZone = tz != nullptr;
    if (tz) m_oldZone = tz;
    UseZone("UTC0");
  }
  void TearDown() override {
    if (m_hadZone) {
      setenv("TZ", m_oldZone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  static std::string Text(time_t t, bool withDst) {
    char buffer[64];
    TimeToText(t, withDst, buffer, sizeof(buffer));
    return buffer;
  }

 private:
  bool m_hadZone = false;
  std::string m_oldZone;
};

TEST_F(Dates, BothForms) {
  // The withDst form adds a "+N" suffix, which is "+0" in UTC; the other form ends at the seconds.
  EXPECT_EQ(Text(0, true), "1970:01:01:00:00:00+0");
  EXPECT_EQ(Text(0, false), "1970:01:01:00:00:00");
  // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 in UTC.
  EXPECT_EQ(Text(1700000000, false), "2023:11:14:22:13:20");
}

TEST_F(Dates, ThreeFieldsFillFromTheRight) {
  // Fields fill from the right, so one field is the seconds; missing date fields default to
  // 1900:01:01 and missing time fields to 0.
  EXPECT_EQ(Text(TextToTime("12:34:56"), false), "1900:01:01:12:34:56");
  EXPECT_EQ(Text(TextToTime("7"), false), "1900:01:01:00:00:07");
  EXPECT_EQ(Text(TextToTime(""), false), "1900:01:01:00:00:00");
  EXPECT_EQ(Text(TextToTime(nullptr), false), "1900:01:01:00:00:00");
}

TEST_F(Dates, FieldsAreClamped) {
  // Each field is clamped to its range: year 3500 becomes 2999, month 13 becomes 12, hour 25
  // becomes 23, and minutes and seconds become 59; too-small values clamp up to
  // 1900:01:01:00:00:00.
  EXPECT_EQ(Text(TextToTime("3500:13:31:25:61:99"), false), "2999:12:31:23:59:59");
  EXPECT_EQ(Text(TextToTime("1800:-4:0:-1:-1:-1"), false), "1900:01:01:00:00:00");
  EXPECT_EQ(Text(TextToTime("2024:02:10:08:30:00+1"), false), "2024:02:10:08:30:00");
  // A year too large for any integer still clamps to 2999 instead of wrapping around.
  EXPECT_EQ(Text(TextToTime("99999999999999999999:1:1:0:0:0"), false), "2999:01:01:00:00:00");
  // More than six fields: only the last six count.
  EXPECT_EQ(Text(TextToTime("1:2001:02:03:04:05:06"), false), "2001:02:03:04:05:06");
}

TEST_F(Dates, RoundTrip) {
  // The values cover the epoch, the last second of its first day, the leap day 2000-02-29 and
  // 2099-12-31 23:59:59, each checked in both forms.
  for (time_t t : {time_t(0), time_t(86399), time_t(951782400), time_t(1700000000), time_t(4102444799)}) {
    EXPECT_EQ(TextToTime(Text(t, true).c_str()), t) << t;
    EXPECT_EQ(TextToTime(Text(t, false).c_str()), t) << t;
  }
}

TEST_F(Dates, DaylightSavingTime) {
  // Central European time: one hour east of UTC, with summer time from the last Sunday in March to
  // the last Sunday in October.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  time_t summer = TextToTime("2024:07:01:12:00:00");
  // In summer, the withDst form shows wall-clock time with "+1", and the standard form shows one
  // hour earlier.
  EXPECT_EQ(Text(summer, true), "2024:07:01:12:00:00+1");
  EXPECT_EQ(Text(summer, false), "2024:07:01:11:00:00");
  EXPECT_EQ(TextToTime(Text(summer, true).c_str()), summer);
  time_t winter = TextToTime("2024:01:15:00:30:00");
  EXPECT_EQ(Text(winter, true), "2024:01:15:00:30:00+0");
  EXPECT_EQ(Text(winter, false), "2024:01:15:00:30:00");
  // Midnight in summer stays at hour 0 in the standard-time form.
  EXPECT_EQ(Text(TextToTime("2024:07:01:00:30:00"), false), "2024:07:01:00:30:00");
}

// With a 7-byte buffer, 6 characters and a terminator are written and 6 is returned; the sentinel
// at byte 7 shows nothing was written past that size, and size 0 writes nothing.
TEST_F(Dates, SmallBuffersAreNeverOverrun) {
  char buffer[8];
  buffer[7] = '#';
  size_t n = TimeToText(0, true, buffer, 7);
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buffer, "1970:0");
  EXPECT_EQ(buffer[7], '#');
  EXPECT_EQ(TimeToText(0, true, buffer, 0), 0u);
}

}  // namespace
