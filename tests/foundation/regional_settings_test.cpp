/*
 * Tests the regional settings in three layers. First, RegionalSettings built from raw locale
 * strings and from the user's environment. Second, proof that FormatFixed, ReadMoney, ReadCount,
 * FormatDateTime and ReadDateTime give the same results whatever the process locale's radix.
 * Third, that the service's plain money and date forms are read under each locale alongside that
 * locale's own forms. LocaleEnvironment saves and restores the locale variables around tests that
 * call setenv. Checks that need an installed system locale are skipped or reported when the locale
 * is absent.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "regional_fixtures.h"
#include "services/date_text.h"
#include "services/date_time.h"
#include "services/errors.h"
#include "services/number_text.h"
#include "services/regional_settings.h"

namespace {

// Each row feeds locale-style strings and names the settings expected. The date order follows the
// order of the day, month and year fields, and "%F" counts as year-month-day. A space between
// fields, or an empty format, gives "-" as the date separator. An empty radix becomes ".", and a
// thousands separator equal to the radix is dropped.
TEST(RegionalSettings, FromLocaleInfo) {
    struct Case {
        const char* name;
        const char *radix, *thousands, *dateFormat, *timeFormat, *am, *pm;
        RegionalSettings expected;
    };
    const Case cases[] = {
        {"C", ".", "", "%m/%d/%y", "%H:%M:%S", "AM", "PM",
         Settings(".", "", DateOrder::MonthDayYear, "/")},
        {"de_DE", ",", ".", "%d.%m.%Y", "%T", "", "",
         Settings(",", ".", DateOrder::DayMonthYear, ".")},
        {"en_US", ".", ",", "%m/%d/%Y", "%r", "AM", "PM",
         Settings(".", ",", DateOrder::MonthDayYear, "/")},
        {"zh_CN", ".", ",", "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5",
         "%H\xe6\x97\xb6%M\xe5\x88\x86%S\xe7\xa7\x92", "\xe4\xb8\x8a\xe5\x8d\x88",
         "\xe4\xb8\x8b\xe5\x8d\x88", kChina},
        {"hu_HU", ",", " ", "%Y. %m. %d.", "%H:%M:%S", "de.", "du.",
         Settings(",", " ", DateOrder::YearMonthDay, ".", ":", "de.", "du.")},
        {"fr_FR", ",", "\xe2\x80\xaf", "%d/%m/%Y", "%H:%M:%S", "", "", kFrance},
        {"iso", ".", "", "%F", "%R", "AM", "PM", Settings(".", "", DateOrder::YearMonthDay, "-")},
        {"fi_FI", ",", "\xc2\xa0", "%-d.%-m.%Y", "%H.%M.%S", "", "",
         Settings(",", "\xc2\xa0", DateOrder::DayMonthYear, ".", ".")},
        {"spaceSeparated", ".", ",", "%d %m %Y", "%H %M", "AM", "PM",
         Settings(".", ",", DateOrder::DayMonthYear, "-")},
        {"emptyRadix", "", "", "", "", "", "", Settings(".", "", DateOrder::YearMonthDay, "-")},
        {"groupingLikeRadix", ",", ",", "%d.%m.%Y", "%H:%M", "", "",
         Settings(",", "", DateOrder::DayMonthYear, ".")},
    };
    for (const Case& c : cases) {
        // The six strings go in the order radix, thousands, date format, time format, am word, pm
        // word.
        const RegionalSettings s = RegionalSettings::FromLocaleInfo(
            c.radix, c.thousands, c.dateFormat, c.timeFormat, c.am, c.pm);
        const RegionalSettings& e = c.expected;
        // Each field is checked on its own, so a failure names both the field and the row's
        // locale.
        EXPECT_EQ(s.decimalSeparator, e.decimalSeparator) << c.name;
        EXPECT_EQ(s.thousandSeparator, e.thousandSeparator) << c.name;
        EXPECT_EQ(s.dateOrder, e.dateOrder) << c.name;
        EXPECT_EQ(s.dateSeparator, e.dateSeparator) << c.name;
        EXPECT_EQ(s.timeSeparator, e.timeSeparator) << c.name;
        EXPECT_EQ(s.amWord, e.amWord) << c.name;
        EXPECT_EQ(s.pmWord, e.pmWord) << c.name;
    }
}

// The environment's locale is restored whatever happens in between.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(name);
            // An unset variable is stored as nullopt, so TearDown can tell "was unset" from "was
            // set to empty".
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    // This restores only the environment. Any setlocale change made by a test is left to that test
    // to undo.
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(LocaleEnvironment, FromUserLocaleReadsTheEnvironment) {
    // With these unset, LC_ALL alone decides the locale that FromUserLocale reads.
    unsetenv("LC_NUMERIC");
    unsetenv("LC_TIME");
    unsetenv("LANG");
    // The C locale, and a locale that is not installed, which falls back to it.
    for (const char* name : {"C", "POSIX", "xx_NOWHERE.UTF-8"}) {
        setenv("LC_ALL", name, 1);
        // Every name, including one that is not installed, must yield the C locale's values, the
        // same as the "C" row of FromLocaleInfo.
        const RegionalSettings s = RegionalSettings::FromUserLocale();
        EXPECT_EQ(s.decimalSeparator, ".") << name;
        EXPECT_EQ(s.thousandSeparator, "") << name;
        EXPECT_EQ(s.dateOrder, DateOrder::MonthDayYear) << name;
        EXPECT_EQ(s.dateSeparator, "/") << name;
        EXPECT_EQ(s.timeSeparator, ":") << name;
        EXPECT_EQ(s.amWord, "AM") << name;
        EXPECT_EQ(s.pmWord, "PM") << name;
    }
}

// Qt sets the process locale from the environment at start; with a comma radix in LC_NUMERIC
// every conversion must still give what it gives under "C".
// The number as text without the C locale (std::to_string follows it).
std::string Shortest(double value) {
    // std::to_chars without a format writes the shortest text that reads back to the same double,
    // and does so independently of the process locale.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// This collects formatted and parsed results for both fixtures. A ConvertError is recorded as its
// message rather than ending the run, so the two runs can still be compared entry by entry. A
// throw skips the remaining reads of that fixture in both runs alike.
std::vector<std::string> Conversions() {
    std::vector<std::string> out;
    for (const RegionalSettings* s : {&kChina, &kGermany}) {
        out.push_back(FormatFixed(2.25, 1, *s));
        out.push_back(FormatFixed(29.9, 2, *s));
        out.push_back(FormatFixed(1e20, 2, *s));
        out.push_back(FormatDateTime(EncodeDateTime(2026, 12, 10, 14, 30, 15, 250), *s));
        try {
            out.push_back(Shortest(ReadMoney(s == &kChina ? "1,234.5" : "1.234,5", *s)));
            out.push_back(std::to_string(ReadCount("1,234", kChina)));
            out.push_back(Shortest(ReadDateTime(
                s == &kChina ? "2026-12-10 14:30:15.5" : "10.12.2026 14:30:15,5", *s, 2026)));
        } catch (const ConvertError& e) {
            out.push_back(e.what());
        }
    }
    return out;
}

TEST(RegionalConversions, DoNotDependOnTheProcessLocale) {
    // The result of setlocale is copied at once, because the returned pointer may be overwritten
    // by later setlocale calls.
    const std::string saved = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "C");
    const std::vector<std::string> underC = Conversions();
    const char* found = nullptr;
    // Installed locales vary between machines, so several comma-radix names are tried. The first
    // one that LC_NUMERIC accepts is used, and only LC_NUMERIC is changed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8",
                             "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "pt_BR.UTF-8"}) {
        if (setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    std::vector<std::string> underComma;
    if (found)
        underComma = Conversions();
    // The locale is restored before the skip or the check, so neither leaves the process locale
    // altered for later tests.
    setlocale(LC_ALL, saved.c_str());
    if (!found)
        GTEST_SKIP() << "no comma-radix locale is installed";
    EXPECT_EQ(underComma, underC) << "under " << found;
}

// The service writes "29.9" and "2030-12-31 20:00:00" whatever locale its reader runs under.
// Every locale reads its own forms as before and, where they refuse a text, the service's plain
// forms; what neither takes stays refused. Each row runs against the locale as glibc describes
// it when that locale is installed, and against the fixture that stands for it in any case.
struct LocaleRow {
    const char* locale;
    const RegionalSettings* fixture;
};

// The order of these rows fixes the column used in the four-element money and when arrays below.
const LocaleRow kLocaleRows[] = {{"de_DE.UTF-8", &kGermany},
                                 {"en_US.UTF-8", &kUnitedStates},
                                 {"zh_CN.UTF-8", &kChina},
                                 {"C", &kPlainC}};

struct PlainFormCase {
    const char* text;
    // Per row of kLocaleRows: the value read, or nullopt when refused.
    std::optional<double> money[4];
};

struct PlainDateCase {
    const char* text;
    std::optional<DateTime> when[4];
};

// The row picks the expected column, and where labels each failure with the fixture or locale
// under test.
void ExpectPlainForms(const RegionalSettings& settings, size_t row, const std::string& where) {
    const std::optional<double> no;
    // For example, "1.299" reads 1299 under the German row because German grouping accepts it
    // first, while the other three rows read 1.299 through the plain form. "1,299.5" is refused
    // under the German row and under the C row, which has no grouping.
    const PlainFormCase money[] = {
        {"29.9", {29.9, 29.9, 29.9, 29.9}},
        {"0.05", {0.05, 0.05, 0.05, 0.05}},
        {"29,9", {29.9, no, no, no}},
        {"1,299.5", {no, 1299.5, 1299.5, no}},
        {"1.299,5", {1299.5, no, no, no}},
        // German grouping takes it first: the regional reading stands.
        {"1.299", {1299.0, 1.299, 1.299, 1.299}},
        {"29.9.1", {no, no, no, no}},
    };
    for (const PlainFormCase& c : money) {
        if (c.money[row]) {
            EXPECT_EQ(ReadMoney(c.text, settings), *c.money[row]) << where << " '" << c.text << "'";
        } else {
            EXPECT_THROW(ReadMoney(c.text, settings), ConvertError)
                << where << " '" << c.text << "'";
        }
    }
    const DateTime evening = EncodeDateTime(2030, 12, 31, 20, 0);
    const DateTime quarter = EncodeDateTime(2030, 12, 31, 20, 0, 0, 250);
    const std::optional<DateTime> none;
    // The zh_CN column reads "30-12-31 20:00" through its own year-first form, giving 2030-12-31,
    // while the other rows refuse it.
    const PlainDateCase dates[] = {
        {"2030-12-31 20:00:00", {evening, evening, evening, evening}},
        {"2030/12/31 20:00", {evening, evening, evening, evening}},
        {"2030-12-31 20:00:00.250", {quarter, quarter, quarter, quarter}},
        {"2030-12-31 8:00 PM", {evening, evening, evening, evening}},
        {"31.12.2030 20:00", {evening, none, none, none}},
        {"12/31/2030 8:00 PM", {none, evening, none, evening}},
        // Not the plain form: the first number is not a four-digit year, the separators are
        // neither "-" nor "/", or the date does not exist.
        {"30-12-31 20:00", {none, none, EncodeDateTime(2030, 12, 31, 20, 0), none}},
        {"2030.12.31 20:00", {none, none, none, none}},
        {"2030-12/31 20:00", {none, none, none, none}},
        {"2030-02-30 20:00", {none, none, none, none}},
    };
    for (const PlainDateCase& c : dates) {
        if (c.when[row]) {
            EXPECT_EQ(ReadDateTime(c.text, settings, 2026), *c.when[row])
                << where << " '" << c.text << "'";
        } else {
            EXPECT_THROW(ReadDateTime(c.text, settings, 2026), ConvertError)
                << where << " '" << c.text << "'";
        }
    }
}

// Every row is always checked against its fixture. The real locale is checked too, through
// FromUserLocale with LC_ALL set, but only when newlocale can build it. newlocale probes without
// touching the process locale, and the result is freed at once. Missing locales are printed
// instead of failing the test.
TEST_F(LocaleEnvironment, ServicePlainFormsReadUnderEveryLocale) {
    unsetenv("LC_NUMERIC");
    unsetenv("LC_TIME");
    unsetenv("LANG");
    std::string missing;
    for (size_t row = 0; row < std::size(kLocaleRows); ++row) {
        const LocaleRow& r = kLocaleRows[row];
        ExpectPlainForms(*r.fixture, row, std::string("fixture for ") + r.locale);
        const locale_t installed = newlocale(LC_ALL_MASK, r.locale, nullptr);
        if (installed == nullptr) {
            missing += std::string(" ") + r.locale;
            continue;
        }
        freelocale(installed);
        setenv("LC_ALL", r.locale, 1);
        ExpectPlainForms(RegionalSettings::FromUserLocale(), row, r.locale);
    }
    if (!missing.empty())
        std::printf("not installed, read through their fixtures only:%s\n", missing.c_str());
}

}  // namespace
