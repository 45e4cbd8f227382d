#pragma once
// Reading a URL into what a GET needs, and the request bytes themselves. Nothing is percent-
// encoded or decoded: the bytes of the URL go on the wire as they are.

#include <optional>
#include <string>
#include <string_view>

struct RequestUrl {
    std::string scheme;  // as written, any letter case
    std::string host;    // an IPv6 literal with its brackets, as written
    int port = 80;       // 443 for https when none is given
    bool portGiven = false;
    std::string target;  // begins with "/", the fragment left out
};

// Backslashes count as forward slashes; a user-name and password part ending in "@" is dropped.
// A port that is not a number from 1 to 65535 throws ZorviaError, as does a URL holding a
// control byte (below 0x20, or 0x7F): nothing from it may reach the wire as protocol.
RequestUrl ReadRequestUrl(const std::string& url);

// A TCP port as URLs and proxy settings write it: decimal digits only, 1 to 65535 (leading
// zeros allowed). nullopt for anything else, the empty text included.
std::optional<int> ReadPortNumber(std::string_view text);

inline constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

bool IsHttps(const RequestUrl& url);
// The host to resolve and connect to, and to verify a certificate for: an IPv6 literal without
// its brackets.
std::string ConnectHost(const RequestUrl& url);

// The Host line has ":port" only when the port is not the scheme's default (80, 443 for https).
// The whole request, every line ended by CR LF. Through a proxy the target is in absolute form
// with the port always written. `cookieHeader` empty: no "Cookie" line.
std::string BuildGetRequest(const RequestUrl& url, bool viaProxy, const std::string& cookieHeader);
