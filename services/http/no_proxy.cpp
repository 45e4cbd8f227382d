/*
 * Decides whether a host goes direct instead of through the proxy. A value of just "*" bypasses
 * every host. Otherwise each comma-separated entry is trimmed, stripped of leading dots, brackets
 * and trailing dots, and lowercased, then matched against the host the same way stripped.
 */
#include "services/http/no_proxy.h"

#include <arpa/inet.h>

#include "services/text_utils.h"

namespace {

// Brackets come off so "[::1]" compares as "::1", and trailing dots so "example.com." equals
// "example.com".
std::string Bare(std::string name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return AsciiLowered(name);
}

bool IsIpAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// An address is matched only exactly: "2.3.4" is no domain of "1.2.3.4".
bool Matches(const std::string& entry, const std::string& host, bool hostIsAddress) {
    if (entry.empty())
        return false;
    if (host == entry)
        return true;
    if (hostIsAddress)
        return false;
    // The suffix must start right after a dot: entry "b.com" matches "a.b.com" but not "ab.com".
    return host.size() > entry.size() &&
           host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
           host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

bool ProxyBypassed(const std::string& noProxy, const std::string& host) {
    // As curl has it, "*" keeps everything direct only as the whole value.
    if (TrimText(noProxy) == "*")
        return true;
    const std::string target = Bare(host);
    const bool address = IsIpAddress(target);
    std::size_t start = 0;
    // The loop uses <= so an empty value or a trailing comma still yields one empty entry, which
    // Matches rejects.
    while (start <= noProxy.size()) {
        std::size_t end = noProxy.find(',', start);
        if (end == std::string::npos)
            end = noProxy.size();
        std::string entry = TrimText(noProxy.substr(start, end - start));
        start = end + 1;
        // ".b.com" is taken as "b.com", which covers b.com itself and its subdomains.
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (Matches(Bare(entry), target, address))
            return true;
    }
    return false;
}
