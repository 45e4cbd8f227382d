#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <string>

#include "deals/deal_clock.h"
#include "scoped_time_zone.h"

namespace {

constexpr double kMillisecond = 1.0 / 86400000.0;

std::string Shown(const Countdown& c) {
    return std::to_string(c.Hours) + "h " + std::to_string(c.Minutes) + "m " +
           std::to_string(c.Seconds) + "." + std::to_string(c.Tenths) + "s";
}

struct CountdownCase {
    const char* name;
    int64_t stopAfterCurMs;  // the stop time relative to the current time
    const char* shown;
};

class ComputeCountdownCases : public ::testing::TestWithParam<CountdownCase> {};

// 2026-12-10 12:00, a day count whose fraction is exact in binary.
constexpr double kNoon = 46366.5;

TEST_P(ComputeCountdownCases, Fields) {
    const DateTime cur = kNoon;
    const DateTime stop = AddMilliseconds(cur, GetParam().stopAfterCurMs);
    EXPECT_EQ(Shown(ComputeCountdown(stop, cur)), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Countdown, ComputeCountdownCases,
    ::testing::Values(CountdownCase{"equalTimes", 0, "0h 0m 0.0s"},
                      CountdownCase{"dayHoursMinutesSeconds", 93784560, "26h 3m 4.5s"},
                      CountdownCase{"threeDaysNotReducedToDays", 3 * 86400000LL, "72h 0m 0.0s"},
                      // an ended deal has no time left, however long ago it ended
                      CountdownCase{"ninetySecondsPast", -90250, "0h 0m 0.0s"},
                      CountdownCase{"oneSecondLater", -91250, "0h 0m 0.0s"},
                      CountdownCase{"pastByADay", -(86400000LL + 3723450), "0h 0m 0.0s"},
                      CountdownCase{"aMillisecondPast", -1, "0h 0m 0.0s"},
                      CountdownCase{"tenthsRoundDown", 999, "0h 0m 0.9s"},
                      CountdownCase{"justUnderAMinute", 59999, "0h 0m 59.9s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The date-time nearest to a whole millisecond of a day, as the clock and the feed produce them.
DateTime AtMillisecond(long long day, long long msOfDay) {
    return static_cast<double>(static_cast<long double>(day) +
                               static_cast<long double>(msOfDay) / 86400000.0L);
}

// The fields are truncated each on its own: when the two roundings put the stop time a hair
// short of one hour after the current time, every field reads its largest value below one hour
// instead of being rounded up to 1 h 0 m 0.0 s; when they fall the other way it reads 1 h.
TEST(ComputeCountdown, HourAheadTruncatesEachFieldOnItsOwn) {
    bool sawShort = false, sawExact = false;
    for (long long ms = 0; ms < 2000 * 37; ms += 37) {
        const DateTime cur = AtMillisecond(46366, 36000000 + ms);
        const DateTime stop = AtMillisecond(46366, 39600000 + ms);
        const std::string shown = Shown(ComputeCountdown(stop, cur));
        if (stop - cur < 1.0 / 24.0) {
            EXPECT_EQ(shown, "0h 59m 59.9s") << "at " << ms << " ms";
            sawShort = true;
        } else {
            EXPECT_EQ(shown, "1h 0m 0.0s") << "at " << ms << " ms";
            sawExact = true;
        }
    }
    EXPECT_TRUE(sawShort);
    EXPECT_TRUE(sawExact);
}

TEST(ComputeCountdown, HoursKeepOnlyTheLow32Bits) {
    // 178 956 971 days are 4 294 967 304 hours, which is 2^32 + 8.
    EXPECT_EQ(ComputeCountdown(178956971.0, 0.0).Hours, 8);
}

TEST(ComputeCountdown, ValuesNoDateCanHoldStayDefined) {
    for (const double far : {1e300, -1e300, double(INFINITY), double(NAN)}) {
        const Countdown c = ComputeCountdown(far, kNoon);
        EXPECT_GE(c.Minutes, 0);
        EXPECT_LT(c.Minutes, 60);
        EXPECT_GE(c.Seconds, 0);
        EXPECT_LT(c.Seconds, 60);
        EXPECT_GE(c.Tenths, 0);
        EXPECT_LT(c.Tenths, 10);
    }
    EXPECT_EQ(Shown(ComputeCountdown(NAN, kNoon)), "0h 0m 0.0s");
}

// Ten ticks of 100 ms move the clock by one second to within a few microseconds, from any
// present-day starting value, and a tick of 0 ms leaves it alone.
TEST(AddMilliseconds, TenTicksMakeOneSecond) {
    const DateTime starts[] = {46366.5,       46366.123456789, 45000.999999,
                               46366.0 + 0.1, 54789.75,        36526.0 + 1.0 / 3.0};
    for (const DateTime start : starts) {
        DateTime t = start;
        for (int tick = 0; tick < 10; ++tick)
            t = AddMilliseconds(t, 100);
        EXPECT_LT(std::fabs((t - start) * 86400.0 - 1.0), 3e-6) << std::to_string(start);
        EXPECT_EQ(AddMilliseconds(start, 0), start) << std::to_string(start);
    }
}

// The sum is formed in extended precision and rounded once, so each step lands on the double
// nearest to the exact t + n ms; plain double arithmetic would often miss it by a step.
TEST(AddMilliseconds, RoundsOnceToTheNearestDouble) {
#if !defined(__SIZEOF_FLOAT128__)
    GTEST_SKIP() << "no quadruple precision to compare with";
#else
    DateTime t = 46366.0;
    for (int i = 0; i < 5000; ++i) {
        for (const int64_t n : {int64_t{100}, int64_t{300}, int64_t{-100}, int64_t{86399999}}) {
            const __float128 exact =
                static_cast<__float128>(t) + static_cast<__float128>(n) / 86400000;
            ASSERT_EQ(AddMilliseconds(t, n), static_cast<double>(exact))
                << std::to_string(t) << " + " << n << " ms";
        }
        t = AddMilliseconds(t, 100 + i % 7);
    }
#endif
}

TEST(AddMilliseconds, MovesBothWaysByWholeMilliseconds) {
    struct Case {
        int64_t n;
        double days;
    };
    const Case cases[] = {{300, 300 * kMillisecond}, {-300, -300 * kMillisecond},
                          {86400000, 1.0},           {-86400000LL * 365, -365.0},
                          {1, kMillisecond},         {3600000, 1.0 / 24.0}};
    for (const Case& c : cases) {
        const DateTime t = AddMilliseconds(46366.25, c.n);
        EXPECT_NEAR(t, 46366.25 + c.days, 1e-6 * kMillisecond) << c.n;
    }
}

// The clock follows the time that has passed on the elapsed-time clock, in whole 100 ms steps,
// however the ticks that read it came.
TEST(SteppingClock, FollowsTheTimeThatHasPassedInWholeSteps) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        milliseconds passed;
        int64_t steps;
    };
    const Case cases[] = {
        {"not yet a step", milliseconds(99), 0},
        {"one step", milliseconds(100), 1},
        {"ten ticks merged into one", milliseconds(1000), 10},
        {"paused for 20 s", milliseconds(20050), 200},
        {"suspended for 8 h", std::chrono::hours(8) + milliseconds(199), 288001},
    };
    for (const Case& c : cases) {
        milliseconds now(123456789);
        SteppingClock clock([&now] { return now; });
        clock.set(kNoon);
        EXPECT_EQ(clock.now(), kNoon) << c.name;
        now += c.passed;
        EXPECT_EQ(clock.steps(), c.steps) << c.name;
        // Exactly the start moved on by the steps, not a sum of rounded ticks.
        EXPECT_EQ(clock.now(), AddMilliseconds(kNoon, c.steps * 100)) << c.name;
    }
}

TEST(SteppingClock, ReadsTheClockThatCountsASuspend) {
    timespec boot{}, monotonic{};
    ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &monotonic), 0);
    const auto sinceBoot = SinceBoot();
    // The boot-time clock is the monotonic one plus the time spent suspended.
    EXPECT_GE(sinceBoot.count(), boot.tv_sec * 1000LL + boot.tv_nsec / 1000000);
    EXPECT_GE(sinceBoot.count() + 1, monotonic.tv_sec * 1000LL + monotonic.tv_nsec / 1000000);
}

struct Moment {
    int year, month, day, hour, minute;
};

struct ZoneCase {
    const char* zone;
    Moment clock;
    int32_t clockOffset;  // the clock's UTC offset, seconds east
    Moment stop;
    int64_t realSecondsLeft;
};

// Real time left between two local times of a zone, and the clock's UTC offset, as Python's
// zoneinfo gives them on the system's zone database: both times turned to UTC, subtracted.
// Generated with /usr/bin/python3 and datetime(..., tzinfo=ZoneInfo(zone)).astimezone(UTC).
const ZoneCase kZoneCases[] = {
    // across the change to summer time, and back; the hour itself; from now to a spring date
    {"Europe/Berlin", {2027, 3, 27, 12, 0}, 3600, {2027, 3, 29, 12, 0}, 169200},
    {"Europe/Berlin", {2027, 10, 30, 12, 0}, 7200, {2027, 11, 1, 12, 0}, 176400},
    {"Europe/Berlin", {2027, 3, 28, 1, 59}, 3600, {2027, 3, 28, 3, 1}, 120},
    {"Europe/Berlin", {2027, 10, 31, 1, 0}, 7200, {2027, 10, 31, 4, 0}, 14400},
    {"Europe/Berlin", {2026, 12, 13, 22, 0}, 3600, {2027, 4, 1, 12, 0}, 9378000},
    // no change between them, in winter, in summer, and two changes that cancel out
    {"Europe/Berlin", {2027, 1, 5, 8, 0}, 3600, {2027, 2, 5, 8, 0}, 2678400},
    {"Europe/Berlin", {2027, 4, 1, 9, 0}, 7200, {2027, 7, 1, 9, 0}, 7862400},
    {"Europe/Berlin", {2027, 3, 20, 12, 0}, 3600, {2027, 11, 20, 12, 0}, 21168000},
    {"America/New_York", {2027, 3, 13, 12, 0}, -18000, {2027, 3, 15, 12, 0}, 169200},
    {"America/New_York", {2027, 11, 6, 12, 0}, -14400, {2027, 11, 8, 12, 0}, 176400},
    {"America/New_York", {2027, 3, 14, 1, 30}, -18000, {2027, 3, 14, 3, 30}, 3600},
    {"America/New_York", {2027, 6, 1, 0, 0}, -14400, {2027, 6, 3, 0, 0}, 172800},
    // no daylight saving at all
    {"Asia/Shanghai", {2027, 3, 27, 12, 0}, 28800, {2027, 3, 29, 12, 0}, 172800},
    {"Asia/Shanghai", {2027, 10, 30, 12, 0}, 28800, {2027, 11, 1, 12, 0}, 172800},
    {"Asia/Shanghai", {2026, 12, 13, 22, 0}, 28800, {2027, 4, 1, 12, 0}, 9381600},
    // a change of half an hour
    {"Australia/Lord_Howe", {2027, 4, 3, 12, 0}, 39600, {2027, 4, 5, 12, 0}, 174600},
    {"Australia/Lord_Howe", {2027, 10, 2, 12, 0}, 37800, {2027, 10, 4, 12, 0}, 171000},
    {"Australia/Lord_Howe", {2027, 5, 1, 12, 0}, 37800, {2027, 6, 1, 12, 0}, 2678400},
};

DateTime At(const Moment& m, int millisecond = 0) {
    return EncodeDateTime(m.year, m.month, m.day, m.hour, m.minute, 0, millisecond);
}

TEST(ComputeCountdown, CountsTheRealTimeLeftAcrossAChangeOfUtcOffset) {
    for (const ZoneCase& c : kZoneCases) {
        const ScopedTimeZone zone(c.zone);
        const std::string name = std::string(c.zone) + " stop " + std::to_string(c.stop.month) +
                                 "-" + std::to_string(c.stop.day);
        const DateTime cur = At(c.clock);
        // 50 ms past the minute keep the tenths clear of the truncation's edge.
        const DateTime stop = At(c.stop, 50);
        const int32_t change = UtcOffsetAt(stop) - c.clockOffset;
        const Countdown left = ComputeCountdown(stop, cur, change);
        const int64_t expected = c.realSecondsLeft;
        EXPECT_EQ(left.Hours, expected / 3600) << name;
        EXPECT_EQ(left.Minutes, expected / 60 % 60) << name;
        EXPECT_EQ(left.Seconds, expected % 60) << name;
        EXPECT_EQ(left.Tenths, 0) << name;
        // The clock's own offset is the one the rules give its local time.
        EXPECT_EQ(UtcOffsetAt(cur), c.clockOffset) << name;
        if (change == 0) {
            // Without a change the arithmetic is the plain one, to the last digit.
            const Countdown plain = ComputeCountdown(stop, cur);
            EXPECT_EQ(Shown(left), Shown(plain)) << name;
        }
    }
}

// A stop time half an hour ahead in local time, with the change to summer time between them:
// in real time it passed half an hour ago, and the deal has ended.
TEST(ComputeCountdown, AStopTimeThatHasPassedInRealTimeHasEnded) {
    EXPECT_EQ(Shown(ComputeCountdown(AtMillisecond(46366, 1800000), AtMillisecond(46366, 0), 3600)),
              "0h 0m 0.0s");
}

}  // namespace
