/*
 * Parses Set-Cookie values into the jar and builds the Cookie header for later requests. Store
 * splits a value at ';' and reads the name=value pair plus the path, domain, expires, secure and
 * max-age attributes. It checks the domain against the request's host, then files the cookie in
 * three structures that must agree: the age-ordered list, the (domain, name, path) index and the
 * per-domain lists. Erase removes one cookie from all three together, and Clear empties them all.
 * HeaderFor reads only the list; expiry is acted on only by RemoveExpired.
 */
#include "services/http/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "services/http/reply_reader.h"
#include "services/text_utils.h"

namespace {

// Around the year 2190: far enough for any cookie, near enough for the clock's range.
constexpr time_t kLatestCookieTime = 7000000000;

// inet_pton gives 1 only for a dotted IPv4 address, so an IPv6 literal is not treated as numeric
// here.
bool IsIPv4(const std::string& host) {
    in_addr addr{};
    return ::inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

// The cookie standard's domain match: the host itself, or a host below the domain. A numeric
// address only ever matches itself.
bool DomainMatches(const std::string& lowerHost, const std::string& domain) {
    if (lowerHost == domain)
        return true;
    // A suffix match needs a dot just before the domain. "a.example.com" matches "example.com"
    // because the byte before the 11-byte suffix is '.', but "badexample.com" does not.
    if (IsIPv4(lowerHost) || lowerHost.size() <= domain.size() + 1)
        return false;
    return lowerHost.compare(lowerHost.size() - domain.size(), domain.size(), domain) == 0 &&
           lowerHost[lowerHost.size() - domain.size() - 1] == '.';
}

std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Always yields at least one piece, so pieces[0] exists even for an empty value. When find
    // gives npos, substr takes the rest: "a=1;; b" gives "a=1", "" and " b".
    for (;;) {
        std::size_t end = text.find(delimiter, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

bool HoldsControlByte(const std::string& text) {
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::optional<long long> ReadWholeNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // An empty text or a sign alone is no number.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // Far beyond any sensible lifetime; saturate rather than overflow the clock.
        value = std::min<long long>(value * 10 + (text[i] - '0'), kLatestCookieTime);
    }
    // Saturation happens before the sign, so "-99999999999" gives -7000000000.
    return negative ? -value : value;
}

}  // namespace

std::string FolderPathOf(const std::string& target) {
    // The query is cut first so that a '/' inside it does not count: "/a/b?x=/y" gives "/a/". A
    // target without any '/' gives "/".
    std::string path = target.substr(0, target.find('?'));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "/";
    return path.substr(0, slash + 1);
}

std::optional<std::chrono::system_clock::time_point> ReadCookieDate(const std::string& text) {
    // Tokens are runs of letters, digits and ':'; the first of each kind that fits wins.
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ':') {
            current += c;
        } else if (!current.empty()) {
            tokens.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        tokens.push_back(current);

    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    // For "Sun, 06-Nov-94 08:49:37 GMT", "Sun" and "GMT" fit nothing. "06" is the first short
    // number and becomes the day, "Nov" the month, "94" (day already taken) the year 1994, and
    // "08:49:37" the time.
    for (const std::string& token : tokens) {
        int h, m, s;
        char tail;
        // Counts only when exactly three numbers are read and nothing follows: a trailing
        // character fills %c and makes the count 4.
        if (hour < 0 && std::sscanf(token.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) == 3) {
            hour = h;
            minute = m;
            second = s;
            continue;
        }
        bool digits =
            std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (day < 0 && digits && token.size() <= 2) {
            day = std::stoi(token);
            continue;
        }
        // Only the first three letters count, so "November" and "Nov" both give 10.
        if (month < 0 && token.size() >= 3) {
            std::string prefix = AsciiLowered(token.substr(0, 3));
            for (int i = 0; i < 12; ++i)
                if (prefix == kMonths[i])
                    month = i;
            if (month >= 0)
                continue;
        }
        if (year < 0 && digits && token.size() >= 2 && token.size() <= 4) {
            year = std::stoi(token);
            // Two-digit years pivot at 70: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000
            // to 2069.
            if (year >= 70 && year <= 99)
                year += 1900;
            else if (year < 70)
                year += 2000;
        }
    }
    // Tokens never hold '-', so no number read here is negative. The lower checks only catch
    // pieces that were never found, since year -1 also fails the 1601 test.
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, which matches the GMT that cookie dates are written in.
    time_t t = ::timegm(&tm);
    // Kept inside what the clock can count; a date before 1970 is as expired as any.
    t = std::clamp<time_t>(t, 0, kLatestCookieTime);
    return std::chrono::system_clock::from_time_t(t);
}

void CookieJar::Store(const std::string& headerValue, const std::string& requestHost,
                      const std::string& requestTarget, TimePoint now, bool secureChannel) {
    if (headerValue.size() > kMaxCookieBytes)
        return;
    std::vector<std::string> pieces = SplitAt(headerValue, ';');
    std::string first = TrimText(pieces[0]);
    std::size_t eq = first.find('=');
    Cookie cookie;
    cookie.name = TrimText(first.substr(0, eq));
    // A first piece without '=' becomes a name with an empty value; HeaderFor never sends such a
    // cookie.
    if (eq != std::string::npos)
        cookie.value = TrimText(first.substr(eq + 1));
    if (cookie.name.empty() || HoldsControlByte(cookie.name) || HoldsControlByte(cookie.value))
        return;

    std::string domain;
    bool haveExpires = false;
    std::optional<long long> maxAge;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::string piece = TrimText(pieces[i]);
        std::size_t pieceEq = piece.find('=');
        std::string attr = AsciiLowered(TrimText(piece.substr(0, pieceEq)));
        std::string value = pieceEq == std::string::npos ? "" : TrimText(piece.substr(pieceEq + 1));
        if (attr == "path") {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            cookie.path = value;
        } else if (attr == "domain") {
            domain = value;
        } else if (attr == "expires") {
            std::optional<TimePoint> when = ReadCookieDate(value);
            if (when) {
                cookie.expires = when;
                haveExpires = true;
            }
        } else if (attr == "secure") {
            cookie.secure = true;
        } else if (attr == "max-age") {
            maxAge = ReadWholeNumber(value);
        }
        // "version" and "comment" carry nothing the jar acts on.
    }
    if (cookie.secure && !secureChannel)
        return;
    // A readable Expires wins over Max-Age whatever their order, and an unreadable one leaves
    // Max-Age to decide. Max-Age 0 or below gives the earliest time point, so the next
    // RemoveExpired drops the cookie.
    if (!haveExpires && maxAge) {
        cookie.expires = *maxAge <= 0 ? TimePoint::min() : now + std::chrono::seconds(*maxAge);
    }

    std::string host = AsciiLowered(requestHost);
    if (domain.empty() || domain == ".") {
        cookie.domain = host;
    } else {
        std::string wanted = AsciiLowered(domain[0] == '.' ? domain.substr(1) : domain);
        std::size_t dot = host.find('.');
        std::string parent = dot == std::string::npos ? "" : host.substr(dot + 1);
        // The host itself, or its own parent domain as long as that is more than a top level.
        bool fits = wanted == host ||
                    (!IsIPv4(host) && wanted == parent && parent.find('.') != std::string::npos);
        if (!fits)
            return;
        cookie.domain = wanted;
    }

    // Without a usable path the cookie would never match any request; the cookie standard's
    // default (the folder of the request that set it) makes it come back where it came from.
    if (cookie.path.empty() || cookie.path[0] != '/')
        cookie.path = FolderPathOf(requestTarget);

    Key key{cookie.domain, cookie.name, cookie.path};
    auto found = m_byKey.find(key);
    // The new cookie takes the old list node's place, so it keeps the old age. Its key fields are
    // equal, so neither index needs updating.
    if (found != m_byKey.end()) {
        *found->second = std::move(cookie);
        return;
    }
    std::list<Entry>& ofDomain = m_byDomain[cookie.domain];
    // A domain at its limit replaces its own oldest cookie before the jar-wide limit is looked at,
    // so it never pushes out another domain's cookies while the jar has room.
    if (ofDomain.size() >= kMaxPerDomain)
        Erase(ofDomain.front());
    else if (m_cookies.size() >= kMaxCookies)
        Erase(m_cookies.begin());
    Entry entry = m_cookies.insert(m_cookies.end(), std::move(cookie));
    m_byKey.emplace(std::move(key), entry);
    // Looked up again rather than used through ofDomain: when the jar-wide Erase removed the only
    // cookie of this same domain, it also erased that map node, and ofDomain would dangle.
    m_byDomain[entry->domain].push_back(entry);
}

void CookieJar::Erase(Entry entry) {
    // The indexes are cleaned first, while entry's fields can still be read; m_cookies.erase comes
    // last because it destroys them.
    m_byKey.erase(Key{entry->domain, entry->name, entry->path});
    auto domain = m_byDomain.find(entry->domain);
    if (domain != m_byDomain.end()) {
        domain->second.remove(entry);  // at most kMaxPerDomain entries
        if (domain->second.empty())
            m_byDomain.erase(domain);
    }
    m_cookies.erase(entry);
}

void CookieJar::Clear() {
    m_cookies.clear();
    m_byKey.clear();
    m_byDomain.clear();
}

void CookieJar::RemoveExpired(TimePoint now) {
    for (Entry it = m_cookies.begin(); it != m_cookies.end();) {
        // next is taken before Erase, which invalidates it.
        Entry next = std::next(it);
        if (it->expires && *it->expires <= now)
            Erase(it);
        it = next;
    }
}

std::string CookieJar::HeaderFor(const std::string& host, const std::string& target,
                                 bool secureChannel) const {
    std::string lowerHost = AsciiLowered(host);
    std::string folder = FolderPathOf(target);
    std::vector<const Cookie*> matching;
    for (const Cookie& c : m_cookies) {
        if ((c.secure && !secureChannel) || c.value.empty())
            continue;
        if (!DomainMatches(lowerHost, c.domain))
            continue;
        // A cookie's path must be a prefix of the request's folder. "/" matches every target, and
        // "/a/" matches "/a/b/c" but not "/ab/".
        if (folder.compare(0, c.path.size(), c.path) != 0)
            continue;
        matching.push_back(&c);
    }
    // Every matching path is a prefix of the same folder, so reverse byte order puts longer ones
    // first. The stable sort keeps the oldest first among equal paths.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path > b->path; });
    std::string header;
    for (const Cookie* c : matching) {
        if (!header.empty())
            header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}
