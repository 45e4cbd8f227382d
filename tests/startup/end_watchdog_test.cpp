// The last resort at the program's end: armed, it gives the process its grace and then ends it
// itself, after the clean-up it was given, with status 0, whatever still holds a thread or the
// user-interface thread; a process that ends in time never sees it. A closing signal arms it
// from its handler, so the program ends even when its event loop cannot run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/end_watchdog.h"
#include "app/signal_closing.h"
#include "services/program_end.h"

namespace {

using namespace std::chrono_literals;

// A path of its own for each test; the file marks that the clean-up ran. Named by the test's
// process and handed down in the environment: a death test's child runs the test afresh.
std::string MarkerPath(const char* name) {
    const std::string variable = std::string("ZORVIA_WATCHDOG_MARKER_") + name;
    if (const char* named = std::getenv(variable.c_str()))
        return named;
    const std::string path =
        (std::filesystem::temp_directory_path() /
         (std::string("zorvia-watchdog-") + name + "-" + std::to_string(::getpid())))
            .string();
    ::setenv(variable.c_str(), path.c_str(), 1);
    return path;
}

void Mark(const std::string& path) {
    std::ofstream(path) << "cleaned up";
}

// What a thread stuck in a library call does: it never comes back.
[[noreturn]] void HoldForever() {
    for (;;)
        std::this_thread::sleep_for(1s);
}

class EndWatchdogTest : public ::testing::Test {
protected:
    // The process is forked and run afresh for each ending, as the threads it has demand.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(EndWatchdogTest, ArmedItEndsAProcessHeldByAStuckWaitAfterItsCleanUp) {
    const std::string marker = MarkerPath("armed");
    std::filesystem::remove(marker);
    EXPECT_EXIT(
        {
            EndWatchdog watchdog([&marker] { Mark(marker); }, 300ms);
            watchdog.arm();
            HoldForever();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the process ended without its clean-up";
    std::filesystem::remove(marker);
}

TEST_F(EndWatchdogTest, AProcessThatEndsInTimeNeverSeesIt) {
    const std::string marker = MarkerPath("in_time");
    std::filesystem::remove(marker);
    {
        EndWatchdog watchdog([&marker] { Mark(marker); }, 200ms);
        watchdog.arm();
        watchdog.arm();
    }
    // Longer than the grace: a watchdog that kept watching after its owner went would fire.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
    {
        // Never armed: never fires, however long it lives.
        EndWatchdog watchdog([&marker] { Mark(marker); }, 50ms);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The user-interface thread is blocked (as behind a session bus that never answers) and never
// serves the signal's notifier: the handler's own write arms the last resort.
TEST_F(EndWatchdogTest, ASignalEndsAProgramWhoseEventLoopCannotRun) {
    const std::string marker = MarkerPath("signal");
    std::filesystem::remove(marker);
    EXPECT_EXIT(
        {
            EndWatchdog watchdog([&marker] { Mark(marker); }, 300ms);
            ProgramEnd end;
            SignalClosing closing([&end] { end.reach(); }, watchdog.armingFd());
            ::kill(::getpid(), SIGTERM);
            HoldForever();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the process ended without its clean-up";
    std::filesystem::remove(marker);
}
