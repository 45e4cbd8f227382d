/*
 * Reads and writes date-time text by the regional settings, using a small scanner over a
 * string_view. ParseDateTime takes two or three date numbers in the settings' order, then an
 * optional time with an AM/PM marker before or after it, and hands the fields to EncodeDateTime,
 * whose range errors become an empty result. ReadDateTime tries the regional form first and then
 * the plain year-first form with "-" or "/". FormatDateTime writes zero-padded fields with a
 * four-digit year, so that its output reads back.
 */
#include "services/date_text.h"

#include <charconv>
#include <optional>

#include "services/errors.h"
#include "services/text_utils.h"

// Written by hand and through std::to_chars, which never look at the C locale.

namespace {

struct DateScanner {
    std::string_view text;
    size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    void SkipBlanks() {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    }
    // A run of decimal digits; its length goes to `length`.
    bool Number(int& value, int& length) {
        SkipBlanks();
        const size_t start = pos;
        long long v = 0;
        while (pos < text.size() && IsAsciiDigit(text[pos])) {
            // At most nine digits are taken, so the value always fits an int; a tenth digit fails
            // the whole number.
            if (pos - start >= 9)
                return false;
            v = v * 10 + (text[pos] - '0');
            ++pos;
        }
        length = static_cast<int>(pos - start);
        value = static_cast<int>(v);
        return length > 0;
    }
    // The separator, blanks before it allowed; the position is left alone when it is not there.
    bool Separator(std::string_view separator) {
        const size_t saved = pos;
        SkipBlanks();
        if (StartsWithAt(text, pos, separator)) {
            pos += separator.size();
            return true;
        }
        pos = saved;
        return false;
    }
    // 0 none, 1 AM, 2 PM.
    int Marker(const RegionalSettings& settings) {
        const size_t saved = pos;
        SkipBlanks();
        // The regional words are tried before the English ones, ignoring case; an even index means
        // AM and an odd one PM.
        const std::string_view words[] = {settings.amWord, settings.pmWord, "AM", "PM"};
        for (int i = 0; i < 4; ++i) {
            if (StartsWithIgnoringCase(text, pos, words[i])) {
                pos += words[i].size();
                return i % 2 == 0 ? 1 : 2;
            }
        }
        pos = saved;
        return 0;
    }
};

int PlaceTwoDigitYear(int year, int currentYear) {
    const int windowStart = currentYear - 50;
    // The window is the 100 years from currentYear - 50. Example with currentYear 2024:
    // windowStart is 1974 and year 73 gives 1900 + 73 = 1973, which is below 1974 and so becomes
    // 2073; year 74 stays 1974.
    int placed = windowStart / 100 * 100 + year;
    if (placed < windowStart)
        placed += 100;
    return placed;
}

std::optional<DateTime> ParseDateTime(std::string_view raw, const RegionalSettings& settings,
                                      int currentYear) {
    DateScanner scan{TrimWhite(raw)};
    int numbers[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int count = 0;
    if (!scan.Number(numbers[0], lengths[0]))
        return std::nullopt;
    if (!scan.Separator(settings.dateSeparator))
        return std::nullopt;
    if (!scan.Number(numbers[1], lengths[1]))
        return std::nullopt;
    count = 2;
    if (scan.Separator(settings.dateSeparator)) {
        if (!scan.Number(numbers[2], lengths[2]))
            return std::nullopt;
        count = 3;
    }

    // A date of two numbers keeps currentYear, and yearLength starts at 4 so that this year is not
    // windowed. With three numbers, a year of one or two digits is windowed, while "024" has three
    // digits and stays year 24.
    int year = currentYear, month = 0, day = 0, yearLength = 4;
    if (count == 3) {
        switch (settings.dateOrder) {
            case DateOrder::DayMonthYear:
                day = numbers[0], month = numbers[1], year = numbers[2], yearLength = lengths[2];
                break;
            case DateOrder::MonthDayYear:
                month = numbers[0], day = numbers[1], year = numbers[2], yearLength = lengths[2];
                break;
            case DateOrder::YearMonthDay:
                year = numbers[0], month = numbers[1], day = numbers[2], yearLength = lengths[0];
                break;
        }
    } else if (settings.dateOrder == DateOrder::DayMonthYear) {
        day = numbers[0], month = numbers[1];
    } else {
        month = numbers[0], day = numbers[1];
    }
    if (yearLength <= 2)
        year = PlaceTwoDigitYear(year, currentYear);

    int hour = 0, minute = 0, second = 0, millisecond = 0;
    scan.SkipBlanks();
    if (!scan.AtEnd()) {
        // A marker may come before the hour ("PM 3:15") or after the time. Once a leading marker
        // is found, a trailing one is not looked for and is left as trailing text, which fails.
        int marker = scan.Marker(settings);
        int length = 0;
        if (!scan.Number(hour, length))
            return std::nullopt;
        if (!scan.Separator(settings.timeSeparator))
            return std::nullopt;
        if (!scan.Number(minute, length))
            return std::nullopt;
        if (scan.Separator(settings.timeSeparator)) {
            if (!scan.Number(second, length))
                return std::nullopt;
            // Unlike the other separators, no blanks are allowed before the decimal separator,
            // though Number still skips blanks after it.
            if (StartsWithAt(scan.text, scan.pos, settings.decimalSeparator)) {
                scan.pos += settings.decimalSeparator.size();
                // The digits are a count of milliseconds as written: ".5" is 5 ms and ".500"
                // is 500 ms, the way the platform's own reader takes them.
                if (!scan.Number(millisecond, length) || millisecond > 999)
                    return std::nullopt;
            }
        }
        if (marker == 0)
            marker = scan.Marker(settings);
        scan.SkipBlanks();
        if (!scan.AtEnd())
            return std::nullopt;
        // Under the 12-hour rule, hours above 12 fail, 12 AM becomes 0 and 12 PM stays 12.
        // Example: "12:30 AM" gives 0:30 and "3:00 PM" gives 15:00.
        if (marker != 0) {
            if (hour > 12)
                return std::nullopt;
            if (hour == 12)
                hour = 0;
            if (marker == 2)
                hour += 12;
        }
    }
    // Impossible dates such as 31 February, and minutes or seconds above 59, come back as
    // ConvertError and turn into no value, so ReadDateTime can go on to try the plain form.
    try {
        return EncodeDateTime(year, month, day, hour, minute, second, millisecond);
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

void AppendPadded(std::string& out, int value, int width) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Zeros are added until the digits reach the width, and a longer number is written whole.
    // Example: 7 at width 2 gives "07".
    for (int n = static_cast<int>(result.ptr - buffer); n < width; ++n)
        out += '0';
    out.append(buffer, result.ptr);
}

// Whether the text's first number has four digits: the service's own year-first form.
bool StartsWithFourDigitYear(std::string_view text) {
    DateScanner scan{TrimWhite(text)};
    int value = 0, length = 0;
    return scan.Number(value, length) && length == 4;
}

// The service's plain form: year-month-day with "-" or "/", then the time as the regional
// settings write it or, failing that, with ":" and a "." before the milliseconds.
std::optional<DateTime> ParsePlainDateTime(std::string_view text, const RegionalSettings& settings,
                                           int currentYear) {
    // A text whose first number is not four digits is never read as year-first, so a day-first
    // text refused by the regional settings stays refused.
    if (!StartsWithFourDigitYear(text))
        return std::nullopt;
    // Each separator is tried first with the regional time and decimal separators and then with
    // ":" and ".", so there are at most four parses.
    for (const char* separator : {"-", "/"}) {
        RegionalSettings plain = settings;
        plain.dateOrder = DateOrder::YearMonthDay;
        plain.dateSeparator = separator;
        if (const auto value = ParseDateTime(text, plain, currentYear))
            return value;
        plain.timeSeparator = ":";
        plain.decimalSeparator = ".";
        if (const auto value = ParseDateTime(text, plain, currentYear))
            return value;
    }
    return std::nullopt;
}

}  // namespace

DateTime ReadDateTime(std::string_view text, const RegionalSettings& settings, int currentYear) {
    // A currentYear of 0 is replaced by the year read from the local clock on each call.
    if (currentYear == 0)
        currentYear = DecodeDateTime(CurrentLocalDateTime()).year;
    if (const auto value = ParseDateTime(text, settings, currentYear))
        return *value;
    // What the regional settings refuse may still be the service's own form, whatever locale
    // the user runs under.
    if (const auto value = ParsePlainDateTime(text, settings, currentYear))
        return *value;
    throw ConvertError(Quoted(text) + " is not a valid date and time");
}

std::string FormatDateTime(DateTime value, const RegionalSettings& settings) {
    const DateTimeParts parts = DecodeDateTime(value);
    // Four-digit years, so that reading the text back never applies the two-digit window.
    struct Field {
        int value, width;
    };
    // Example for DayMonthYear with "/" and ":": 5 March 2024 09:07:03.040 is written "05/03/2024
    // 09:07:03", then the decimal separator and "040".
    const Field year{parts.year, 4}, month{parts.month, 2}, day{parts.day, 2};
    Field order[3] = {year, month, day};
    if (settings.dateOrder == DateOrder::DayMonthYear) {
        order[0] = day, order[1] = month, order[2] = year;
    } else if (settings.dateOrder == DateOrder::MonthDayYear) {
        order[0] = month, order[1] = day, order[2] = year;
    }
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            out += settings.dateSeparator;
        AppendPadded(out, order[i].value, order[i].width);
    }
    out += ' ';
    AppendPadded(out, parts.hour, 2);
    out += settings.timeSeparator;
    AppendPadded(out, parts.minute, 2);
    out += settings.timeSeparator;
    AppendPadded(out, parts.second, 2);
    // Milliseconds are left out when they are zero, and ParseDateTime reads the shorter text as
    // zero milliseconds. Padding to three digits keeps the value when it is read back, because
    // "040" is read as 40.
    if (parts.millisecond != 0) {
        out += settings.decimalSeparator;
        AppendPadded(out, parts.millisecond, 3);
    }
    return out;
}
