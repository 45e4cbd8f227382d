// The wait arithmetic in whole milliseconds: a wait that is told no time is left must really have
// reached its deadline, so the time left rounds up and the time spent rounds down.
#include <gtest/gtest.h>

#include <poll.h>

#include "services/http/wait_slices.h"

namespace {

using wait_slices::Clock;
using namespace std::chrono_literals;

TEST(WaitSlices, TimeLeftRoundsUpAndTimeSpentRoundsDown) {
    const Clock::time_point now = Clock::now();
    struct Case {
        Clock::duration offset;
        int until;  // MsUntil(now + offset, now)
        int since;  // MsSince(now - offset, now)
    };
    const Case cases[] = {
        {0ns, 0, 0}, {1ns, 1, 0},       {700us, 1, 0},  {999'999ns, 1, 0},
        {1ms, 1, 1}, {1ms + 1ns, 2, 1}, {1500us, 2, 1}, {250ms, 250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::nanoseconds(c.offset).count());
        EXPECT_EQ(wait_slices::MsUntil(now + c.offset, now), c.until);
        EXPECT_EQ(wait_slices::MsSince(now - c.offset, now), c.since);
    }
    EXPECT_EQ(wait_slices::MsUntil(now - 5ms, now), 0) << "a deadline gone by leaves nothing";
    EXPECT_EQ(wait_slices::MsSince(now + 5ms, now), 0) << "a start still ahead has cost nothing";
    EXPECT_EQ(wait_slices::MsUntil(Clock::time_point::max(), now), -1) << "no deadline";
}

TEST(WaitSlices, APollToldTheTimeLeftNeverEndsBeforeTheDeadline) {
    // Deadlines a fraction of a millisecond away, waited for as the network waits do: poll for
    // the time left until none is.
    for (const auto fraction : {100us, 300us, 700us, 1300us}) {
        const Clock::time_point deadline = Clock::now() + fraction;
        for (int left = wait_slices::MsUntil(deadline); left > 0;
             left = wait_slices::MsUntil(deadline))
            ::poll(nullptr, 0, left);
        EXPECT_GE(Clock::now(), deadline) << std::chrono::nanoseconds(fraction).count() << " ns";
    }
}

TEST(WaitSlices, SoonerTakesTheSmallerBound) {
    EXPECT_EQ(wait_slices::Sooner(-1, 5), 5);
    EXPECT_EQ(wait_slices::Sooner(5, -1), 5);
    EXPECT_EQ(wait_slices::Sooner(-1, -1), -1);
    EXPECT_EQ(wait_slices::Sooner(3, 7), 3);
    EXPECT_EQ(wait_slices::Sooner(0, 7), 0);
}

}  // namespace
