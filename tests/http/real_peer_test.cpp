// Through a real proxy to a real server: Debian's tinyproxy and Python's http.server, both
// started on 127.0.0.1 by the test, the proxy taken from the per-user setting file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "helper_process.h"
#include "loopback_server.h"
#include "services/errors.h"
#include "services/http/http_client.h"
#include "test_support.h"

namespace {

// Fills n bytes from a xorshift generator with a fixed seed, so every run produces the same
// content and the fetched copy can be compared byte for byte. Only the low byte of each state is
// kept.
std::string PseudoRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 0x2545F491u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

// Skips, rather than fails, where the proxy binary is not at the path it is started from below.
TEST(RealPeers, ThroughTinyproxyFromPythonServer) {
    if (::access("/usr/bin/tinyproxy", X_OK) != 0)
        GTEST_SKIP() << "tinyproxy is not installed";

    TempDir dir;
    std::filesystem::create_directories(dir / "www/software");
    std::filesystem::create_directories(dir / "www/pictures");
    const std::string version = "3.0.0.0";
    // A feed in GBK with its declaration, and a picture-sized binary with every byte value.
    const std::string feed =
        "<?xml version=\"1.0\" "
        "encoding=\"GBK\"?>\r\n<items><item><nick>\xc9\xcc\xbc\xd2</nick></item></items>\r\n";
    // The extra 17 bytes make the length odd, so the body cannot end on a power-of-two boundary.
    const std::string picture = PseudoRandomBytes(3 * 1024 * 1024 + 17);
    WriteWholeFile(dir / "www/software/zor_version.php", version);
    WriteWholeFile(dir / "www/software/zor2_items.php", feed);
    WriteWholeFile(dir / "www/pictures/deal.jpg_250x250.jpg", picture);

    const int webPort = FreeLoopbackPort();
    HelperProcess web({"python3", "-m", "http.server", "--bind", "127.0.0.1",
                       std::to_string(webPort), "--directory", dir / "www"},
                      dir / "web.log");
    // A helper that could not be started means the interpreter is missing, which skips the test; a
    // server that starts but never listens fails it, with the server's log attached.
    if (!web.started())
        GTEST_SKIP() << "python3 is not available";
    ASSERT_TRUE(web.WaitForListener(webPort)) << ReadWholeFile(dir / "web.log");

    const int proxyPort = FreeLoopbackPort();
    // The proxy listens and accepts on loopback only. LogLevel Connect writes each request line to
    // proxy-requests.log, which the end of the test searches.
    WriteWholeFile(dir / "tinyproxy.conf", "Port " + std::to_string(proxyPort) +
                                               "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
                                               "Allow 127.0.0.1\nLogLevel Connect\nLogFile \"" +
                                               dir / "proxy-requests.log" + "\"\n");
    // The -d flag keeps tinyproxy in the foreground, so the helper process stays the one that
    // serves.
    HelperProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", dir / "tinyproxy.conf"},
                        dir / "proxy.log");
    ASSERT_TRUE(proxy.WaitForListener(proxyPort)) << ReadWholeFile(dir / "proxy.log");

    // Points the per-user configuration into the temporary directory, so ApplySystemProxy reads
    // the settings file written below instead of the user's own.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    std::filesystem::create_directories(dir / "config/zorvia");
    WriteWholeFile(
        dir / "config/zorvia/internet-settings.reg",
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:" +
            std::to_string(proxyPort) + "\"\r\n");

    HttpClient client;
    ApplySystemProxy(client);
    EXPECT_EQ(client.ProxyParams_.ProxyServer, "127.0.0.1");
    EXPECT_EQ(client.ProxyParams_.ProxyPort, proxyPort);

    const std::string base = "http://127.0.0.1:" + std::to_string(webPort);
    // A Disconnect before each fetch keeps any request from reusing the connection left by the one
    // before.
    Disconnect(client);
    EXPECT_EQ(FetchText(client, base + "/software/zor_version.php"), version);
    Disconnect(client);
    // EXPECT_TRUE on == keeps the binary bodies out of the failure message, which EXPECT_EQ would
    // print.
    EXPECT_TRUE(FetchText(client, base + "/software/zor2_items.php") == feed);
    Disconnect(client);
    EXPECT_TRUE(FetchText(client, base + "/pictures/deal.jpg_250x250.jpg") == picture);
    Disconnect(client);
    // A missing file must raise HttpStatusError carrying the server's 404, not return a body.
    try {
        FetchText(client, base + "/software/missing.php");
        ADD_FAILURE() << "a missing file was fetched";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.code(), 404);
    }
    Disconnect(client);

    // The test never creates image/de, so the save lands in a directory that did not exist before
    // the fetch.
    const std::string saved = dir / "image/de/deal_250x250.jpg";
    EXPECT_TRUE(FetchToFile(base + "/pictures/deal.jpg_250x250.jpg", saved));
    EXPECT_TRUE(ReadWholeFile(saved) == picture);
    // A failed fetch returns false and leaves no file behind at the target.
    EXPECT_FALSE(FetchToFile(base + "/pictures/none.jpg", dir / "image/none.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "image/none.jpg"));

    // The proxy saw the requests in absolute form, so nothing went around it.
    const std::string requests = ReadWholeFile(dir / "proxy-requests.log");
    // A request sent straight to the server would carry only the path. The full URL in the request
    // line is the form a client uses toward a proxy. The whole log is printed if the first line is
    // missing.
    EXPECT_NE(requests.find("GET " + base + "/software/zor_version.php HTTP/1.1"),
              std::string::npos)
        << requests;
    EXPECT_NE(requests.find("GET " + base + "/pictures/deal.jpg_250x250.jpg HTTP/1.1"),
              std::string::npos);
}

}  // namespace
