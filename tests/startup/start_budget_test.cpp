// The start's time budget: the feed and the window's share count from the launch, the version
// request and the pictures from their own start, and the pictures never run past the window's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "deals/start_budget.h"

namespace {

using namespace std::chrono_literals;
using Clock = StartBudget::Clock;

TEST(StartBudget, EachDeadlineCountsFromItsOwnStart) {
    struct Case {
        const char* name;
        StartBudget::Limits limits;
        bool picturesByTheWindow;  // the pictures' share is cut by the window's limit
    };
    const Case cases[] = {
        {"the program's limits", {}, false},
        {"pictures' own share", {.version = 1s, .feed = 4s, .pictures = 2s, .window = 60s}, false},
        {"window's limit first", {.version = 1s, .feed = 4s, .pictures = 20s, .window = 1s}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point before = Clock::now();
        const StartBudget budget(c.limits);
        const Clock::time_point launched = Clock::now();
        // Some of the start goes by before each step asks.
        std::this_thread::sleep_for(20ms);
        const Clock::time_point asked = Clock::now();
        const Clock::time_point feed = budget.feedDeadline();
        const Clock::time_point version = budget.versionDeadline();
        const Clock::time_point pictures = budget.picturesDeadline();
        const Clock::time_point answered = Clock::now();

        EXPECT_GE(feed, before + c.limits.feed);
        EXPECT_LE(feed, launched + c.limits.feed) << "from the launch, not from the request";
        EXPECT_GE(version, asked + c.limits.version) << "from the request, not from the launch";
        EXPECT_LE(version, answered + c.limits.version);
        if (c.picturesByTheWindow) {
            EXPECT_GE(pictures, before + c.limits.window);
            EXPECT_LE(pictures, launched + c.limits.window);
        } else {
            EXPECT_GE(pictures, asked + c.limits.pictures);
            EXPECT_LE(pictures, answered + c.limits.pictures);
        }
    }
}

}  // namespace
