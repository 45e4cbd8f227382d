#include "services/http/request_url.h"

#include <algorithm>

#include "services/errors.h"
#include "services/text_utils.h"

bool IsHttps(const RequestUrl& url) {
    return EqualsIgnoringCase(url.scheme, "https");
}

std::string ConnectHost(const RequestUrl& url) {
    const std::string& host = url.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::optional<int> ReadPortNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    long port = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c))
            return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535)
            return std::nullopt;
    }
    if (port < 1)
        return std::nullopt;
    return static_cast<int>(port);
}

RequestUrl ReadRequestUrl(const std::string& url) {
    // A line break or any other control byte would end the request line early and let the rest
    // of the URL write header lines or whole requests of its own. Spaces and bytes of 0x80 and
    // above are still sent as they are.
    for (char c : url) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw ZorviaError("The address holds a control character, so it is not requested.");
    }
    // The program's texts are UTF-8, where a backslash byte never sits inside a multi-byte
    // character, so every one of them can be turned around.
    std::string text = url;
    std::replace(text.begin(), text.end(), '\\', '/');

    RequestUrl out;
    std::size_t pos = 0;
    std::size_t schemeEnd = text.find("://");
    if (schemeEnd != std::string::npos) {
        out.scheme = text.substr(0, schemeEnd);
        pos = schemeEnd + 3;
    }

    std::size_t authorityEnd = text.find_first_of("/?#", pos);
    if (authorityEnd == std::string::npos)
        authorityEnd = text.size();
    std::string authority = text.substr(pos, authorityEnd - pos);
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);

    // A bracketed IPv6 literal keeps its brackets in `host` (the Host line writes it so); its
    // own colons are not the port's.
    std::size_t hostEnd = 0;
    if (!authority.empty() && authority[0] == '[') {
        hostEnd = authority.find(']');
        hostEnd = hostEnd == std::string::npos ? authority.size() : hostEnd + 1;
    }
    std::size_t colon = authority.find(':', hostEnd);
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos && colon + 1 < authority.size()) {
        const std::string portText = authority.substr(colon + 1);
        const std::optional<int> port = ReadPortNumber(portText);
        if (!port)
            throw ZorviaError("Invalid port number \"" + portText + "\".");
        out.port = *port;
        out.portGiven = true;
    }

    if (!out.portGiven && IsHttps(out))
        out.port = 443;

    std::string rest = text.substr(authorityEnd);
    std::size_t hash = rest.find('#');
    if (hash != std::string::npos)
        rest.erase(hash);
    if (rest.empty() || rest[0] != '/')
        rest = "/" + rest;
    out.target = rest;
    return out;
}

std::string BuildGetRequest(const RequestUrl& url, bool viaProxy, const std::string& cookieHeader) {
    std::string request = "GET ";
    if (viaProxy)
        request += url.scheme + "://" + url.host + ":" + std::to_string(url.port);
    request += url.target;
    request += " HTTP/1.1\r\n";

    auto header = [&request](const char* name, const std::string& value) {
        if (value.empty())
            return;
        request += name;
        request += ": ";
        request += value;
        request += "\r\n";
    };
    header("Content-Type", "text/html");
    const int defaultPort = IsHttps(url) ? 443 : 80;
    header("Host", url.port == defaultPort ? url.host : url.host + ":" + std::to_string(url.port));
    header("Accept", "text/html, */*");
    header("User-Agent", kUserAgent);
    header("Cookie", cookieHeader);
    request += "\r\n";
    return request;
}
