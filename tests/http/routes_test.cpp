// How a request finds its peer: IPv6 literals, Happy Eyeballs between addresses, the CONNECT
// tunnel for https through a proxy, no_proxy, and Secure cookies that only travel over TLS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "full_backlog.h"
#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/cookie_jar.h"
#include "services/http/happy_eyeballs.h"
#include "services/http/http_client.h"
#include "services/http/no_proxy.h"
#include "services/http/socket_stream.h"
#include "test_ca.h"
#include "test_peer.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A complete HTTP/1.1 response whose two-byte body matches Content-Length: 2, so each FetchText
// against it returns "ok".
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Builds an IPv4 loopback peer with the port in network byte order. The length is set to
// sizeof(sockaddr_in) so the address is read as IPv4.
PeerAddress Loopback4(int port) {
    PeerAddress peer;
    auto* in = reinterpret_cast<sockaddr_in*>(&peer.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.length = sizeof(sockaddr_in);
    return peer;
}

// The IPv6 counterpart of Loopback4, pointing at ::1 with length sizeof(sockaddr_in6).
PeerAddress Loopback6(int port) {
    PeerAddress peer;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer.address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = in6addr_loopback;
    peer.length = sizeof(sockaddr_in6);
    return peer;
}

// Picks the sockaddr layout by family; any family other than AF_INET6 is read as IPv4. The port
// comes back in host byte order.
int PortOf(const PeerAddress& peer) {
    return peer.family() == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer.address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&peer.address)->sin_port);
}

// The port at the remote end of a connected socket, used to tell which listener ConnectFirst
// actually reached. Only the family and address are filled in, which is all PortOf reads.
int PeerPortOf(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    PeerAddress peer;
    peer.address = addr;
    return PortOf(peer);
}

TEST(HappyEyeballs, FamiliesAlternateFromTheFirstOnesFamily) {
    // Reduces each address to a (family, port) pair so whole orders can be compared directly.
    const auto ports = [](const std::vector<PeerAddress>& list) {
        std::vector<std::pair<int, int>> out;
        for (const PeerAddress& p : list)
            out.emplace_back(p.family(), PortOf(p));
        return out;
    };
    using V = std::vector<std::pair<int, int>>;
    // The output starts with the first address's family and alternates, keeping each family's own
    // order: 6/1, 4/3, 6/2, 4/4.
    EXPECT_EQ(ports(InterleaveFamilies({Loopback6(1), Loopback6(2), Loopback4(3), Loopback4(4)})),
              (V{{AF_INET6, 1}, {AF_INET, 3}, {AF_INET6, 2}, {AF_INET, 4}}));
    // When one family runs out, the rest of the other follow in order: 4/1, 6/2, then 6/3 with no
    // IPv4 left to pair with it.
    EXPECT_EQ(ports(InterleaveFamilies({Loopback4(1), Loopback6(2), Loopback6(3)})),
              (V{{AF_INET, 1}, {AF_INET6, 2}, {AF_INET6, 3}}));
    EXPECT_EQ(ports(InterleaveFamilies({Loopback4(1), Loopback4(2)})),
              (V{{AF_INET, 1}, {AF_INET, 2}}));
    EXPECT_TRUE(InterleaveFamilies({}).empty());
}

// An address that never answers costs the next one its head start, not the connect's limit;
// one that refuses hands its turn on at once.
TEST(HappyEyeballs, NextAddressWinsBesideOneThatNeverAnswers) {
    // The test needs a listener that leaves new connects unanswered, so it is skipped where the
    // kernel accepts them anyway.
    FullBacklog silent;
    if (!silent.full())
        GTEST_SKIP() << "this kernel accepts connections beyond the listen backlog";
    RefusingPort refusing;
    LoopbackServer answering;
    // One deadline shared by both rounds, well beyond the 3-second bound each round has to meet.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    // Two orders: silent then answering; and refusing, silent, answering, where the refusal must
    // pass its turn at once and the silent address may hold up the next one only by its head
    // start.
    for (const auto& order :
         {std::vector<PeerAddress>{Loopback4(silent.port()), Loopback4(answering.port())},
          std::vector<PeerAddress>{Loopback4(refusing.port()), Loopback4(silent.port()),
                                   Loopback4(answering.port())}}) {
        const Clock::time_point start = Clock::now();
        const int fd = ConnectFirst(order, 120000, deadline, nullptr);
        // The returned descriptor must be connected to the answering listener; it is closed before
        // the round's time is checked.
        EXPECT_EQ(PeerPortOf(fd), answering.port());
        ::close(fd);
        // Bounds the whole round, so waiting out a silent address until the connect's limit would
        // fail here.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
}

TEST(HappyEyeballs, EveryAddressSilentEndsAtTheDeadline) {
    FullBacklog silent;
    if (!silent.full())
        GTEST_SKIP() << "this kernel accepts connections beyond the listen backlog";
    try {
        // Both addresses are silent, so failure has to come from the 600 ms deadline and be
        // reported as kConnectTimedOut.
        ConnectFirst({Loopback4(silent.port()), Loopback4(silent.port())}, 120000,
                     Clock::now() + std::chrono::milliseconds(600), nullptr);
        // Reached only if ConnectFirst returned a descriptor instead of throwing.
        ADD_FAILURE() << "connected";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kConnectTimedOut);
    }
    RefusingPort refusing;
    try {
        // When every address refuses, the error reports the refusal itself instead of a timeout.
        ConnectFirst({Loopback4(refusing.port()), Loopback4(refusing.port())}, 120000,
                     Clock::now() + std::chrono::seconds(5), nullptr);
        ADD_FAILURE() << "connected";
    } catch (const ZorviaError& e) {
        // rfind(..., 0) == 0 is a prefix test: the message must begin with "Socket Error # " and
        // ECONNREFUSED's number, whatever follows.
        EXPECT_EQ(std::string(e.what()).rfind("Socket Error # " + std::to_string(ECONNREFUSED), 0),
                  0u);
    }
}

// IPv6: bracketed literals, over plain HTTP and TLS (names of either family: resolver_test).
TEST(IPv6, LiteralsLoad) {
    // Listens on ::1 at a free port; where the host has no IPv6 loopback, the test is skipped
    // instead of failing.
    TestPeer plain("::1");
    if (!plain.listening())
        GTEST_SKIP() << "no IPv6 loopback here";
    plain.setReply(kOk);
    const std::string port = std::to_string(plain.port());
    // Both the short and the fully written form of ::1 must be accepted as bracketed hosts.
    for (const std::string host : {"[::1]", "[0:0:0:0:0:0:0:1]"}) {
        HttpClient client;
        EXPECT_EQ(FetchText(client, "http://" + host + ":" + port + "/x"), "ok") << host;
    }
    const std::vector<std::string> requests = plain.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The Host header keeps the brackets and the port, in the short form of the first URL.
    EXPECT_NE(requests[0].find("\r\nHost: [::1]:" + port + "\r\n"), std::string::npos);

    TestCa ca;
    TempDir dir;
    WriteWholeFile(dir / "ca.pem", ca.certPem());
    // Points OpenSSL's default trust file at the test CA, so the client accepts the certificates
    // it issues.
    ScopedEnv trust("SSL_CERT_FILE", (dir / "ca.pem").c_str());
    // ::1 goes in as an IP address name, which is what a TLS connection to the [::1] literal has
    // to match.
    const TestCertificate certificate = ca.Issue({"v6only.zorvia.test"}, {"::1"});
    TestPeer secure("::1", 0, &certificate);
    secure.setReply(kOk);
    HttpClient client;
    EXPECT_EQ(FetchText(client, "https://[::1]:" + std::to_string(secure.port()) + "/"), "ok");
}

// https through the proxy goes in a CONNECT tunnel with the request inside in origin form; a
// proxy that refuses the tunnel fails the request, and nothing reaches the server.
TEST(ProxyTunnel, HttpsGoesThroughConnect) {
    TestCa ca;
    TempDir dir;
    WriteWholeFile(dir / "ca.pem", ca.certPem());
    ScopedEnv trust("SSL_CERT_FILE", (dir / "ca.pem").c_str());
    // Only a DNS name, no IP: the client must check the certificate against shop.zorvia.test even
    // though the tunnel proxy delivers it to 127.0.0.1.
    const TestCertificate certificate = ca.Issue({"shop.zorvia.test"}, {});
    TestPeer server("127.0.0.1", 0, &certificate);
    server.setReply(kOk);
    // The authority that the CONNECT line must name. The tunnel proxy uses only its port and
    // always connects to loopback.
    const std::string authority = "shop.zorvia.test:" + std::to_string(server.port());

    TestTunnelProxy proxy;
    HttpClient client;
    // Only the http proxy is set, so https requests go through it as well.
    client.ProxyParams_ = {"127.0.0.1", proxy.port()};
    EXPECT_EQ(FetchText(client, "https://" + authority + "/software/zor_version.php"), "ok");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A prefix check: the CONNECT line, then Host as the first header, both carrying the same
    // authority.
    EXPECT_EQ(proxy.requests()[0].rfind(
                  "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n", 0),
              0u)
        << proxy.requests()[0];
    ASSERT_EQ(server.requests().size(), 1u);
    // Inside the tunnel the request line is in origin form, a path only, not the absolute URL.
    EXPECT_EQ(server.requests()[0].rfind("GET /software/zor_version.php HTTP/1.1\r\n", 0), 0u);

    // An https proxy of its own is taken over the http one.
    TestTunnelProxy httpsProxy;
    HttpClient second;
    second.ProxyParams_ = {"127.0.0.1", proxy.port()};
    second.HttpsProxy_ = {"127.0.0.1", httpsProxy.port()};
    EXPECT_EQ(FetchText(second, "https://" + authority + "/"), "ok");
    EXPECT_EQ(httpsProxy.requests().size(), 1u);
    // The http proxy's count is still 1 from the first fetch, so this second request went only
    // through httpsProxy.
    EXPECT_EQ(proxy.requests().size(), 1u);

    // Built to refuse, this proxy answers every request with 403.
    TestTunnelProxy refusing(true);
    HttpClient refused;
    refused.ProxyParams_ = {"127.0.0.1", refusing.port()};
    try {
        FetchText(refused, "https://" + authority + "/");
        ADD_FAILURE() << "went through a refused tunnel";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_EQ(std::string(e.what()), "HTTP/1.1 403 Forbidden");
    }
    // Still 2, from the first two fetches, so the refused client sent nothing to the server.
    EXPECT_EQ(server.requests().size(), 2u);
    // A failed tunnel must leave the client no longer busy.
    EXPECT_FALSE(refused.busy());
}

// Each row gives a no_proxy value, a host, and whether that host must bypass the proxy.
TEST(NoProxy, ReadAsCurlReadsIt) {
    const struct {
        const char* noProxy;
        const char* host;
        bool direct;
    } cases[] = {
        {"", "example.com", false},
        {"*", "example.com", true},
        {" * ", "10.0.0.1", true},
        {"*.example.com", "www.example.com", false},  // no wildcards but the lone "*"
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil", false},
        {"EXAMPLE.com", "www.Example.COM", true},
        {"example.com.", "www.example.com", true},
        {"localhost, 127.0.0.1 ,::1", "127.0.0.1", true},
        {"localhost,127.0.0.1,::1", "[::1]", true},
        {"localhost,127.0.0.1,[::1]", "::1", true},
        {"127.0.0.1", "127.0.0.10", false},
        {"0.0.1", "127.0.0.1", false},  // an address is no domain
        {"foo,,bar", "example.com", false},
        {"foo,*", "example.com", false},  // "*" counts only as the whole value
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxyBypassed(c.noProxy, c.host), c.direct)
            << "no_proxy=\"" << c.noProxy << "\" host " << c.host;
}

// From the environment: https_proxy (or HTTPS_PROXY) for https, http_proxy for the rest, and
// no_proxy's hosts direct; the user's own setting, when there is one, replaces all of it.
TEST(NoProxy, EnvironmentProxiesAndTheirExceptions) {
    // An empty config home, so no user proxy setting exists until the test writes one below.
    TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path().c_str());
    // The http proxy is a port that refuses connections, so the direct fetch succeeding shows
    // no_proxy kept the request off it.
    RefusingPort deadProxy;
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadProxy.port());
    ScopedEnv http("http_proxy", dead.c_str());
    // The lower-case https_proxy is given nullptr, so the upper-case HTTPS_PROXY is the value
    // expected below.
    ScopedEnv https("https_proxy", nullptr);
    ScopedEnv httpsUpper("HTTPS_PROXY", "http://127.0.0.2:3129/");
    ScopedEnv noProxy("no_proxy", "localhost,127.0.0.1");

    HttpClient client;
    ApplySystemProxy(client);
    EXPECT_EQ(client.ProxyParams_.ProxyServer, "127.0.0.1");
    EXPECT_EQ(client.ProxyParams_.ProxyPort, deadProxy.port());
    EXPECT_EQ(client.HttpsProxy_.ProxyServer, "127.0.0.2");
    EXPECT_EQ(client.HttpsProxy_.ProxyPort, 3129);
    LoopbackServer server({RawReply(kOk)});
    EXPECT_EQ(FetchText(client, server.url("/direct")), "ok") << "no_proxy kept it direct";
    ASSERT_EQ(server.requests().size(), 1u);
    // Origin form in the request line also shows the request went straight to the server and not
    // to a proxy.
    EXPECT_EQ(server.requests()[0].raw.rfind("GET /direct HTTP/1.1\r\n", 0), 0u);

    WriteWholeFile(
        home / "zorvia/internet-settings.reg",
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
        "Settings]\n\"ProxyEnable\"=dword:00000001\n\"ProxyServer\"=\"10.9.8.7:8080\"\n");
    HttpClient user;
    ApplySystemProxy(user);
    // The user setting replaces the environment completely: its server becomes the http proxy,
    // while the https proxy and NoProxy are left empty.
    EXPECT_EQ(user.ProxyParams_.ProxyServer, "10.9.8.7");
    EXPECT_EQ(user.HttpsProxy_.ProxyServer, "");
    EXPECT_EQ(user.NoProxy, "");
}

TEST(SecureCookies, StoredFromAndSentOverTlsOnly) {
    CookieJar jar;
    jar.Store("plain=1; path=/", "shop.example", "/a");
    jar.Store("overHttp=1; Secure; path=/", "shop.example", "/a");
    // The final true marks the response as received over TLS. The attribute is written in lower
    // case, so "secure" must be matched regardless of case.
    jar.Store("overTls=1; secure; path=/", "shop.example", "/a", std::chrono::system_clock::now(),
              true);
    // Of the three cookies, overHttp is the one dropped.
    EXPECT_EQ(jar.size(), 2u) << "a Secure cookie from plain HTTP is not stored";
    EXPECT_EQ(jar.HeaderFor("shop.example", "/x"), "plain=1");
    // overTls is included only when the request itself is flagged as going over TLS.
    EXPECT_EQ(jar.HeaderFor("shop.example", "/x", true), "plain=1; overTls=1");

    // End to end: set over https, sent back over https, never over http.
    TestCa ca;
    TempDir dir;
    WriteWholeFile(dir / "ca.pem", ca.certPem());
    ScopedEnv trust("SSL_CERT_FILE", (dir / "ca.pem").c_str());
    const TestCertificate certificate = ca.Issue({"localhost"}, {"127.0.0.1"});
    TestPeer secure("127.0.0.1", 0, &certificate);
    // keepOpen is true, so this peer keeps the connection open for further requests after each
    // reply.
    secure.setReply(
        "HTTP/1.1 200 OK\r\nSet-Cookie: s=1; Secure; path=/\r\nContent-Length: 2\r\n\r\nok", true);
    LoopbackServer plain;
    // The plain server answers every request with kOk.
    plain.setFallback(RawReply(kOk));
    HttpClient client;
    const std::string https = "https://localhost:" + std::to_string(secure.port()) + "/";
    EXPECT_EQ(FetchText(client, https), "ok");
    // The second https fetch must carry the cookie set by the first.
    EXPECT_EQ(FetchText(client, https), "ok");
    EXPECT_EQ(FetchText(client, "http://localhost:" + std::to_string(plain.port()) + "/"), "ok");
    ASSERT_EQ(secure.requests().size(), 2u);
    EXPECT_NE(secure.requests()[1].find("\r\nCookie: s=1\r\n"), std::string::npos);
    ASSERT_EQ(plain.requests().size(), 1u);
    // An empty header value shows the Secure cookie was not sent over plain http.
    EXPECT_EQ(plain.requests()[0].header("Cookie"), "");
}

}  // namespace
