// Taking over the user's proxy setting, and the per-user store that holds it.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/http/http_client.h"
#include "services/http/proxy_store.h"
#include "services/http/request_url.h"
#include "test_support.h"

namespace {

struct ProxyCase {
    const char* name;
    // How the store is filled; an empty type leaves the value out.
    const char* enableType;  // "int", "text", "other" or ""
    std::uint32_t enable;
    const char* server;  // nullptr: no "ProxyServer"
    const char* wantHost;
    int wantPort;
};

// A client that already carries a proxy shows which settings leave it alone.
const char* const kEarlierHost = "earlier.example";
const int kEarlierPort = 3128;

const ProxyCase kProxyCases[] = {
    {"HostAndPort", "int", 1, "10.0.0.1:8080", "10.0.0.1", 8080},
    {"NameAndPort", "int", 1, "proxy.example:80", "proxy.example", 80},
    {"PerProtocolListStaysAsItWas", "int", 1, "http=10.0.0.1:8080;https=10.0.0.1:8443",
     kEarlierHost, kEarlierPort},
    {"NoColon", "int", 1, "10.0.0.1", kEarlierHost, kEarlierPort},
    {"EmptyPort", "int", 1, "10.0.0.1:", kEarlierHost, kEarlierPort},
    {"TrailingSlash", "int", 1, "10.0.0.1:8080/", kEarlierHost, kEarlierPort},
    {"SignedPort", "int", 1, "10.0.0.1:+8080", kEarlierHost, kEarlierPort},
    {"OnlyTenCharactersRead", "int", 1, "10.0.0.1:0000008080xyz", "10.0.0.1", 8080},
    {"PortBeyondRange", "int", 1, "10.0.0.1:65536", kEarlierHost, kEarlierPort},
    {"PortZero", "int", 1, "10.0.0.1:0", kEarlierHost, kEarlierPort},
    {"Disabled", "int", 0, "10.0.0.1:8080", kEarlierHost, kEarlierPort},
    {"EnableTwo", "int", 2, "10.0.0.1:8080", kEarlierHost, kEarlierPort},
    {"EnableAsText", "text", 1, "10.0.0.1:8080", kEarlierHost, kEarlierPort},
    {"EnableOfOtherType", "other", 1, "10.0.0.1:8080", kEarlierHost, kEarlierPort},
    {"EnableMissing", "", 0, "10.0.0.1:8080", kEarlierHost, kEarlierPort},
    {"ServerMissing", "int", 1, nullptr, kEarlierHost, kEarlierPort},
};

class ProxyTakeOver : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyTakeOver, ChangesTheClientOnlyForAUsableSetting) {
    const ProxyCase& c = GetParam();
    MemorySettingStore store;
    std::string type = c.enableType;
    if (type == "int")
        store.SetInteger("ProxyEnable", c.enable);
    else if (type == "text")
        store.SetText("ProxyEnable", std::to_string(c.enable));
    else if (type == "other")
        store.SetOther("ProxyEnable");
    if (c.server != nullptr)
        store.SetText("ProxyServer", c.server);

    HttpClient client;
    client.ProxyParams_.ProxyServer = kEarlierHost;
    client.ProxyParams_.ProxyPort = kEarlierPort;
    ApplySystemProxy(client, store);
    EXPECT_EQ(client.ProxyParams_.ProxyServer, c.wantHost);
    EXPECT_EQ(client.ProxyParams_.ProxyPort, c.wantPort);
}

INSTANTIATE_TEST_SUITE_P(Store, ProxyTakeOver, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyTakeOver, FreshClientStaysDirectWithoutSetting) {
    MemorySettingStore store;
    HttpClient client;
    ApplySystemProxy(client, store);
    EXPECT_EQ(client.ProxyParams_.ProxyServer, "");
    EXPECT_EQ(client.ProxyParams_.ProxyPort, 0);
}

// One rule for a port, in an address as in the proxy setting: the same text is the same port in
// both, or a port in neither.
TEST(PortText, ReadsAlikeInAddressesAndProxySettings) {
    const struct {
        const char* text;
        int port;  // 0: no port
    } cases[] = {
        {"8080", 8080}, {"1", 1},   {"65535", 65535}, {"000080", 80}, {"0", 0},
        {"65536", 0},   {"+80", 0}, {"8 0", 0},       {"80a", 0},     {"-1", 0},
    };
    for (const auto& c : cases) {
        int addressPort = 0;
        try {
            addressPort = ReadRequestUrl(std::string("http://shop.example:") + c.text + "/").port;
        } catch (const ZorviaError&) {
        }
        EXPECT_EQ(addressPort, c.port) << c.text;

        MemorySettingStore store;
        store.SetInteger("ProxyEnable", 1);
        store.SetText("ProxyServer", std::string("proxy.example:") + c.text);
        HttpClient client;
        ApplySystemProxy(client, store);
        EXPECT_EQ(client.ProxyParams_.ProxyPort, c.port) << c.text;
    }
}

TEST(SettingText, ReadsTypedValues) {
    MemorySettingStore store = ReadSettingText(
        "; a comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n"
        "\"ProxyEnable\"=dword:00000001\r\n"
        "\"ProxyServer\"=\"10.0.0.1:8080\"\r\n"
        "  \"Quoted\"=\"say \\\"hi\\\" C:\\\\x\"\n"
        "\"Big\"=dword:FFFFFFFF\n"
        "\"TooLong\"=dword:123456789\n"
        "\"NotHex\"=dword:0000000g\n"
        "\"Binary\"=hex:01,00,00,00\n"
        "\"Open\"=\"never closed\n"
        "NoQuotes=dword:00000001\n");
    EXPECT_EQ(store.ReadInteger("proxyenable"), 1u);
    EXPECT_EQ(store.ReadText("PROXYSERVER"), "10.0.0.1:8080");
    EXPECT_EQ(store.ReadText("Quoted"), "say \"hi\" C:\\x");
    EXPECT_EQ(store.ReadInteger("Big"), 0xFFFFFFFFu);
    for (const char* other : {"TooLong", "NotHex", "Binary", "Open"}) {
        ASSERT_TRUE(store.Read(other).has_value()) << other;
        EXPECT_EQ(store.Read(other)->type, StoredValue::Type::Other) << other;
        EXPECT_FALSE(store.ReadInteger(other).has_value()) << other;
        EXPECT_FALSE(store.ReadText(other).has_value()) << other;
    }
    EXPECT_FALSE(store.Read("NoQuotes").has_value());
    EXPECT_FALSE(store.ReadInteger("ProxyServer").has_value()) << "a text is no integer";
}

TEST(SettingFile, CreatedEmptyWhenMissing) {
    TempDir dir;
    std::string path = dir / "deep/zorvia/internet-settings.reg";
    ScopedEnv noProxy("http_proxy", nullptr);
    FileSettingStore store(path);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_FALSE(store.Read("ProxyEnable").has_value());
    // What was written reads back as a store without values, and is left as it is.
    std::string written = ReadWholeFile(path);
    EXPECT_NE(
        written.find(
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]"),
        std::string::npos);
    FileSettingStore again(path);
    EXPECT_FALSE(again.Read("ProxyServer").has_value());
    EXPECT_EQ(ReadWholeFile(path), written);
}

TEST(SettingFile, DefaultPathFollowsXdg) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ(FileSettingStore::DefaultPath(),
                  "/somewhere/config/zorvia/internet-settings.reg");
    }
    ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/user");
    EXPECT_EQ(FileSettingStore::DefaultPath(), "/home/user/.config/zorvia/internet-settings.reg");
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(FileSettingStore::DefaultPath(), "/home/user/.config/zorvia/internet-settings.reg");
}

TEST(SettingFile, EnvironmentProxyOnlyWithoutStoredEnable) {
    struct {
        const char* fileText;
        const char* envProxy;
        const char* wantHost;
        int wantPort;
    } cases[] = {
        {"", "http://127.0.0.1:3128/", "127.0.0.1", 3128},
        {"", "proxy.example:8080", "proxy.example", 8080},
        {"", "http://user:secret@proxy.example:8080", "proxy.example", 8080},
        {"", "http://proxy.example/", "", 0},
        {"", "", "", 0},
        {"\"ProxyEnable\"=dword:00000000\n", "http://127.0.0.1:3128/", "", 0},
        {"\"ProxyEnable\"=dword:00000001\n\"ProxyServer\"=\"10.0.0.2:81\"\n",
         "http://127.0.0.1:3128/", "10.0.0.2", 81},
        {"\"ProxyServer\"=\"10.0.0.2:81\"\n", "http://127.0.0.1:3128/", "127.0.0.1", 3128},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
        ScopedEnv proxy("http_proxy", c.envProxy);
        std::filesystem::create_directories(dir / "zorvia");
        WriteWholeFile(dir / "zorvia/internet-settings.reg", c.fileText);
        HttpClient client;
        ApplySystemProxy(client);
        EXPECT_EQ(client.ProxyParams_.ProxyServer, c.wantHost) << c.fileText << " | " << c.envProxy;
        EXPECT_EQ(client.ProxyParams_.ProxyPort, c.wantPort) << c.fileText << " | " << c.envProxy;
    }
}

TEST(SettingFile, UnwritableFolderIsSilent) {
    TempDir dir;
    WriteWholeFile(dir / "blocker", "a file where a folder should be");
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "blocker").c_str());
    HttpClient client;
    ApplySystemProxy(client);
    EXPECT_EQ(client.ProxyParams_.ProxyServer, "");
}

}  // namespace
