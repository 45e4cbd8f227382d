// While the responsiveness hook is in force, a request that waits lets the event loop run:
// timers keep firing, and handlers that run meanwhile meet a busy client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <thread>

#include "full_backlog.h"
#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "test_support.h"

namespace {

// The Content-Length of 4 matches "held", so the reply is complete as soon as the server lets it
// go.
const char kHeldReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nheld";

TEST(AntiFreezeHook, InForceOnlyWhileAliveAndOnTheApplicationThread) {
    EXPECT_FALSE(AntiFreeze::InForce());
    {
        AntiFreeze outer;
        EXPECT_TRUE(AntiFreeze::InForce());
        bool inForceElsewhere = true;
        // Queried from another thread while the outer hook lives, InForce must report false, so
        // the hook belongs to the thread that made it.
        std::thread([&] { inForceElsewhere = AntiFreeze::InForce(); }).join();
        EXPECT_FALSE(inForceElsewhere);
        { AntiFreeze inner; }
        EXPECT_TRUE(AntiFreeze::InForce()) << "the outer hook still lives";
    }
    EXPECT_FALSE(AntiFreeze::InForce());
}

TEST(AntiFreezeHook, TimerKeepsFiringWhileReplyIsHeldBack) {
    // Held keeps this reply back until release() is called, so the fetch below waits.
    LoopbackServer server({Held(RawReply(kHeldReply))});
    HttpClient client;
    AntiFreeze hook;
    int ticksWhileBusy = 0;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only ticks during the wait count. The fetch can only finish if this timer fires three
        // times while the request is outstanding, since nothing else releases the reply.
        if (client.busy() && ++ticksWhileBusy == 3)
            server.release();  // only a timer that really fires gets the reply going
    });
    timer.start();
    EXPECT_EQ(FetchText(client, server.url("/")), "held");
    EXPECT_GE(ticksWhileBusy, 3);
}

TEST(AntiFreezeHook, WithoutItWaitsBlockOutright) {
    LoopbackServer server({Held(RawReply(kHeldReply))});
    HttpClient client;
    int ticksWhileBusy = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (client.busy())
            ++ticksWhileBusy;
    });
    timer.start();
    // Without the hook nothing on this thread can release the reply, so a separate thread does it
    // after 400 ms. Meanwhile the 20 ms timer must record no tick at all.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        server.release();
    });
    EXPECT_EQ(FetchText(client, server.url("/")), "held");
    releaser.join();
    EXPECT_EQ(ticksWhileBusy, 0);
}

TEST(AntiFreezeHook, BusyClientRefusesASecondRequest) {
    LoopbackServer server({Held(RawReply(kHeldReply)),
                           RawReply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nextra")});
    HttpClient client;
    AntiFreeze hook;
    std::string refusal;
    bool tried = false;
    QTimer timer;
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // `tried` ensures the timer attempts the second request only once, though it keeps firing.
        if (!client.busy() || tried)
            return;
        tried = true;
        try {
            FetchText(client, server.url("/second"));
        } catch (const ZorviaError& e) {
            refusal = e.what();
        }
        EXPECT_TRUE(client.busy()) << "the refused request must not clear the first one's flag";
        server.release();
    });
    timer.start();
    EXPECT_EQ(FetchText(client, server.url("/first")), "held");
    EXPECT_TRUE(tried);
    EXPECT_EQ(refusal, "The connection is still busy with another request.");
    // The refused request opened no connection of its own.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(client.busy());
}

TEST(AntiFreezeHook, DisconnectWhileWaitingEndsTheRequest) {
    LoopbackServer server({Held(RawReply(kHeldReply)),
                           RawReply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain")});
    HttpClient client;
    AntiFreeze hook;
    // The connection is dropped from inside the wait. The fetch must then fail with the
    // graceful-close error rather than return.
    WhileBusy disconnect(client, [&] { Disconnect(client); });
    try {
        FetchText(client, server.url("/"));
        ADD_FAILURE() << "the request outlived its connection";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), "Connection Closed Gracefully.");
    }
    // The trigger is stopped before the next fetch so that fetch is not cut off too. The client
    // must then reconnect and get the second scripted reply.
    disconnect.stop();
    server.release();
    EXPECT_FALSE(client.busy());
    EXPECT_EQ(FetchText(client, server.url("/")), "again");
}

TEST(AntiFreezeHook, ConnectGivesUpAtItsLimit) {
    FullBacklog backlog;
    // If connections past the backlog are accepted, the connect would succeed and there would be
    // nothing to time out.
    if (!backlog.full())
        GTEST_SKIP() << "this kernel accepts connections beyond the listen backlog";
    HttpClient client;
    // With a 600 ms connect limit, the fetch must end in "Connect timed out.", and at least one
    // event must run during that wait.
    client.Limits.ConnectTimeLimitMs = 600;
    AntiFreeze hook;
    int ticksWhileBusy = 0;
    const WhileBusy count(client, [&] { ++ticksWhileBusy; });
    try {
        FetchText(client, "http://127.0.0.1:" + std::to_string(backlog.port()) + "/");
        ADD_FAILURE() << "connected past a full backlog";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), "Connect timed out.");
    }
    EXPECT_GE(ticksWhileBusy, 1) << "events are dispatched while the connect waits";
    EXPECT_FALSE(client.busy());
}

}  // namespace

namespace {

// A caller's deadline bounds the connect as well, hook or not: without it a connect that never
// ends would hold the version request for as long as the system cares to try.
TEST(RequestDeadline, BoundsTheConnectWithoutTheHook) {
    FullBacklog backlog;
    if (!backlog.full())
        GTEST_SKIP() << "this kernel accepts connections beyond the listen backlog";
    // This guards against a hook left over from elsewhere, so only the deadline can end the
    // connect.
    ASSERT_FALSE(AntiFreeze::InForce());
    HttpClient client;
    // A deadline 400 ms ahead must end the connect with the same timeout error the hook's connect
    // limit gives.
    client.Limits.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    try {
        FetchText(client, "http://127.0.0.1:" + std::to_string(backlog.port()) + "/");
        ADD_FAILURE() << "connected past a full backlog";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), "Connect timed out.");
    }
}

}  // namespace
