// Date values: texts "YYYY:MM:DD:hh:mm:ss" (local time), optionally followed by "+d" (daylight saving).
#pragma once

#include <cstddef>
#include <ctime>

/// Writes the local time of `time` as "%.4d:%.2d:%.2d:%.2d:%.2d:%.2d", with "+%.1d" (1 while daylight-saving
/// time is in effect, else 0) when `withDst` is set. Fields are clamped: year 1900-2999, month 1-12, day
/// 1-31, hour 0-23, minute and second 0-59. Without the daylight-saving digit the hour is given in
/// standard time (one less while daylight-saving time is in effect, not below 0). `out` receives at most
/// `capacity` bytes including the terminator; returns the length written.
size_t TimeToText(time_t time, bool withDst, char* out, size_t capacity);

/// Reads a date text: up to six fields split at ":" from the right (second, minute, hour, day, month,
/// year), each an optional "-" and decimal digits; missing leading fields count as 0; fields are clamped
/// as in TimeToText and the local calendar time is built with daylight saving unknown. Null reads as
/// the empty text (1900:01:01:00:00:00). Returns (time_t)-1 when the time cannot be represented.
time_t TextToTime(const char* text);

/// Reads a date text like TextToTime but lets the calendar roll over instead of clamping: only the year is
/// clamped to 1900-2999; a day 35 becomes a day of the next month, a minute 75 a minute of the next hour.
/// Fields beyond +-1,000,000 are held there. Returns (time_t)-1 when the time cannot be represented.
time_t DateTextToCalendarTime(const char* text);
