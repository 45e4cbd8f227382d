// https:// addresses: certificates that verify and those that do not, servers that stall, flood
// or cut the stream short in or after the handshake, the kept connection, and the request bytes
// of the TLS path. A certificate authority is made by the test and trusted through
// SSL_CERT_FILE, as a user's own trust store would be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "helper_process.h"
#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/http_client.h"
#include "services/http/request_url.h"
#include "services/http/socket_stream.h"
#include "services/http/tls_stream.h"
#include "services/program_end.h"
#include "test_ca.h"
#include "test_peer.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Trusts the test's own authority, and nothing else, for the life of the fixture.
class TrustedCa {
public:
    TrustedCa() {
        WriteWholeFile(m_dir / "ca.pem", m_ca.certPem());
        m_file.emplace("SSL_CERT_FILE", (m_dir / "ca.pem").c_str());
        m_folder.emplace("SSL_CERT_DIR", m_dir.path().c_str());
    }
    const TestCa& ca() const { return m_ca; }

private:
    TestCa m_ca;
    TempDir m_dir;
    std::optional<ScopedEnv> m_file;
    std::optional<ScopedEnv> m_folder;
};

std::string HttpsUrl(const std::string& host, int port, const std::string& target = "/") {
    return "https://" + host + ":" + std::to_string(port) + target;
}

struct CertCase {
    const char* name;
    std::function<TestCertificate(const TestCa& trusted, const TestCa& other)> certificate;
    const char* host;  // as the address names it
    const char* why;   // empty: verified
};

std::vector<CertCase> CertCases() {
    auto good = [](const TestCa& trusted, const TestCa&) {
        return trusted.Issue({"localhost"}, {"127.0.0.1"});
    };
    return {
        {"GoodForAddress", good, "127.0.0.1", ""},
        {"GoodForName", good, "localhost", ""},
        {"GoodForNameInCapitals", good, "LOCALHOST", ""},
        // The same host: the request still names it as the address wrote it.
        {"GoodForNameWithTrailingDot", good, "localhost.", ""},
        {"Untrusted",
         [](const TestCa&, const TestCa& other) {
             return other.Issue({"localhost"}, {"127.0.0.1"});
         },
         "127.0.0.1", "unable to get local issuer certificate"},
        {"WrongAddress",
         [](const TestCa& trusted, const TestCa&) {
             return trusted.Issue({"localhost"}, {"10.1.2.3"});
         },
         "127.0.0.1", "IP address mismatch"},
        {"WrongName",
         [](const TestCa& trusted, const TestCa&) {
             return trusted.Issue({"elsewhere.test"}, {"127.0.0.1"});
         },
         "localhost", "hostname mismatch"},
        {"PartialWildcard",
         [](const TestCa& trusted, const TestCa&) { return trusted.Issue({"local*"}, {}); },
         "localhost", "hostname mismatch"},
        {"Expired",
         [](const TestCa& trusted, const TestCa&) {
             return trusted.Issue({"localhost"}, {"127.0.0.1"}, -30, -1);
         },
         "127.0.0.1", "certificate has expired"},
        {"NotYetValid",
         [](const TestCa& trusted, const TestCa&) {
             return trusted.Issue({"localhost"}, {"127.0.0.1"}, 1, 30);
         },
         "127.0.0.1", "certificate is not yet valid"},
    };
}

class Certificates : public ::testing::TestWithParam<CertCase> {};

// A certificate that fails is a failed request like any other: no prompt, no request sent, no
// file left; one that verifies carries the request as over plain HTTP.
TEST_P(Certificates, OnlyAVerifiedPeerIsSpokenTo) {
    const CertCase& c = GetParam();
    TrustedCa trust;
    TestCa other;
    const TestCertificate certificate = c.certificate(trust.ca(), other);
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setReply(kOk);
    const std::string url = HttpsUrl(c.host, peer.port(), "/software/zor_version.php");

    HttpClient client;
    try {
        EXPECT_EQ(FetchText(client, url), "ok");
        EXPECT_STREQ(c.why, "") << "verified";
        ASSERT_EQ(peer.requests().size(), 1u);
        EXPECT_EQ(peer.requests()[0],
                  "GET /software/zor_version.php HTTP/1.1\r\nContent-Type: text/html\r\nHost: " +
                      std::string(c.host) + ":" + std::to_string(peer.port()) +
                      "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
                      "Library)\r\n\r\n");
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), "SSL negotiation failed: " + std::string(c.why));
        EXPECT_TRUE(peer.requests().empty());
    }
    EXPECT_FALSE(client.busy());

    TempDir dir;
    const std::string path = dir / "image/p_250x250.jpg";
    EXPECT_EQ(FetchToFile(url, path), c.why[0] == '\0');
    EXPECT_EQ(std::filesystem::exists(path), c.why[0] == '\0');
    EXPECT_FALSE(std::filesystem::exists(PartialFileName(path)));
}

INSTANTIATE_TEST_SUITE_P(Tls, Certificates, ::testing::ValuesIn(CertCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A name's one trailing dot is left out of the server name sent and of the certificate's check;
// anything else is sent and checked as written. The handshake is made over a socket to the peer
// whatever the name, so that names no resolver knows can be tried.
TEST(TlsServerName, OneTrailingDotIsTheSameHost) {
    const struct {
        const char* host;
        const char* sent;  // the server name the peer saw; "" for none
        const char* why;   // empty: verified
    } cases[] = {
        {"localhost", "localhost", ""},
        {"localhost.", "localhost", ""},
        {"LocalHost.", "LocalHost", ""},
        {"shop.example.test.", "shop.example.test", ""},
        {"127.0.0.1", "", ""},
        {"127.0.0.1.", "", ""},
        {"localhost..", "localhost..", "hostname mismatch"},
        {"elsewhere.test.", "elsewhere.test", "hostname mismatch"},
        {".", ".", "hostname mismatch"},
    };
    TrustedCa trust;
    const TestCertificate certificate =
        trust.ca().Issue({"localhost", "*.example.test"}, {"127.0.0.1"});
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setReply(kOk);
    const TlsContext context;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        SocketStream socket("127.0.0.1", peer.port(), -1, SocketStream::Clock::time_point::max(),
                            nullptr);
        try {
            TlsStream tls(socket, context, c.host);
            EXPECT_STREQ(c.why, "") << "verified";
        } catch (const ZorviaError& e) {
            EXPECT_EQ(std::string(e.what()), "SSL negotiation failed: " + std::string(c.why));
        }
        ASSERT_FALSE(peer.serverNames().empty());
        EXPECT_EQ(peer.serverNames().back(), c.sent);
    }
}

// The same against OpenSSL's own server, which serves the certificate for "localhost" only to a
// client whose server name is exactly that (else a certificate for another name, or with
// -servername_fatal a fatal alert), and says which name it was given; curl, where installed, is
// asked the same.
TEST(TlsServerName, TrailingDotAgainstOpenSslServer) {
    if (::access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "the openssl command is not installed";
    TrustedCa trust;
    TempDir dir;
    const TestCertificate elsewhere = trust.ca().Issue({"elsewhere.test"}, {});
    const TestCertificate localhost = trust.ca().Issue({"localhost"}, {});
    WriteWholeFile(dir / "elsewhere.pem", elsewhere.certPem);
    WriteWholeFile(dir / "elsewhere.key", elsewhere.keyPem);
    WriteWholeFile(dir / "localhost.pem", localhost.certPem);
    WriteWholeFile(dir / "localhost.key", localhost.keyPem);
    WriteWholeFile(dir / "ca.pem", trust.ca().certPem());
    // -HTTP serves the file named by the request as a whole reply, head included.
    WriteWholeFile(dir / "version.txt", "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n3.0.0.0");
    const int port = FreeLoopbackPort();
    HelperProcess server({"sh", "-c",
                          "cd '" + dir.path() + "' && exec openssl s_server -accept 127.0.0.1:" +
                              std::to_string(port) +
                              " -cert elsewhere.pem -key elsewhere.key -cert2 localhost.pem"
                              " -key2 localhost.key -servername localhost -servername_fatal"
                              " -HTTP -msg"},
                         dir / "server.log");
    ASSERT_TRUE(server.WaitForListener(port)) << ReadWholeFile(dir / "server.log");

    const std::string url = HttpsUrl("localhost.", port, "/version.txt");
    {
        // The server serves one connection at a time: this one ends before curl's begins.
        HttpClient client;
        try {
            EXPECT_EQ(FetchText(client, url), "3.0.0.0");
        } catch (const ZorviaError& e) {
            ADD_FAILURE() << e.what();
        }
    }
    const std::string log = ReadWholeFile(dir / "server.log");
    EXPECT_NE(log.find("Hostname in TLS extension: \"localhost\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Hostname in TLS extension: \"localhost.\""), std::string::npos) << log;

    if (::access("/usr/bin/curl", X_OK) == 0) {
        const std::string command = "curl -sS --max-time 20 --cacert '" + dir / "ca.pem" +
                                    "' -o '" + dir / "curl.out" + "' '" + url + "' 2>'" +
                                    dir / "curl.err" + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadWholeFile(dir / "curl.err");
        EXPECT_EQ(ReadWholeFile(dir / "curl.out"), "3.0.0.0");
    }
}

struct HostileCase {
    const char* name;
    TestPeer::Mode mode;
    std::string reply;  // for Mode::Answer; kept open, so an empty one is silence
    std::function<void(HttpLimits&)> limit;
    std::string error;  // empty: any "SSL negotiation failed: " error
};

void ShortSilence(HttpLimits& limits) {
    limits.IdleTimeLimitMs = 300;
}

std::vector<HostileCase> HostileCases() {
    return {
        {"StallInHandshake", TestPeer::Mode::StallInHandshake, "", ShortSilence, kReadTimedOut},
        {"StallInHandshakeAgainstADeadline", TestPeer::Mode::StallInHandshake, "",
         [](HttpLimits& l) { l.Deadline = Clock::now() + std::chrono::milliseconds(400); },
         kReadTimedOut},
        {"FloodInHandshake", TestPeer::Mode::FloodInHandshake, "", ShortSilence, ""},
        {"SilentAfterHandshake", TestPeer::Mode::Answer, "", ShortSilence, kReadTimedOut},
        {"CutShort", TestPeer::Mode::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
         ShortSilence, kCutShort},
    };
}

class HostileTlsPeer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTlsPeer, RequestEndsWithinItsBounds) {
    const HostileCase& c = GetParam();
    TrustedCa trust;
    const TestCertificate certificate = trust.ca().Issue({"localhost"}, {"127.0.0.1"});
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setMode(c.mode);
    peer.setReply(c.reply, c.reply.empty());
    HttpClient client;
    c.limit(client.Limits);
    const Clock::time_point start = Clock::now();
    try {
        FetchText(client, HttpsUrl("127.0.0.1", peer.port()));
        ADD_FAILURE() << "succeeded";
    } catch (const ZorviaError& e) {
        if (c.error.empty())
            EXPECT_EQ(std::string(e.what()).rfind("SSL negotiation failed: ", 0), 0u) << e.what();
        else
            EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(client.busy());
}

INSTANTIATE_TEST_SUITE_P(Tls, HostileTlsPeer, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The handshake's waits are sliced as every other wait: events come through, and the program
// closing ends it.
TEST(TlsHandshake, EventsRunAndClosingEndsAStalledHandshake) {
    TrustedCa trust;
    const TestCertificate certificate = trust.ca().Issue({"localhost"}, {"127.0.0.1"});
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setMode(TestPeer::Mode::StallInHandshake);
    ProgramEnd end;
    HttpClient client(end);
    AntiFreeze hook;
    int ticks = 0;
    WhileBusy quit(client, [&] {
        if (++ticks == 4)
            end.reach();
    });
    try {
        FetchText(client, HttpsUrl("127.0.0.1", peer.port()));
        ADD_FAILURE() << "succeeded";
    } catch (const ZorviaError& e) {
        EXPECT_EQ(std::string(e.what()), kProgramClosing);
    }
    quit.stop();
    EXPECT_GE(ticks, 4);
}

// One handshake per connection: a kept connection carries the next request without another.
TEST(TlsConnection, KeptConnectionNeedsNoSecondHandshake) {
    TrustedCa trust;
    const TestCertificate certificate = trust.ca().Issue({"localhost"}, {"127.0.0.1"});
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setReply(kOk, true);
    HttpClient client;
    EXPECT_EQ(FetchText(client, HttpsUrl("localhost", peer.port(), "/a")), "ok");
    EXPECT_EQ(FetchText(client, HttpsUrl("localhost", peer.port(), "/b")), "ok");
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(peer.handshakes(), 1);
    EXPECT_EQ(client.handshakes(), 1);
    // Plain HTTP to the same host and port is another connection, never the TLS one.
    try {
        FetchText(client, "http://localhost:" + std::to_string(peer.port()) + "/c");
    } catch (const ZorviaError&) {
    }
    EXPECT_EQ(peer.connections(), 2);
}

TEST(TlsRequest, HostLineNamesThePortOnlyWhenItIsNotTheSchemes) {
    const struct {
        const char* url;
        const char* host;
        int port;
    } cases[] = {
        {"https://shop.example/x", "Host: shop.example\r\n", 443},
        {"HTTPS://shop.example:443/x", "Host: shop.example\r\n", 443},
        {"https://shop.example:8443/x", "Host: shop.example:8443\r\n", 8443},
        {"https://shop.example:80/x", "Host: shop.example:80\r\n", 80},
        {"http://shop.example:443/x", "Host: shop.example:443\r\n", 443},
        {"http://shop.example/x", "Host: shop.example\r\n", 80},
        {"https://[::1]/x", "Host: [::1]\r\n", 443},
        {"http://[::1]:8787/x", "Host: [::1]:8787\r\n", 8787},
    };
    for (const auto& c : cases) {
        const RequestUrl url = ReadRequestUrl(c.url);
        EXPECT_EQ(url.port, c.port) << c.url;
        const std::string request = BuildGetRequest(url, false, "");
        EXPECT_NE(request.find(c.host), std::string::npos) << c.url << "\n" << request;
        EXPECT_EQ(request.rfind("GET /x HTTP/1.1\r\n", 0), 0u) << c.url;
    }
    EXPECT_EQ(ConnectHost(ReadRequestUrl("http://[::1]:8787/x")), "::1");
    EXPECT_EQ(ConnectHost(ReadRequestUrl("http://[fe80::1%25eth0]/")), "fe80::1%25eth0");
}

// A redirect is refused over TLS as over plain HTTP.
TEST(TlsRequest, RedirectsStayRefused) {
    TrustedCa trust;
    const TestCertificate certificate = trust.ca().Issue({"localhost"}, {"127.0.0.1"});
    TestPeer peer("127.0.0.1", 0, &certificate);
    peer.setReply(
        "HTTP/1.1 302 Found\r\nLocation: https://localhost/\r\nContent-Length: 0\r\n\r\n");
    HttpClient client;
    try {
        FetchText(client, HttpsUrl("localhost", peer.port()));
        ADD_FAILURE() << "followed";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.code(), 302);
    }
}

}  // namespace
