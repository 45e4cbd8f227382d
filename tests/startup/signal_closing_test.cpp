// SIGTERM, SIGINT and SIGHUP close the main window as the user would, on the user-interface
// thread, also while a request blocks it; a signal ignored at start stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <thread>

#include "app/signal_closing.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "services/program_end.h"
#include "test_service.h"

namespace {

bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class SignalClosingTest : public ::testing::TestWithParam<int> {
protected:
    // The program's, which it reaches first on a signal.
    ProgramEnd end;
};

TEST_P(SignalClosingTest, ClosesTheWindowOnTheEventLoop) {
    // Whatever this test was started with (a shell's background job ignores SIGINT).
    ::signal(GetParam(), SIG_DFL);
    QWidget window;
    window.show();
    SignalClosing closing([this] { end.reach(); });
    closing.setWindow(&window);
    int received = 0;
    QObject::connect(&closing, &SignalClosing::received, [&](int number) { received = number; });

    ASSERT_EQ(::raise(GetParam()), 0);
    // The handler only noted it: nothing is closed until the loop comes round.
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }));
    EXPECT_TRUE(closing.requested());
    EXPECT_EQ(received, GetParam());
    EXPECT_TRUE(end.reached()) << "every wait gives up";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalClosingTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(SignalClosing, EndsARequestThatBlocksTheUserInterfaceThread) {
    LoopbackServer& service = TestService();
    service.hold();
    service.setReply("/held", Held(CannedReply{200, "late"}));
    AntiFreeze antiFreeze;
    QWidget window;
    window.show();
    ProgramEnd end;
    SignalClosing closing([&end] { end.reach(); });
    closing.setWindow(&window);
    // Sent from another thread once the request waits, as a logout's SIGTERM would come.
    std::thread sender([&] {
        while (service.heldCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(::getpid(), SIGTERM);
    });
    HttpClient client(end);
    try {
        FetchText(client, service.url("/held"));
        ADD_FAILURE() << "the request outlived the signal";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kProgramClosing);
    }
    sender.join();
    service.release();
    EXPECT_TRUE(closing.requested());
    EXPECT_FALSE(window.isVisible());
}

TEST(SignalClosing, ASignalIgnoredAtStartStaysIgnoredAndHandlersAreRestored) {
    struct sigaction before {};
    ::signal(SIGHUP, SIG_IGN);
    {
        SignalClosing closing([] {});
        ASSERT_EQ(::raise(SIGHUP), 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(closing.requested());
        struct sigaction term {};
        ::sigaction(SIGTERM, nullptr, &term);
        EXPECT_NE(term.sa_handler, SIG_DFL) << "SIGTERM is handled meanwhile";
    }
    ::sigaction(SIGHUP, nullptr, &before);
    EXPECT_EQ(before.sa_handler, SIG_IGN);
    ::signal(SIGHUP, SIG_DFL);
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    EXPECT_EQ(term.sa_handler, SIG_DFL) << "the earlier handler is back";
}

}  // namespace
