#pragma once
// Date-time values: local time as a day count since 30 December 1899 00:00, the fraction being
// the time of day. The values themselves carry no time zone; the UTC offsets below say where a
// change of offset (daylight saving) lies between two of them.

#include <cstdint>

using DateTime = double;

// The day count of a calendar date and time; throws ConvertError for an impossible date.
DateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0);

struct DateTimeParts {
    int year, month, day, hour, minute, second, millisecond;
};
DateTimeParts DecodeDateTime(DateTime value);

// The current local date and time, milliseconds included.
DateTime CurrentLocalDateTime();

// The local time now together with the UTC offset it was read with.
struct LocalClockReading {
    DateTime time;
    int32_t utcOffsetSeconds;  // east of UTC
};
LocalClockReading ReadLocalClock();

// The UTC offset (seconds east) that the system's time-zone rules give a local date and time. A
// time that a change of offset skips or repeats reads as the C library's mktime chooses; a value
// that is no number reads as 0.
int32_t UtcOffsetAt(DateTime local);
