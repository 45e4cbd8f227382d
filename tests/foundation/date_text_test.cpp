/*
 * Tests that ReadDateTime reads regional date and time text and that FormatDateTime writes it,
 * using the settings fixtures kChina, kGermany, kUnitedStates, kFrance and kPlainC. Each expected
 * value is built with EncodeDateTime and compared exactly, so these tests also rely on that
 * encoder. ReadDateTime takes a current year as its third argument. That year decides which
 * century a two-digit year falls in and fills in the year when the text omits it. The final test
 * formats values with every setting and reads them back, checking that text survives the round
 * trip to within half a millisecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "regional_fixtures.h"
#include "services/date_text.h"
#include "services/date_time.h"
#include "services/errors.h"

namespace {

// A case whose parts are empty expects ReadDateTime to throw ConvertError for that text and
// setting.
struct DateCase {
    const char* text;
    const RegionalSettings* settings;
    std::optional<DateTimeParts> parts;
};

// The time fields default to zero, so date-only cases expect midnight.
DateTimeParts P(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return DateTimeParts{y, mo, d, h, mi, s, ms};
}

// Every case is read with the current year 2026. So with two-digit years, "76" gives 1976 and "75"
// gives 2075, and month-day text gets the year 2026.
TEST(ReadDateTime, RegionalOrderAndTimeForms) {
    // Milliseconds are the written number, and it must not exceed 999. So ".0999" is accepted as
    // 999, but ".1000" and ".1234" are rejected. A bare "." and trailing words are rejected too.
    const DateCase cases[] = {
        // year-month-day
        {"2026-12-10 14:30:00", &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10 14:30", &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10", &kChina, P(2026, 12, 10)},
        {"2026-1-2 3:04:05", &kChina, P(2026, 1, 2, 3, 4, 5)},
        {"2026-12-10 14:30:15.250", &kChina, P(2026, 12, 10, 14, 30, 15, 250)},
        // The milliseconds are the number written, not a fraction of the second.
        {"2026-12-10 14:30:15.5", &kChina, P(2026, 12, 10, 14, 30, 15, 5)},
        {"2026-12-10 14:30:15.500", &kChina, P(2026, 12, 10, 14, 30, 15, 500)},
        {"2026-12-10 14:30:15.05", &kChina, P(2026, 12, 10, 14, 30, 15, 5)},
        {"2026-12-10 14:30:15.0999", &kChina, P(2026, 12, 10, 14, 30, 15, 999)},
        {"2026-12-10 14:30:15.999", &kChina, P(2026, 12, 10, 14, 30, 15, 999)},
        {"  2026-12-10  14:30:00 \r\n", &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10 2:30 PM", &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10 2:30pm", &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10 12:05 AM", &kChina, P(2026, 12, 10, 0, 5)},
        {"2026-12-10 12:05 PM", &kChina, P(2026, 12, 10, 12, 5)},
        {"2026-12-10 \xe4\xb8\x8b\xe5\x8d\x88"
         "2:30",
         &kChina, P(2026, 12, 10, 14, 30)},
        {"2026-12-10 2:30:00 \xe4\xb8\x8a\xe5\x8d\x88", &kChina, P(2026, 12, 10, 2, 30)},
        {"26-12-10 14:30", &kChina, P(2026, 12, 10, 14, 30)},  // 2-digit years: 1976..2075
        {"76-1-2", &kChina, P(1976, 1, 2)},
        {"75-1-2", &kChina, P(2075, 1, 2)},
        {"0-1-2", &kChina, P(2000, 1, 2)},
        {"0026-1-2", &kChina, P(26, 1, 2)},                 // four digits stand as written
        {"12-10 14:30", &kChina, P(2026, 12, 10, 14, 30)},  // two numbers: month, day
        {"2024-02-29 08:00", &kChina, P(2024, 2, 29, 8)},
        // day-month-year
        {"10.12.2026 14:30:00", &kGermany, P(2026, 12, 10, 14, 30)},
        {"10.12.26", &kGermany, P(2026, 12, 10)},
        {"10.12 14:30", &kGermany, P(2026, 12, 10, 14, 30)},  // two numbers: day, month
        {"10.12.2026 14:30:15,5", &kGermany, P(2026, 12, 10, 14, 30, 15, 5)},
        {"1/2/2026 10:00", &kFrance, P(2026, 2, 1, 10)},
        // month-day-year
        {"12/10/2026 2:30:05 PM", &kUnitedStates, P(2026, 12, 10, 14, 30, 5)},
        {"12/10/2026 14:30", &kUnitedStates, P(2026, 12, 10, 14, 30)},
        {"1/2/2026 10:00", &kUnitedStates, P(2026, 1, 2, 10)},
        {"2/29/2024", &kUnitedStates, P(2024, 2, 29)},
        // unreadable
        {"2026-02-30 10:00", &kChina, std::nullopt},  // impossible date
        {"2026-02-29", &kChina, std::nullopt},
        {"2026-13-01", &kChina, std::nullopt},
        {"31.04.2026", &kGermany, std::nullopt},
        {"13/10/2026", &kUnitedStates, std::nullopt},
        {"2/29/2026", &kUnitedStates, std::nullopt},
        {"2026-12-10 24:00", &kChina, std::nullopt},
        {"2026-12-10 14:60", &kChina, std::nullopt},
        {"2026-12-10 14:30:60", &kChina, std::nullopt},
        {"2026-12-10 13:00 PM", &kChina, std::nullopt},
        {"2026-12-10 14", &kChina, std::nullopt},
        {"2026-12-10 14:30:15.1234", &kChina, std::nullopt},
        {"2026-12-10 14:30:15.1000", &kChina, std::nullopt},
        {"2026-12-10 14:30:15.", &kChina, std::nullopt},
        {"2026-12-10 14:30:00 junk", &kChina, std::nullopt},
        {"2026.12.10 14:30", &kChina, std::nullopt},  // neither the regional nor a plain form
        {"10.12.2026 14.30", &kGermany, std::nullopt},
        {"2026", &kChina, std::nullopt},
        {"14:30", &kChina, std::nullopt},
        {"", &kChina, std::nullopt},
        {"-2026-12-10", &kChina, std::nullopt},
    };
    for (const DateCase& c : cases) {
        if (c.parts) {
            const DateTimeParts& p = *c.parts;
            // The values are compared with exact equality, not a tolerance. ReadDateTime must
            // therefore land on exactly the double that EncodeDateTime gives for the same parts.
            EXPECT_EQ(
                ReadDateTime(c.text, *c.settings, 2026),
                EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond))
                << "'" << c.text << "'";
        } else {
            EXPECT_THROW(ReadDateTime(c.text, *c.settings, 2026), ConvertError)
                << "'" << c.text << "'";
        }
    }
}

// The message must hold the whole input in single quotes, followed by the fixed wording.
TEST(ReadDateTime, ErrorTextQuotesTheInput) {
    try {
        ReadDateTime("2026-02-30 10:00", kChina, 2026);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'2026-02-30 10:00' is not a valid date and time");
    }
}

// The cases fit a window from fifty years before the current year to forty-nine after it. For
// 2000, "49" gives 2049 and "50" gives 1950. For 2100, "49" gives 2149 and "99" gives 2099.
TEST(ReadDateTime, TwoDigitYearWindowFollowsTheCurrentYear) {
    EXPECT_EQ(ReadDateTime("1/2/49", kUnitedStates, 2000), EncodeDateTime(2049, 1, 2));
    EXPECT_EQ(ReadDateTime("1/2/50", kUnitedStates, 2000), EncodeDateTime(1950, 1, 2));
    EXPECT_EQ(ReadDateTime("1/2/99", kUnitedStates, 2100), EncodeDateTime(2099, 1, 2));
    EXPECT_EQ(ReadDateTime("1/2/49", kUnitedStates, 2100), EncodeDateTime(2149, 1, 2));
    // With no year written, the current year passed in is used.
    EXPECT_EQ(ReadDateTime("12-31", kChina, 1999), EncodeDateTime(1999, 12, 31));
    // The current year defaults to the local clock's.
    const int year = DecodeDateTime(CurrentLocalDateTime()).year;
    // With no year passed, ReadDateTime reads the clock again after the line above. If the year
    // turns over in between, the read year is one higher, so both values are accepted.
    const DateTimeParts read = DecodeDateTime(ReadDateTime("06-15", kChina));
    EXPECT_TRUE(read.year == year || read.year == year + 1) << read.year;
}

// ---------------------------------------------------------------------------------------------

TEST(FormatDateTime, WritesTheRegionalOrderWith24HourTime) {
    struct Case {
        const RegionalSettings* settings;
        DateTime value;
        const char* text;
    };
    // Times are written zero-padded in 24-hour form. Milliseconds appear as three digits only when
    // they are non-zero, after the regional decimal separator: a point for kChina, a comma for
    // kGermany. Years below 1000 are padded to four digits.
    const Case cases[] = {
        {&kChina, EncodeDateTime(2026, 12, 10, 9, 5, 7), "2026-12-10 09:05:07"},
        {&kGermany, EncodeDateTime(2026, 12, 10, 9, 5, 7), "10.12.2026 09:05:07"},
        {&kUnitedStates, EncodeDateTime(2026, 12, 10, 21, 5, 7), "12/10/2026 21:05:07"},
        {&kChina, EncodeDateTime(2026, 12, 10, 9, 5, 7, 45), "2026-12-10 09:05:07.045"},
        {&kGermany, EncodeDateTime(2026, 1, 2, 0, 0, 0, 500), "02.01.2026 00:00:00,500"},
        {&kChina, EncodeDateTime(26, 1, 2), "0026-01-02 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.value, *c.settings), c.text);
}

TEST(FormatDateTime, ReadsBackToTheMillisecond) {
    const RegionalSettings* all[] = {&kChina, &kGermany, &kUnitedStates, &kFrance, &kPlainC};
    // The last two values are not whole milliseconds: the current clock reading and an arbitrary
    // fraction of a day.
    const DateTime values[] = {EncodeDateTime(2026, 12, 10, 14, 30),
                               EncodeDateTime(2027, 2, 28, 23, 59, 59, 999),
                               EncodeDateTime(1976, 1, 1),
                               EncodeDateTime(26, 6, 15, 12),
                               CurrentLocalDateTime(),
                               46366.123456789};
    for (const RegionalSettings* settings : all) {
        for (const DateTime value : values) {
            const std::string text = FormatDateTime(value, *settings);
            // Half a millisecond expressed in days is the most that rounding to whole milliseconds
            // in the text can lose.
            EXPECT_NEAR(ReadDateTime(text, *settings, 2026), value, 0.5 / 86400000.0) << text;
        }
    }
}

}  // namespace
