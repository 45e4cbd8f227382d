// The feed's reading is on its request's clock: however slow the reading (a feed built to be
// expensive, a reader that falls behind the network), the user-interface thread waits for it
// only until the start's feed deadline or the program's end, serving its events meanwhile, and
// the feed fails as a request that timed out does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "deals/deal_feed.h"
#include "deals/feed_download.h"
#include "deals/start_budget.h"
#include "deals/vendor_service.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"
#include "test_service.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string FeedReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A reading that takes nothing from the pipe until it is asked to stop, then stops.
FeedDeals ReadsNothingUntilStopped(const FeedPieces&, const std::stop_token& stop) {
    while (!stop.stop_requested())
        std::this_thread::sleep_for(5ms);
    throw FeedReadingStopped();
}

// A reading that goes on for a while after it is asked to stop, as a parser in the middle of a
// long step does.
FeedDeals StopsLate(const FeedPieces& pieces, const std::stop_token& stop) {
    try {
        return ReadsNothingUntilStopped(pieces, stop);
    } catch (const FeedReadingStopped&) {
        std::this_thread::sleep_for(300ms);
        throw;
    }
}

}  // namespace

TEST(FeedDownload, ASlowReadingEndsAtTheFeedDeadlineOrTheProgramsEndWithEventsServed) {
    // Small enough to arrive whole while the reading waits, or several times what the pipe
    // holds, so that the request itself waits for room.
    const std::string small = "<deals></deals>";
    const std::string large = "<deals>" + std::string(3 * (1 << 20), ' ') + "</deals>";
    struct {
        const char* name;
        const std::string& body;
        FeedReader read;
        std::chrono::milliseconds feedLimit;
        int endAfterMs;  // the program's end reached by an event after this long; -1: never
        const char* error;
    } cases[] = {
        {"reading past the deadline", small, ReadsNothingUntilStopped, 400ms, -1, kReadTimedOut},
        {"reading past the program's end", small, ReadsNothingUntilStopped, 60s, 400,
         kProgramClosing},
        {"a reading slow to stop", small, StopsLate, 400ms, -1, kReadTimedOut},
        {"the request waiting for room past the deadline", large, ReadsNothingUntilStopped, 400ms,
         -1, kReadTimedOut},
        {"the request waiting for room past the program's end", large, ReadsNothingUntilStopped,
         60s, 400, kProgramClosing},
    };
    for (const auto& c : cases) {
        TestService().setReply(kDealFeedPath, RawReply(FeedReply(c.body)));
        const AntiFreeze dispatching;
        ProgramEnd end;
        HttpClient client(end);
        StartBudget::Limits limits;
        limits.feed = c.feedLimit;
        const StartBudget budget(limits);
        QObject scope;
        int ticks = 0;
        QTimer ticking(&scope);
        QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        ticking.start(20);
        if (c.endAfterMs >= 0)
            QTimer::singleShot(c.endAfterMs, &scope, [&end] { end.reach(); });
        const auto begun = Clock::now();
        try {
            FetchFeedDeals(client, budget, c.read);
            ADD_FAILURE() << c.name << ": the feed was read";
        } catch (const ZorviaError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.name;
        }
        const auto took = Clock::now() - begun;
        // The reading alone would never end; these only tell an ending from none.
        EXPECT_LT(took, 5s) << c.name;
        // A tick every 20 ms, served between the wait's slices: a few at least in 400 ms.
        EXPECT_GE(ticks, 3) << c.name << ": the window's events waited for the reading";
        TestService().clearReplies();
    }
}
