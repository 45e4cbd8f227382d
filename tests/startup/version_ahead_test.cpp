// The version asked for on a thread of its own: its answer is the one the request gives, and
// while the user-interface thread waits for it, a signal still ends the wait at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <thread>

#include "app/signal_closing.h"
#include "app/version_ahead.h"
#include "deals/start_budget.h"
#include "services/program_end.h"
#include "test_service.h"

namespace {

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(VersionAhead, TakesTheServicesAnswerAndOnlyOneRequestWentOut) {
    TestService().clearRequests();
    TestService().setFallback(RawReply(ok("3.0.0.7")));
    const ProgramEnd running;
    const StartBudget budget;
    VersionAhead version(budget, running);
    EXPECT_EQ(version.take(), "3.0.0.7");
    EXPECT_TRUE(version.answered());
    EXPECT_EQ(TestService().requests().size(), 1u);
}

// The service never answers, and the request's own limit is long; SIGTERM comes while the
// user-interface thread waits. Its notifier is served in that wait, the program's end is reached,
// and the request gives up: the start goes on (to its end) with the program's version.
TEST(VersionAhead, ASignalWhileTheAnswerIsAwaitedEndsTheWaitAtOnce) {
    TestService().setFallback(StallReply());
    StartBudget::Limits limits;
    limits.version = std::chrono::seconds(30);
    const StartBudget budget(limits);
    ProgramEnd end;
    SignalClosing closing([&end] { end.reach(); });
    VersionAhead version(budget, end);
    std::jthread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(version.take(), "3.0.0.0");
    // Without the signal the wait would last the 30 s limit; this only tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    EXPECT_TRUE(closing.requested());
    EXPECT_TRUE(end.reached());
}
