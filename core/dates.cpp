/*
 * Converts between a time_t and a local date text of colon-separated fields. TimeToText clamps
 * each broken-down field and formats it. TextToTime and DateTextToCalendarTime both split the text
 * with SplitDateFields and ParseField, then build the time with mktime; only the first clamps
 * every field.
 */
#include "core/dates.h"

#include <cstdio>
#include <cstring>

namespace {

int Clamp(long long value, int low, int high) {
  if (value < low) return low;
  if (value > high) return high;
  return int(value);
}

// One field: an optional "-" and decimal digits, read up to the first other byte. Large values saturate
// so that clamping still sees them as large.
long long ParseField(const char* begin, const char* end) {
  bool negative = false;
  if (begin < end && *begin == '-') {
    negative = true;
    ++begin;
  }
  long long value = 0;
  for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin) {
    // Once the value reaches 100000000, further digits are ignored, so "99999999999" stays above
    // every clamp bound instead of overflowing.
    if (value < 100000000) value = value * 10 + (*begin - '0');
  }
  return negative ? -value : value;
}

}  // namespace

size_t TimeToText(time_t time, bool withDst, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  struct tm local;
  // If localtime_r fails, the zeroed fields clamp to 1900:01:01:00:00:00.
  if (!localtime_r(&time, &local)) std::memset(&local, 0, sizeof(local));
  int year = Clamp(1900LL + local.tm_year, 1900, 2999);
  int month = Clamp(1LL + local.tm_mon, 1, 12);
  int day = Clamp(local.tm_mday, 1, 31);
  int hour = Clamp(local.tm_hour, 0, 23);
  int minute = Clamp(local.tm_min, 0, 59);
  int second = Clamp(local.tm_sec, 0, 59);
  bool dst = local.tm_isdst > 0;
  int n;
  if (withDst) {
    n = std::snprintf(out, capacity, "%.4d:%.2d:%.2d:%.2d:%.2d:%.2d+%.1d", year, month, day, hour, minute, second,
                      dst ? 1 : 0);
  } else {
    // An hour of 0 is left alone, so the day never steps back.
    if (dst && hour > 0) --hour;
    n = std::snprintf(out, capacity, "%.4d:%.2d:%.2d:%.2d:%.2d:%.2d", year, month, day, hour, minute, second);
  }
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // snprintf reports the untruncated length, so the count is cut to what fits: capacity 10 with 19
  // characters returns 9.
  return size_t(n) < capacity ? size_t(n) : capacity - 1;
}

namespace {

// Splits a date text at ":" from the right into fields[0] (second) .. fields[5] (year).
void SplitDateFields(const char* text, long long fields[6]) {
  if (!text) text = "";
  const char* end = text + std::strlen(text);
  for (int f = 0; f < 6; ++f) {
    // Walks back to the previous ':' or the start: "12:30" gives fields[0]=30 and fields[1]=12,
    // and the others stay 0.
    const char* begin = end;
    while (begin > text && begin[-1] != ':') --begin;
    fields[f] = ParseField(begin, end);
    if (begin == text) break;
    end = begin - 1;
  }
}

}  // namespace

time_t TextToTime(const char* text) {
  long long fields[6] = {0, 0, 0, 0, 0, 0};
  SplitDateFields(text, fields);
  struct tm local;
  std::memset(&local, 0, sizeof(local));
  local.tm_year = Clamp(fields[5], 1900, 2999) - 1900;
  local.tm_mon = Clamp(fields[4], 1, 12) - 1;
  local.tm_mday = Clamp(fields[3], 1, 31);
  local.tm_hour = Clamp(fields[2], 0, 23);
  local.tm_min = Clamp(fields[1], 0, 59);
  local.tm_sec = Clamp(fields[0], 0, 59);
  // Passing -1 lets mktime decide whether daylight saving applies.
  local.tm_isdst = -1;
  return mktime(&local);
}

time_t DateTextToCalendarTime(const char* text) {
  long long fields[6] = {0, 0, 0, 0, 0, 0};
  SplitDateFields(text, fields);
  struct tm local;
  std::memset(&local, 0, sizeof(local));
  local.tm_year = Clamp(fields[5], 1900, 2999) - 1900;
  // mktime normalises out-of-range fields, so month 13 becomes January of the next year.
  local.tm_mon = Clamp(fields[4], -1000000, 1000000) - 1;
  local.tm_mday = Clamp(fields[3], -1000000, 1000000);
  local.tm_hour = Clamp(fields[2], -1000000, 1000000);
  local.tm_min = Clamp(fields[1], -1000000, 1000000);
  local.tm_sec = Clamp(fields[0], -1000000, 1000000);
  local.tm_isdst = -1;
  return mktime(&local);
}
