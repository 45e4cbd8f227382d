// Host names are resolved on the request's clock: a resolver that never answers costs a request
// no more than its deadline, lets events through meanwhile and lets a closing program go; one
// that answers gets the request to the address it gave.
#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.h"
#include "name_server.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "services/http/socket_stream.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct SilentCase {
    const char* name;
    bool hook;  // AntiFreeze in force on this thread
    std::function<void(HttpLimits&)> limit;
};

std::vector<SilentCase> SilentCases() {
    return {
        {"CallerDeadlineWithHook", true,
         [](HttpLimits& l) { l.Deadline = Clock::now() + std::chrono::milliseconds(700); }},
        {"CallerDeadlineWithoutHook", false,
         [](HttpLimits& l) { l.Deadline = Clock::now() + std::chrono::milliseconds(700); }},
        {"RequestLimitWithHook", true, [](HttpLimits& l) { l.RequestTimeLimitMs = 700; }},
        {"RequestLimitWithoutHook", false, [](HttpLimits& l) { l.RequestTimeLimitMs = 700; }},
    };
}

class SilentResolver : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentResolver, DeadlineHoldsAndEventsRunMeanwhile) {
    const SilentCase& c = GetParam();
    TestNameServer silent({}, true);
    HttpClient client;
    client.Resolver.NameServers = silent.address();
    c.limit(client.Limits);
    std::optional<AntiFreeze> hook;
    if (c.hook)
        hook.emplace();
    int ticksWhileBusy = 0;
    const WhileBusy count(client, [&] { ++ticksWhileBusy; });

    const Clock::time_point start = Clock::now();
    try {
        FetchText(client, "http://deals.zorvia.test:8787/software/zor_version.php");
        ADD_FAILURE() << "a name nobody answered for was resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kConnectTimedOut);
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The resolver's own retries run for tens of seconds; the request's bound is what ends it.
    EXPECT_LT(took, 3000);
    EXPECT_GE(silent.queries(), 1) << "the name never reached the name server";
    if (c.hook)
        EXPECT_GE(ticksWhileBusy, 5) << "events are dispatched while the name is awaited";
    else
        EXPECT_EQ(ticksWhileBusy, 0);
    EXPECT_FALSE(client.busy());
}

INSTANTIATE_TEST_SUITE_P(Resolver, SilentResolver, ::testing::ValuesIn(SilentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Resolver, ClosingProgramEndsTheWait) {
    TestNameServer silent({}, true);
    HttpClient client;
    client.Resolver.NameServers = silent.address();
    AntiFreeze hook;
    int ticks = 0;
    WhileBusy quit(client, [&] {
        if (++ticks == 3)
            AntiFreeze::SetQuitting(true);
    });
    const Clock::time_point start = Clock::now();
    try {
        FetchText(client, "http://deals.zorvia.test/");
        ADD_FAILURE() << "resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kProgramClosing);
    }
    quit.stop();
    AntiFreeze::SetQuitting(false);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST(Resolver, AnsweredNameReachesItsAddress) {
    TestNameServer names({{"deals.zorvia.test", {{"127.0.0.1"}, {}}}});
    LoopbackServer server({RawReply(kOk)});
    HttpClient client;
    client.Resolver.NameServers = names.address();
    // Mixed case, as a user may write it; the Host line keeps it as written.
    const std::string url =
        "http://Deals.Zorvia.test:" + std::to_string(server.port()) + "/software/zor_version.php";
    EXPECT_EQ(FetchText(client, url), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Host"),
              "Deals.Zorvia.test:" + std::to_string(server.port()));
}

TEST(Resolver, UnknownNameIsASocketErrorAtOnce) {
    TestNameServer names({{"deals.zorvia.test", {{"127.0.0.1"}, {}}}});
    HttpClient client;
    client.Resolver.NameServers = names.address();
    try {
        FetchText(client, "http://nowhere.zorvia.test/");
        ADD_FAILURE() << "resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Socket Error # -2\n", 0), 0u) << e.what();
    }
}

// "LOCALHOST" in any letter case and dotted IPv4 addresses never ask a name server, so a
// resolver that never answers does not hold them up.
TEST(Resolver, LocalhostAndDottedAddressesNeedNoQuery) {
    TestNameServer silent({}, true);
    LoopbackServer server;
    server.setFallback(RawReply(kOk));
    for (const char* host : {"LOCALHOST", "localhost", "LocalHost", "127.0.0.1"}) {
        HttpClient client;
        client.Resolver.NameServers = silent.address();
        client.Limits.RequestTimeLimitMs = 2000;
        const std::string url = "http://" + std::string(host) + ":" + std::to_string(server.port());
        EXPECT_EQ(FetchText(client, url + "/"), "ok") << host;
    }
    EXPECT_EQ(silent.queries(), 0);
}

}  // namespace
