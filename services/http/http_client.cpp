#include "services/http/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/file_utils.h"
#include "services/http/cookie_jar.h"
#include "services/http/no_proxy.h"
#include "services/http/proxy_store.h"
#include "services/http/reply_reader.h"
#include "services/http/request_url.h"
#include "services/http/socket_stream.h"
#include "services/http/tls_stream.h"
#include "services/program_end.h"
#include "services/text_utils.h"

struct HttpClient::Impl {
    const ProgramEnd* end = nullptr;  // none: requests end by their limits only
    std::unique_ptr<SocketStream> socket;
    std::unique_ptr<TlsStream> tls;  // over the socket, for https
    // Where the open connection leads: the next request reuses it only for the same route.
    std::string route;
    std::unique_ptr<TlsContext> tlsContext;  // made at the client's first https request
    CookieJar jar;
    bool busy = false;
    long handshakes = 0;

    ByteStream& stream() { return tls ? static_cast<ByteStream&>(*tls) : *socket; }
    // The TLS layer goes before the socket it reads from.
    void Close() {
        tls.reset();
        socket.reset();
        route.clear();
    }
};

namespace {

// Marks the client busy for the life of one request, whichever way the request ends.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : m_flag(flag) {
        if (m_flag)
            throw ZorviaError("The connection is still busy with another request.");
        m_flag = true;
    }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
};

class FileSink : public BodySink {
public:
    FileSink(int fd, const std::string& path, std::size_t limit)
        : m_fd(fd), m_path(path), m_limit(limit) {}
    void Append(const char* data, std::size_t len) override {
        if (len > m_limit - m_written)
            throw ZorviaError(kReplyTooLarge);
        m_written += len;
        while (len > 0) {
            ssize_t n = ::write(m_fd, data, len);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw ZorviaError("Cannot write file \"" + m_path + "\". " + std::strerror(errno));
            }
            data += n;
            len -= static_cast<std::size_t>(n);
        }
    }
    std::size_t written() const { return m_written; }

private:
    int m_fd;
    const std::string& m_path;
    std::size_t m_limit;
    std::size_t m_written = 0;
};

[[noreturn]] void ThrowCannotCreate(const std::string& path, int err) {
    throw ZorviaError("Cannot create file \"" + path + "\". " + std::strerror(err));
}

}  // namespace

// Asks the proxy on `proxy` for a tunnel to the target; the TLS handshake then runs through it.
// A refusal (any status outside 2xx) fails the request with that status.
void OpenTunnel(SocketStream& proxy, const RequestUrl& target, std::size_t maxHeaderBytes) {
    const std::string authority = target.host + ":" + std::to_string(target.port);
    const std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUser-Agent: " + kUserAgent + "\r\n\r\n";
    proxy.Write(request.data(), request.size());
    ReplyReader reader(proxy);
    const ReplyHead head = ReadReplyHead(reader, maxHeaderBytes);
    if (head.closedInHeaders)
        throw ZorviaError(kCutShort);
    if (head.code < 200 || head.code > 299)
        throw HttpStatusError(head.statusLine, head.code, "");
    // The server speaks only after the client's hello: anything here came from the proxy.
    if (!reader.bufferEmpty())
        throw ZorviaError("The proxy sent more than its answer to the tunnel request.");
}

ReplyOutcome HttpClient::Get(const std::string& url, BodySink& sink) {
    BusyScope busy(impl->busy);
    // A request started on the way out (by the rest of a handler whose own request was just
    // abandoned) would only hold the closing program up.
    ThrowIfReached(impl->end);

    RequestUrl target = ReadRequestUrl(url);
    const bool secure = IsHttps(target);
    if (!secure && !EqualsIgnoringCase(target.scheme, "http"))
        throw ZorviaError("Protocol \"" + target.scheme + "\" is not supported.");

    const std::string targetHost = ConnectHost(target);
    const ProxyParams& proxy =
        secure && !HttpsProxy_.ProxyServer.empty() ? HttpsProxy_ : ProxyParams_;
    const bool viaProxy = !proxy.ProxyServer.empty() && !ProxyBypassed(NoProxy, targetHost);
    const std::string host = viaProxy ? proxy.ProxyServer : targetHost;
    const int port = viaProxy ? proxy.ProxyPort : target.port;
    std::string route = host + " " + std::to_string(port);
    if (secure)
        route += " tls " + targetHost + " " + std::to_string(target.port);
    if (impl->route != route)
        impl->Close();

    impl->jar.RemoveExpired();
    // Through a tunnel the proxy sees nothing of the request: it is written as to the server.
    std::string request = BuildGetRequest(target, viaProxy && !secure,
                                          impl->jar.HeaderFor(target.host, target.target, secure));

    using Clock = SocketStream::Clock;
    Clock::time_point deadline = Clock::time_point::max();
    if (Limits.RequestTimeLimitMs >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(Limits.RequestTimeLimitMs);
    if (Limits.Deadline && *Limits.Deadline < deadline)
        deadline = *Limits.Deadline;

    ReplyLimits replyLimits;
    replyLimits.errorBodyWaitMs = Limits.ErrorBodyWaitMs;
    replyLimits.maxHeaderBytes = Limits.MaxHeaderBytes;
    replyLimits.maxErrorBodyBytes = Limits.MaxErrorBodyBytes;

    try {
        if (!impl->socket) {
            impl->socket = std::make_unique<SocketStream>(host, port, Limits.ConnectTimeLimitMs,
                                                          deadline, impl->end, Resolver);
            impl->socket->SetLimits(Limits.IdleTimeLimitMs, deadline);
            if (secure) {
                if (viaProxy)
                    OpenTunnel(*impl->socket, target, Limits.MaxHeaderBytes);
                if (!impl->tlsContext)
                    impl->tlsContext = std::make_unique<TlsContext>();
                impl->tls =
                    std::make_unique<TlsStream>(*impl->socket, *impl->tlsContext, targetHost);
                ++impl->handshakes;
            }
            impl->route = route;
        }
        impl->socket->SetLimits(Limits.IdleTimeLimitMs, deadline);
        ByteStream& connection = impl->stream();
        connection.Write(request.data(), request.size());
        ReplyReader reader(connection);
        ReplyOutcome outcome = ReadReply(
            reader, sink,
            [&](const std::string& value) {
                impl->jar.Store(value, target.host, target.target, std::chrono::system_clock::now(),
                                secure);
            },
            replyLimits);
        if (!outcome.keepOpen)
            impl->Close();
        return outcome;
    } catch (...) {
        // Whatever is left on a failed connection cannot be trusted for the next request.
        impl->Close();
        throw;
    }
}

HttpClient::HttpClient() : impl(std::make_unique<Impl>()) {}

HttpClient::HttpClient(const ProgramEnd& end) : HttpClient() {
    impl->end = &end;
}

HttpClient::~HttpClient() = default;

bool HttpClient::busy() const {
    return impl->busy;
}

const ProgramEnd* HttpClient::end() const {
    return impl->end;
}

CookieJar& HttpClient::cookies() {
    return impl->jar;
}

long HttpClient::handshakes() const {
    return impl->handshakes;
}

void ApplySystemProxy(HttpClient& client, const ProxySettingStore& store) {
    try {
        std::optional<std::uint32_t> enable = store.ReadInteger("ProxyEnable");
        if (!enable || *enable != 1)
            return;
        std::optional<std::string> server = store.ReadText("ProxyServer");
        if (!server)
            return;
        std::size_t colon = server->find(':');
        if (colon == std::string::npos)
            return;
        // The port is read before anything changes, so a bad one leaves the client as it was;
        // one no connection can reach is as unusable as one that is not a number.
        const std::optional<int> port = ReadPortNumber(server->substr(colon + 1, 10));
        if (!port)
            return;
        client.ProxyParams_.ProxyPort = *port;
        client.ProxyParams_.ProxyServer = server->substr(0, colon);
    } catch (...) {
        // The setting is a convenience; without it the client simply stays direct.
    }
}

namespace {

std::string Environment(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if (value == nullptr || *value == '\0')
        value = std::getenv(upper);
    return value != nullptr ? value : "";
}

// "host:port" of an environment proxy into params; false when it holds none.
bool ReadEnvironmentProxy(const std::string& value, ProxyParams& params) {
    const std::string server = ProxyServerFromEnvironmentValue(value);
    const std::size_t colon = server.rfind(':');
    if (server.empty() || colon == std::string::npos || colon == 0)
        return false;
    const std::optional<int> port = ReadPortNumber(std::string_view(server).substr(colon + 1));
    if (!port)
        return false;
    std::string host = server.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    params.ProxyServer = host;
    params.ProxyPort = *port;
    return true;
}

}  // namespace

void ApplySystemProxy(HttpClient& client) {
    try {
        FileSettingStore store(FileSettingStore::DefaultPath());
        ApplySystemProxy(client, store);
        if (!store.proxyFromEnvironment())
            return;
        ReadEnvironmentProxy(Environment("https_proxy", "HTTPS_PROXY"), client.HttpsProxy_);
        client.NoProxy = Environment("no_proxy", "NO_PROXY");
    } catch (...) {
    }
}

namespace {

// Hands a body on within a bound: beyond it the request fails with "The reply is too large.".
class BoundedSink : public BodySink {
public:
    BoundedSink(BodySink& into, std::size_t limit) : m_into(into), m_limit(limit) {}
    void Reserve(std::size_t bytes) override { m_into.Reserve(std::min(bytes, m_limit - m_seen)); }
    void Append(const char* data, std::size_t len) override {
        if (len > m_limit - m_seen)
            throw ZorviaError(kReplyTooLarge);
        m_seen += len;
        m_into.Append(data, len);
    }
    bool Full() const override { return m_into.Full(); }

private:
    BodySink& m_into;
    std::size_t m_limit;
    std::size_t m_seen = 0;
};

}  // namespace

void FetchText(HttpClient& client, const std::string& url, BodySink& into) {
    BoundedSink bounded(into, client.Limits.MaxTextBytes);
    // Part of a text is not the text: "12" of an announced "1234" is no count.
    if (!client.Get(url, bounded).complete)
        throw ZorviaError(kCutShort);
}

std::string FetchText(HttpClient& client, const std::string& url) {
    std::string body;
    StringSink sink(body);
    FetchText(client, url, sink);
    return body;
}

std::string PartialFileName(const std::string& path) {
    const std::size_t nameStart = path.find_last_of('/') + 1;  // 0 without a folder
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart)
        return path + ".part";
    return path.substr(0, dot) + ".part" + path.substr(dot);
}

bool FetchToFile(const std::string& url, const std::string& path, const HttpLimits& limits) {
    HttpClient client;
    client.Limits = limits;
    ApplySystemProxy(client);
    return FetchToFile(client, url, path);
}

bool FetchToFile(HttpClient& client, const std::string& url, const std::string& path,
                 FileFetchSteps* steps) {
    CreateFolderChain(path);
    // The final name is only ever renamed onto; a folder there could never take the file.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        ThrowCannotCreate(path, EISDIR);
    const std::string partial = PartialFileName(path);
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        ThrowCannotCreate(path, errno);

    // The body goes to the file as it arrives; an announced length reserves nothing on disk,
    // so a reply that lies about its size cannot claim the space up front.
    std::exception_ptr failure;
    std::size_t written = 0;
    try {
        FileSink sink(fd, partial, client.Limits.MaxFileBytes);
        // A reply that ends short of its announced length is half a picture, not a picture.
        if (!client.Get(url, sink).complete)
            throw ZorviaError(kCutShort);
        written = sink.written();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (::close(fd) != 0 && !failure) {
        const int err = errno;
        failure = std::make_exception_ptr(
            ZorviaError("Cannot write file \"" + partial + "\". " + std::strerror(err)));
    }
    if (!failure && steps && steps->beforeRename) {
        try {
            steps->beforeRename(written);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    }
    // The partial file may be gone by now (deleted by someone else): then so is the download.
    if (!failure && ::rename(partial.c_str(), path.c_str()) != 0) {
        const int err = errno;
        failure = std::make_exception_ptr(
            ZorviaError("Cannot create file \"" + path + "\". " + std::strerror(err)));
    }
    if (failure) {
        ::unlink(partial.c_str());
        // An earlier file of the final name goes as well, as it always has: a failed download
        // leaves nothing under that name.
        ::unlink(path.c_str());
        if (steps)
            steps->failure = failure;
        return false;
    }
    return true;
}

void Disconnect(HttpClient& client) {
    HttpClient::Impl& impl = *client.impl;
    if (!impl.socket)
        return;
    // The request under way still reads from this connection: end it without freeing it.
    if (impl.busy)
        impl.socket->Shutdown();
    else
        impl.Close();
}
