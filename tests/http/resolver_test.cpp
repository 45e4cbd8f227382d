// Host names resolve as the system resolves them, on the request's clock. The resolvers are real
// and set up by tests/e2e/with-resolvers.sh around this program: dnsmasq, a name server that
// never answers, a private hosts file, and an nsswitch.conf naming the myhostname module. Run
// outside it, these tests are skipped. What `getent ahosts` says is the reference throughout.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/host_resolver.h"
#include "services/http/http_client.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"
#include "test_ca.h"
#include "test_peer.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

const char* ResolvConf() {
    return std::getenv("ZORVIA_TEST_RESOLV_CONF");
}

#define REQUIRE_TEST_RESOLVERS()                                                  \
    do {                                                                          \
        if (ResolvConf() == nullptr)                                              \
            GTEST_SKIP() << "needs the resolvers of tests/e2e/with-resolvers.sh"; \
    } while (false)

// The queries the name server that never answers has read so far.
int SilentQueries() {
    const char* log = std::getenv("ZORVIA_SILENT_RESOLVER_LOG");
    if (log == nullptr)
        return 0;
    const std::string lines = ReadWholeFile(log);
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
}

// A name that dnsmasq asks the name server that never answers about. A new one each time:
// dnsmasq asks once for a name however many wait for it.
std::string SilentName() {
    static int made = 0;
    return "deals" + std::to_string(++made) + ".silent.zorvia.test";
}

// Names another resolv.conf for one scope; glibc reads the file again when it changes.
class ScopedResolvConf {
public:
    explicit ScopedResolvConf(const std::string& text) : m_saved(ReadWholeFile(ResolvConf())) {
        WriteWholeFile(ResolvConf(), text);
    }
    ~ScopedResolvConf() { WriteWholeFile(ResolvConf(), m_saved); }
    ScopedResolvConf(const ScopedResolvConf&) = delete;
    ScopedResolvConf& operator=(const ScopedResolvConf&) = delete;

private:
    std::string m_saved;
};

// The distinct addresses `getent ahosts NAME` lists, in its order.
std::vector<std::string> SystemAddresses(const std::string& name) {
    std::vector<std::string> addresses;
    FILE* getent = ::popen(("getent ahosts " + name).c_str(), "r");
    if (getent == nullptr)
        return addresses;
    char line[512];
    while (std::fgets(line, sizeof line, getent) != nullptr) {
        const std::string address(line, std::strcspn(line, " \t\n"));
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::pclose(getent);
    return addresses;
}

std::vector<std::string> Texts(const std::vector<PeerAddress>& peers) {
    std::vector<std::string> texts;
    for (const PeerAddress& peer : peers) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            peer.family() == AF_INET6
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(&peer.address)->sin6_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(&peer.address)->sin_addr);
        ::inet_ntop(peer.family(), raw, text, sizeof text);
        texts.emplace_back(text);
    }
    return texts;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<bool> IsIPv6(const std::vector<std::string>& addresses) {
    std::vector<bool> v6;
    for (const std::string& a : addresses)
        v6.push_back(a.find(':') != std::string::npos);
    return v6;
}

struct NameCase {
    const char* label;
    const char* host;
    std::vector<std::string> addresses;  // sorted, as with-resolvers.sh sets them up
    bool rotates;                        // dnsmasq turns the order of the answers round
};

std::vector<NameCase> NameCases() {
    std::vector<std::string> many;
    for (int i = 21; i <= 28; ++i)
        many.push_back("127.0.0." + std::to_string(i));
    for (int i = 1; i <= 4; ++i)
        many.push_back("fd00:5a::" + std::to_string(i));
    return {
        {"HostsFile", "hosts.zorvia.test", {"127.0.0.1"}, false},
        {"DnsBothFamilies", "deals.zorvia.test", {"127.0.0.1", "::1"}, false},
        {"DnsLetterCase", "Deals.ZORVIA.Test", {"127.0.0.1", "::1"}, false},
        {"DnsIPv6Only", "v6only.zorvia.test", {"::1"}, false},
        {"DnsManyAddresses", "many.zorvia.test", Sorted(many), true},
        // Known to the name service switch's myhostname module only: no hosts file, no DNS.
        {"OwnHostName", "zorvia-resolver-host", {"127.0.0.2", "::1"}, false},
    };
}

class SystemNames : public ::testing::TestWithParam<NameCase> {};

// The addresses and their order are the system's: the same as getent's, sorted as glibc sorts
// (RFC 6724; where dnsmasq rotates its answers, each family keeps its place).
TEST_P(SystemNames, ResolveAsGetentDoes) {
    REQUIRE_TEST_RESOLVERS();
    const NameCase& c = GetParam();
    const std::vector<std::string> system = SystemAddresses(c.host);
    ASSERT_EQ(Sorted(system), c.addresses) << "the resolvers are not set up as expected";
    const std::vector<PeerAddress> peers = ResolveHost(
        c.host, 8787, AddressFamilies::Both, Clock::now() + std::chrono::seconds(20), nullptr);
    const std::vector<std::string> ours = Texts(peers);
    EXPECT_EQ(Sorted(ours), c.addresses);
    EXPECT_EQ(IsIPv6(ours), IsIPv6(system));
    if (!c.rotates) {
        EXPECT_EQ(ours, system);
    }
    for (const PeerAddress& peer : peers)
        EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(&peer.address)->sin_port), 8787);
}

INSTANTIATE_TEST_SUITE_P(Resolver, SystemNames, ::testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Resolver, UnknownNameIsASocketErrorAtOnce) {
    REQUIRE_TEST_RESOLVERS();
    HttpClient client;
    try {
        FetchText(client, "http://nowhere.zorvia.test/");
        ADD_FAILURE() << "resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Socket Error # -2\n", 0), 0u) << e.what();
    }
}

// A name reaches the address it was given, over plain HTTP and TLS, also when that is of the
// other family only; the Host line keeps the name as written.
TEST(Resolver, NamesReachTheirAddresses) {
    REQUIRE_TEST_RESOLVERS();
    LoopbackServer server({RawReply(kOk)});
    HttpClient client;
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(FetchText(client, "http://Hosts.Zorvia.test:" + port + "/x"), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Host"), "Hosts.Zorvia.test:" + port);

    TestPeer plain("::1");
    if (!plain.listening())
        GTEST_SKIP() << "no IPv6 loopback here";
    plain.setReply(kOk);
    EXPECT_EQ(FetchText(client, "http://v6only.zorvia.test:" + std::to_string(plain.port()) + "/"),
              "ok");

    TestCa ca;
    TempDir dir;
    WriteWholeFile(dir / "ca.pem", ca.certPem());
    ScopedEnv trust("SSL_CERT_FILE", (dir / "ca.pem").c_str());
    const TestCertificate certificate = ca.Issue({"v6only.zorvia.test"}, {"::1"});
    TestPeer secure("::1", 0, &certificate);
    secure.setReply(kOk);
    EXPECT_EQ(
        FetchText(client, "https://v6only.zorvia.test:" + std::to_string(secure.port()) + "/"),
        "ok");
}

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

// The resolver's own retries would run for ten seconds; the request's bound is what ends them.
TEST_P(SilentResolver, DeadlineHoldsAndEventsRunMeanwhile) {
    REQUIRE_TEST_RESOLVERS();
    const SilentCase& c = GetParam();
    const int queriesBefore = SilentQueries();
    HttpClient client;
    c.limit(client.Limits);
    std::optional<AntiFreeze> hook;
    if (c.hook)
        hook.emplace();
    int ticksWhileBusy = 0;
    const WhileBusy count(client, [&] { ++ticksWhileBusy; });

    const Clock::time_point start = Clock::now();
    try {
        FetchText(client, "http://" + SilentName() + ":8787/software/zor_version.php");
        ADD_FAILURE() << "a name nobody answered for was resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kConnectTimedOut);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_GT(SilentQueries(), queriesBefore) << "the name never reached the name server";
    if (c.hook)
        EXPECT_GE(ticksWhileBusy, 5) << "events are dispatched while the name is awaited";
    else
        EXPECT_EQ(ticksWhileBusy, 0);
    EXPECT_FALSE(client.busy());
}

INSTANTIATE_TEST_SUITE_P(Resolver, SilentResolver, ::testing::ValuesIn(SilentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Resolver, ClosingProgramEndsTheWait) {
    REQUIRE_TEST_RESOLVERS();
    ProgramEnd end;
    HttpClient client(end);
    AntiFreeze hook;
    int ticks = 0;
    WhileBusy quit(client, [&] {
        if (++ticks == 3)
            end.reach();
    });
    const Clock::time_point start = Clock::now();
    try {
        FetchText(client, "http://" + SilentName() + "/");
        ADD_FAILURE() << "resolved";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kProgramClosing);
    }
    quit.stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// The first name server never answers; the system's resolver asks the next after its time-out
// of a second. The request waits for that within its limits, with events running meanwhile.
TEST(Resolver, SlowAnswerArrivesWithinTheLimit) {
    REQUIRE_TEST_RESOLVERS();
    const ScopedResolvConf firstServerDown(
        "nameserver 127.0.0.2\nnameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    LoopbackServer server({RawReply(kOk)});
    HttpClient client;
    client.Limits.RequestTimeLimitMs = 10000;
    AntiFreeze hook;
    int ticksWhileBusy = 0;
    const WhileBusy count(client, [&] { ++ticksWhileBusy; });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(FetchText(client, "http://deals.zorvia.test:" + std::to_string(server.port()) + "/"),
              "ok");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900)) << "the answer was not slow";
    EXPECT_GE(ticksWhileBusy, 5) << "events are dispatched while the name is awaited";
}

// "LOCALHOST" in any letter case and numeric addresses ask no resolver, so one that never
// answers does not hold them up.
TEST(Resolver, LocalhostAndNumericAddressesNeedNoQuery) {
    REQUIRE_TEST_RESOLVERS();
    const ScopedResolvConf silentOnly("nameserver 127.0.0.2\n");
    const int queriesBefore = SilentQueries();
    LoopbackServer server;
    server.setFallback(RawReply(kOk));
    for (const char* host :
         {"LOCALHOST", "localhost", "LocalHost", "localhost.", "127.0.0.1", "127.1"}) {
        HttpClient client;
        client.Limits.RequestTimeLimitMs = 2000;
        const std::string url = "http://" + std::string(host) + ":" + std::to_string(server.port());
        EXPECT_EQ(FetchText(client, url + "/"), "ok") << host;
    }
    EXPECT_EQ(SilentQueries(), queriesBefore);
}

}  // namespace
