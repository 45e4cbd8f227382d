#include "misbehaviour.h"

#include "hostile_pictures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

struct ModeName {
    Misbehaviour mode;
    const char* name;
};

// ReadMisbehaviour searches this table. MisbehaviourNames spells the same names out separately, so
// the two must be kept in step by hand.
constexpr ModeName kModes[] = {
    {Misbehaviour::SilentVersion, "silent-version"},
    {Misbehaviour::SilentFeed, "silent-feed"},
    {Misbehaviour::SlowFeed, "slow-feed"},
    {Misbehaviour::SilentPictures, "silent-pictures"},
    {Misbehaviour::SilentSales, "silent-sales"},
    {Misbehaviour::EndlessChunked, "endless-chunked"},
    {Misbehaviour::FoldedHeaders, "folded-headers"},
    {Misbehaviour::FeedLineBreaks, "feed-line-breaks"},
    {Misbehaviour::HostileItemUrls, "hostile-item-urls"},
    {Misbehaviour::VersionErrorWord, "version-error-word"},
    {Misbehaviour::RepeatedScans, "repeated-scans"},
    {Misbehaviour::CutSales, "cut-sales"},
};

// What a hostile feed would have the desktop open, in turn; XML-escaped as they travel.
const char* const kHostileItemUrls[] = {
    "file:///etc/passwd",
    "/usr/share/applications/debian-xterm.desktop",
    "apt:vim",
    "javascript:alert(1)",
    "-v",
    "http:///etc/passwd",
    "FILE:/etc/hostname",
};
// Target size of rewritten pictures: 2 MiB.
constexpr int kHostileScansBytes = 2 * 1024 * 1024;

// Modes match these paths after the query string has been removed.
constexpr char kVersionPath[] = "/software/zor_version.php";
constexpr char kFeedPath[] = "/software/zor2_items.php";
constexpr char kSalesPath[] = "/software/zor2_item.php";
constexpr char kPicturePrefix[] = "/pic/";
// Each folded line " x\r\n" is 4 bytes, so the header block grows by about 160 kB.
constexpr int kFoldedLines = 40000;

// A text shorter than the prefix compares unequal, so the result is false.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Returns everything before the first '?', or the whole target when there is no query.
std::string PathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

// Sends everything unless the client goes or the front stops.
bool SendAll(int socket, const std::string& bytes, const std::atomic<bool>& stop) {
    // Sends are non-blocking and use MSG_NOSIGNAL, so a departed client gives an error instead of
    // SIGPIPE. When the socket is full, the loop waits up to 100 ms for room, so stop is checked
    // at least that often. A send error or zero return gives false.
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (stop)
            return false;
        const ssize_t n =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd watch{socket, POLLOUT, 0};
            ::poll(&watch, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

// Waits, sending nothing, until the client goes, the front stops or `seconds` pass.
void StaySilent(int socket, const std::atomic<bool>& stop, int seconds) {
    // Anything the client sends is read and discarded. End of stream or an error from recv returns
    // at once.
    char buffer[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stop && std::chrono::steady_clock::now() < end) {
        pollfd watch{socket, POLLIN, 0};
        if (::poll(&watch, 1, 100) > 0 && ::recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

// The whole reply of the service behind for this request head (asked to close after it).
std::string AskBackend(int port, std::string head) {
    // The request must hold the blank line, which Serve ensures. Adding Connection: close makes
    // the backend close, and that close is what ends the read loop. If the connection fails, the
    // reply is empty.
    const size_t end = head.find("\r\n\r\n");
    head.insert(end, "\r\nConnection: close");
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string reply;
    if (socket >= 0 &&
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(got));
        }
    }
    if (socket >= 0)
        ::close(socket);
    return reply;
}

// The reply with its body replaced, a length-framed head given the new length.
std::string WithBody(const std::string& reply, const std::string& body) {
    // A reply without a blank line comes back unchanged. Only the first exact "Content-Length: "
    // header is rewritten, so a 1234-byte body gives "Content-Length: 1234".
    const size_t bodyStart = reply.find("\r\n\r\n");
    if (bodyStart == std::string::npos)
        return reply;
    std::string head = reply.substr(0, bodyStart + 4);
    const size_t length = head.find("Content-Length: ");
    if (length != std::string::npos) {
        // Always found, because head ends with the blank line.
        const size_t lineEnd = head.find("\r\n", length);
        head.replace(length, lineEnd - length, "Content-Length: " + std::to_string(body.size()));
    }
    return head + body;
}

// Returns an empty string when the reply has no blank line.
std::string BodyOf(const std::string& reply) {
    const size_t bodyStart = reply.find("\r\n\r\n");
    return bodyStart == std::string::npos ? std::string() : reply.substr(bodyStart + 4);
}

// The item address of two deals in three (the second and third of each row of the grid)
// replaced in turn by one no browser should be handed; the first of each row keeps its own.
std::string HostileItemUrls(const std::string& reply) {
    std::string body = BodyOf(reply);
    const std::string open = "<itemurl>", close = "</itemurl>";
    const std::size_t count = sizeof kHostileItemUrls / sizeof kHostileItemUrls[0];
    std::size_t deal = 0, hostile = 0;
    // The search resumes one byte past the element start, so a replaced value is never scanned
    // again.
    for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
        const size_t valueStart = at + open.size();
        const size_t valueEnd = body.find(close, valueStart);
        if (valueEnd == std::string::npos)
            break;
        // Positions 1, 2, 4, 5 and so on are replaced, cycling through the list. The second and
        // third itemurl get entries 0 and 1, and the fifth gets entry 2.
        if (deal++ % 3 != 0)
            body.replace(valueStart, valueEnd - valueStart, kHostileItemUrls[hostile++ % count]);
    }
    return WithBody(reply, body);
}

// Every third deal's pictures (both sizes alike) are the hostile ones.
bool IsHostilePicture(const std::string& path) {
    // The key is the path up to the last '_', so two sizes of one picture share it; a path without
    // '_' is its own key. A byte sum taken mod 3 keeps the choice the same on every request.
    const std::string deal = path.substr(0, path.rfind('_'));
    unsigned sum = 0;
    for (const char ch : deal)
        sum += static_cast<unsigned char>(ch);
    return sum % 3 == 0;
}

// Puts a line break and a header line of its own into the values of every other deal's
// picture URL and item id. Character references, so the XML reader hands back CR LF as such.
std::string BreakValues(const std::string& reply) {
    std::string body = BodyOf(reply);
    const std::string injected =
        "&#13;&#10;X-Injected: 1&#13;&#10;&#13;&#10;GET /injected HTTP/1.1";
    int deal = 0;
    for (const char* close : {"</imagefile>", "</num_iid>"}) {
        // Each closing tag is counted on its own, so the second, fourth and later values of each
        // element are changed.
        deal = 0;
        for (size_t at = body.find(close); at != std::string::npos; at = body.find(close, at + 1)) {
            if (deal++ % 2 == 1) {
                // The text goes just before the closing tag, at the end of the value. Skipping
                // past it keeps the same tag from being matched again.
                body.insert(at, injected);
                at += injected.size();
            }
        }
    }
    return WithBody(reply, body);
}

}  // namespace

std::optional<Misbehaviour> ReadMisbehaviour(const std::string& name) {
    for (const ModeName& mode : kModes)
        if (name == mode.name)
            return mode.mode;
    return std::nullopt;
}

const char* MisbehaviourNames() {
    return "silent-version, silent-feed, slow-feed, silent-pictures, silent-sales, "
           "endless-chunked, folded-headers, feed-line-breaks, hostile-item-urls, "
           "version-error-word, repeated-scans, cut-sales";
}

MisbehavingFront::MisbehavingFront(Misbehaviour mode, int backendPort, Log log)
    : m_mode(mode), m_backendPort(backendPort), m_log(std::move(log)) {}

// SO_REUSEADDR allows rebinding a port that is still in TIME_WAIT. getsockname reports the port
// actually bound, which matters when port 0 was asked for. A bad address, bind or listen gives -1.
int MisbehavingFront::Listen(const std::string& host, int port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void MisbehavingFront::Run() {
    // The 200 ms poll lets m_stop be noticed between connections. Run does not wait for Serve
    // threads, which use this, so the front must outlive them.
    while (!m_stop) {
        pollfd watch{m_listener, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            std::thread([this, client] { Serve(client); }).detach();
    }
    ::close(m_listener);
}

bool MisbehavingFront::Concerns(const std::string& target) const {
    // Version, feed and sales need an exact path match, while pictures match by prefix.
    const std::string path = PathOf(target);
    switch (m_mode) {
        case Misbehaviour::SilentVersion:
        case Misbehaviour::EndlessChunked:
        case Misbehaviour::VersionErrorWord:
            return path == kVersionPath;
        case Misbehaviour::SilentFeed:
        case Misbehaviour::SlowFeed:
        case Misbehaviour::FoldedHeaders:
        case Misbehaviour::FeedLineBreaks:
        case Misbehaviour::HostileItemUrls:
            return path == kFeedPath;
        case Misbehaviour::SilentPictures:
            return StartsWith(path, kPicturePrefix);
        case Misbehaviour::RepeatedScans:
            return StartsWith(path, kPicturePrefix) && IsHostilePicture(path);
        case Misbehaviour::SilentSales:
        case Misbehaviour::CutSales:
            return path == kSalesPath;
    }
    return false;
}

void MisbehavingFront::Serve(int client) {
    // One request per connection: the program never sends a second on a connection it was
    // told to close, and every reply here says so or ends with the connection.
    std::string head;
    char buffer[4096];
    // Reading ends at the blank line, at 64 KiB, at stop, or when the client closes. A head
    // without a blank line gets no reply.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !m_stop) {
        pollfd watch{client, POLLIN, 0};
        if (::poll(&watch, 1, 200) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<size_t>(got));
    }
    const size_t lineEnd = head.find("\r\n");
    if (head.find("\r\n\r\n") == std::string::npos || lineEnd == std::string::npos) {
        ::close(client);
        return;
    }
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t space = requestLine.find(' ');
    // "GET /software/zor2_items.php?x=1 HTTP/1.1" gives the target "/software/zor2_items.php?x=1".
    const std::string target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
    if (!Concerns(target)) {
        // Requests outside the mode are relayed unchanged. Shutting the write side then tells the
        // client the reply is complete.
        SendAll(client, AskBackend(m_backendPort, head), m_stop);
        ::shutdown(client, SHUT_WR);
        StaySilent(client, m_stop, 2);  // let the client read before the socket goes
        ::close(client);
        return;
    }

    // The log line is the request line without its protocol, followed by " misbehaving".
    m_log(requestLine.substr(0, requestLine.rfind(' ')) + " misbehaving\n");
    switch (m_mode) {
        case Misbehaviour::SilentVersion:
        case Misbehaviour::SilentFeed:
        case Misbehaviour::SilentPictures:
        case Misbehaviour::SilentSales:
            // Silent modes hold the connection for up to an hour, or until the client goes or stop
            // is set.
            StaySilent(client, m_stop, 3600);
            break;
        case Misbehaviour::SlowFeed: {
            const std::string reply = AskBackend(m_backendPort, head);
            // Every byte, the head included, goes in its own send a second apart, so a 5000-byte
            // reply takes about 83 minutes.
            for (size_t i = 0; i < reply.size() && !m_stop; ++i) {
                if (!SendAll(client, reply.substr(i, 1), m_stop))
                    break;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            break;
        }
        case Misbehaviour::EndlessChunked: {
            // The chunk size 4000 is hexadecimal, which matches the 16384 bytes that follow. No
            // final zero-length chunk is ever sent.
            const std::string chunk = "4000\r\n" + std::string(0x4000, '3') + "\r\n";
            if (SendAll(client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", m_stop))
                while (SendAll(client, chunk, m_stop)) {
                }
            break;
        }
        case Misbehaviour::FoldedHeaders: {
            const std::string reply = AskBackend(m_backendPort, head);
            // The folded lines go straight after the status line, before the backend's own
            // headers. An empty backend reply sends nothing.
            const size_t statusEnd = reply.find("\r\n");
            std::string folded = "X-Folded: start\r\n";
            for (int i = 0; i < kFoldedLines; ++i)
                folded += " x\r\n";
            if (statusEnd != std::string::npos)
                SendAll(client,
                        reply.substr(0, statusEnd + 2) + folded + reply.substr(statusEnd + 2),
                        m_stop);
            break;
        }
        case Misbehaviour::FeedLineBreaks:
            SendAll(client, BreakValues(AskBackend(m_backendPort, head)), m_stop);
            break;
        case Misbehaviour::HostileItemUrls:
            SendAll(client, HostileItemUrls(AskBackend(m_backendPort, head)), m_stop);
            break;
        case Misbehaviour::VersionErrorWord:
            SendAll(client,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
                    "Connection: close\r\n\r\nerror",
                    m_stop);
            break;
        case Misbehaviour::RepeatedScans: {
            const std::string reply = AskBackend(m_backendPort, head);
            // When the picture cannot be rebuilt, the backend's original body is sent.
            const std::string picture = PictureOfRepeatedScans(BodyOf(reply), kHostileScansBytes);
            SendAll(client, WithBody(reply, picture.empty() ? BodyOf(reply) : picture), m_stop);
            break;
        }
        case Misbehaviour::CutSales:
            // "1234" announced, "12" sent, then the connection ends.
            SendAll(client,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                    "Connection: close\r\n\r\n12",
                    m_stop);
            break;
    }
    ::shutdown(client, SHUT_WR);
    // Every mode ends the same way: the write side is shut, then the front waits up to 2 s for the
    // client to close.
    StaySilent(client, m_stop, 2);
    ::close(client);
}
