// A thread that cannot be made is done without: the helpers that only run ahead skip their head
// start, those whose work was asked for do it on the calling thread, and the feed is fetched
// whole and read where it was asked for. Nothing aborts, and the answers are the same.
//
// Thread creation is made to fail as under an exhausted process limit: the test's own thread,
// alone (its credentials changed without the C library's broadcast to the other threads), runs
// as an unprivileged user whose limit of processes is 0. The loopback server's threads stay
// the superuser's, which no such limit binds, and go on serving.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "app/font_config_ahead.h"
#include "app/session_bus_ahead.h"
#include "app/version_ahead.h"
#include "deals/feed_download.h"
#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "services/date_text.h"
#include "services/date_time.h"
#include "services/errors.h"
#include "services/http/http_client.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"
#include "test_service.h"

namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` on this thread with no new thread to be had; false when that cannot be arranged
// here (not run by the superuser).
bool WithNoThreadToSpare(const std::function<void()>& body) {
    if (::geteuid() != 0)
        return false;
    rlimit usual{};
    ::getrlimit(RLIMIT_NPROC, &usual);
    const rlimit none{0, usual.rlim_max};
    ::setrlimit(RLIMIT_NPROC, &none);
    // The saved user stays the superuser's, so that the thread can come back.
    if (::syscall(SYS_setresuid, kNobody, kNobody, 0) != 0) {
        ::setrlimit(RLIMIT_NPROC, &usual);
        return false;
    }
    try {
        body();
    } catch (...) {
        [[maybe_unused]] const long back = ::syscall(SYS_setresuid, 0, 0, 0);
        ::setrlimit(RLIMIT_NPROC, &usual);
        throw;
    }
    [[maybe_unused]] const long back = ::syscall(SYS_setresuid, 0, 0, 0);
    ::setrlimit(RLIMIT_NPROC, &usual);
    return true;
}

std::string Reply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Three deals, then enough padding that a reading of a slice at a time takes long.
std::string FeedOfThreeDeals() {
    const std::string stop = FormatDateTime(EncodeDateTime(2030, 1, 2, 3, 4, 5));
    std::string feed = "<deals>";
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        feed +=
            "<deal><nick>seller" + n + "</nick><short_title>deal " + n +
            "</short_title><full_title>deal " + n +
            "</full_title><price>29.90</price><sprice>99.00</sprice><num_iid>100" + n +
            "</num_iid><sales_num>5</sales_num><stock>100</stock><imagefile>http://127.0.0.1/p" +
            n + ".jpg</imagefile><stop_time>" + stop + "</stop_time></deal>";
    }
    return feed + std::string(8 << 20, ' ') + "</deals>";
}

// Takes a piece every 100 ms and keeps none: a reading far slower than its feed's deadline, that
// stops once asked.
FeedDeals SlowReading(const FeedPieces& pieces, const std::stop_token& stop) {
    while (!stop.stop_requested() && !pieces().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    throw FeedReadingStopped();
}

}  // namespace

TEST(NoThreadToSpare, TheHelpersAndTheFeedDoWithoutOne) {
    TestService().setReply(kVersionPath, RawReply(Reply("3.0.0.5")));
    TestService().setReply(kDealFeedPath, RawReply(Reply(FeedOfThreeDeals())));
    const ProgramEnd running;
    const StartBudget budget;
    bool threadsFailed = false;
    FeedDeals feed;
    std::string version;
    bool busSettled = false;
    std::string slowReadingEnded;
    std::chrono::steady_clock::duration slowReadingTook{};
    const bool arranged = WithNoThreadToSpare([&] {
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            threadsFailed = true;
        }
        FontConfigAhead fontConfig;
        const SessionBusAhead bus;
        busSettled = bus.settled();
        VersionAhead ahead(budget, running);
        fontConfig.wait();
        version = ahead.take();
        HttpClient client(running);
        feed = FetchFeedDeals(client, budget);
        // Read here, the feed is still on its request's clock.
        StartBudget::Limits limits;
        limits.feed = std::chrono::milliseconds(300);
        const StartBudget shortBudget(limits);
        const auto begun = std::chrono::steady_clock::now();
        try {
            FetchFeedDeals(client, shortBudget, SlowReading);
        } catch (const ZorviaError& error) {
            slowReadingEnded = error.what();
        }
        slowReadingTook = std::chrono::steady_clock::now() - begun;
    });
    TestService().clearReplies();
    if (!arranged)
        GTEST_SKIP() << "thread creation can only be made to fail when run as the superuser";
    ASSERT_TRUE(threadsFailed) << "threads could still be made: the test shows nothing";
    EXPECT_TRUE(busSettled) << "nothing waits for a bus that was never asked for";
    EXPECT_EQ(version, "3.0.0.5");
    EXPECT_EQ(feed.deals.size(), 3u);
    EXPECT_EQ(feed.imageUrls.size(), 3u);
    EXPECT_EQ(slowReadingEnded, kReadTimedOut);
    // The slow reading alone would take over 12 s; this only tells the two apart.
    EXPECT_LT(slowReadingTook, std::chrono::seconds(5));
}
