/*
 * Loopback test servers, each with one accept thread plus one thread per accepted connection.
 * TestPeer records every request head, up to and including the blank line, and answers each one
 * with the reply last given to setReply, over TLS when a certificate is passed, where it also
 * records each client hello's server name; its mode can make a connection stall or flood instead.
 * TestTunnelProxy reads one request head, records it, then either answers 403 or connects to the
 * loopback port named in it and relays bytes both ways. Both tear down in one order: set the stop
 * flag, join the accept thread, shut down open sockets so blocked reads return, join the
 * connection threads, and only then close the descriptors.
 */
#include "test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// The family is chosen by whether the address contains ':'. Port 0 asks the kernel for a free
// port. Returns -1 if the socket, bind or listen fails, closing the socket in the last two cases.
int Listen(const std::string& address, int port) {
    const bool v6 = address.find(':') != std::string::npos;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        len = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &in->sin_addr);
        len = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port actually bound, which is the only way to learn it when Listen was given port
// 0.
int PortOf(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// Waits for a connection while checking `stop`; -1 once stopped.
int AcceptUnlessStopped(int listener, const std::atomic<bool>& stop) {
    // The 50 ms poll makes `stop` be checked at least that often; a failed accept just loops back
    // to poll.
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

// Loops over partial sends. MSG_NOSIGNAL makes a peer that has hung up produce false here instead
// of SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TestPeer::TestPeer(const std::string& address, int port, const TestCertificate* tls) {
    m_listener = Listen(address, port);
    // With no listener, no context and no accept thread are created.
    if (m_listener < 0)
        return;
    m_port = PortOf(m_listener);
    if (tls != nullptr) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        BIO* certBio = BIO_new_mem_buf(tls->certPem.data(), static_cast<int>(tls->certPem.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO_free(certBio);
        BIO* keyBio = BIO_new_mem_buf(tls->keyPem.data(), static_cast<int>(tls->keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        // The context takes its own references to the certificate and key, so the parsed copies
        // are freed right after.
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        // Called for every client hello, with a server name or without, before the certificate
        // is sent: the name is recorded also where the client goes on to refuse the certificate.
        int (*recordName)(SSL*, int*, void*) = [](SSL* ssl, int*, void* arg) {
            auto* peer = static_cast<TestPeer*>(arg);
            const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            std::lock_guard<std::mutex> lock(peer->m_mutex);
            peer->m_serverNames.emplace_back(name != nullptr ? name : "");
            return int{SSL_TLSEXT_ERR_OK};
        };
        SSL_CTX_set_tlsext_servername_callback(m_ctx, recordName);
        // The callback reaches this object through the raw pointer; the context is freed only in
        // the destructor, after every connection thread has ended.
        SSL_CTX_set_tlsext_servername_arg(m_ctx, this);
    }
    // Started last, so connections are served only once the TLS context is complete.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TestPeer::~TestPeer() {
    m_stop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // shutdown rather than close while connection threads may still be blocked on these
        // sockets: their reads return, and the descriptor numbers cannot be reused before the
        // threads finish.
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_threads)
        t.join();
    // No lock is needed here, since the accept thread and every connection thread have already
    // been joined.
    for (int fd : m_open)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
    // m_ctx stays null for a plain peer; SSL_CTX_free does nothing on null.
    SSL_CTX_free(m_ctx);
}

// Serve copies the reply under the lock for each request it reads, so a new reply applies to later
// requests on connections already open.
void TestPeer::setReply(std::string raw, bool keepOpen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = std::move(raw);
    m_keepOpen = keepOpen;
}

std::vector<std::string> TestPeer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> TestPeer::serverNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverNames;
}

void TestPeer::AcceptLoop() {
    for (;;) {
        int fd = AcceptUnlessStopped(m_listener, m_stop);
        if (fd < 0)
            return;
        // Counts every accepted connection, whether or not a TLS handshake follows.
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.push_back(fd);
        // The descriptor and its thread are recorded under the same lock the destructor takes, so
        // teardown sees every connection accepted before the stop.
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void TestPeer::Serve(int fd) {
    // OpenSSL's socket BIO writes without MSG_NOSIGNAL: a client that has hung up (as clients
    // under test do, at their time limits) must end this connection with EPIPE, not the test
    // process with SIGPIPE. Blocked in this thread only, so the client's own writes stay tested.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    // The mode is read once per connection; changing it affects only connections accepted later.
    const Mode mode = m_mode.load();
    // Stall: reads and discards everything until the client closes or the peer stops, never
    // answering, so a TLS client gets no handshake reply.
    if (mode == Mode::StallInHandshake) {
        char sink[4096];
        while (!m_stop && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    } else if (mode == Mode::FloodInHandshake) {
        // Flood: sends this block over and over until a send fails or the peer stops.
        const std::string noise(16384, '\x16');
        while (!m_stop && SendAll(fd, noise.data(), noise.size())) {
        }
    } else {
        SSL* ssl = nullptr;
        if (m_ctx != nullptr) {
            ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            // A failed handshake drops the connection without counting it in m_handshakes and
            // without reading any request.
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
            ++m_handshakes;
        }
        auto read = [&](char* buf, int len) {
            return ssl != nullptr ? SSL_read(ssl, buf, len)
                                  : static_cast<int>(::recv(fd, buf, static_cast<size_t>(len), 0));
        };
        auto write = [&](const std::string& bytes) {
            return ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0
                                  : SendAll(fd, bytes.data(), bytes.size());
        };
        std::string pending;
        bool keepOpen = true;
        while (keepOpen && !m_stop) {
            std::size_t end;
            // Reads until a complete head is buffered. A read of 0 or an error leaves `end` at
            // npos, which ends the connection below.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                char buf[4096];
                int n = read(buf, sizeof buf);
                if (n <= 0)
                    break;
                pending.append(buf, static_cast<std::size_t>(n));
            }
            if (end == std::string::npos)
                break;
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The head is recorded including its terminating blank line, e.g. "GET /
                // HTTP/1.1\r\nHost: x\r\n\r\n". Any bytes after it stay in `pending` and are
                // parsed as the start of the next head.
                m_requests.push_back(pending.substr(0, end + 4));
                reply = m_reply;
                // With keepOpen false the connection closes after this one reply.
                keepOpen = m_keepOpen;
            }
            pending.erase(0, end + 4);
            // An empty reply is silence: the connection waits for a request that never comes.
            if (!reply.empty() && !write(reply))
                break;
        }
        if (ssl != nullptr) {
            // A TLS close_notify is sent only when m_closeNotify is set; otherwise the socket is
            // just shut down below.
            if (m_closeNotify)
                SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }
    ::shutdown(fd, SHUT_RDWR);
}

TestTunnelProxy::TestTunnelProxy(bool refuse) : m_refuse(refuse) {
    m_listener = Listen("127.0.0.1", 0);
    m_port = PortOf(m_listener);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TestTunnelProxy::~TestTunnelProxy() {
    m_stop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_threads)
        t.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_open)
            ::close(fd);
    }
    ::close(m_listener);
}

std::vector<std::string> TestTunnelProxy::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void TestTunnelProxy::AcceptLoop() {
    for (;;) {
        int fd = AcceptUnlessStopped(m_listener, m_stop);
        if (fd < 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void TestTunnelProxy::Serve(int fd) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(head);
    }
    // The port is taken after the first colon following the first space: "CONNECT
    // shop.zorvia.test:4433 HTTP/1.1" gives 4433, since atoi stops at the space. The host part is
    // ignored.
    const std::size_t colon = head.find(':', head.find(' ') + 1);
    const int port = colon == std::string::npos ? 0 : std::atoi(head.c_str() + colon + 1);
    // Refuses when built to refuse, when the head is not a CONNECT, or when no positive port was
    // found.
    if (m_refuse || head.rfind("CONNECT ", 0) != 0 || port <= 0) {
        const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        SendAll(fd, refusal.data(), refusal.size());
        return;
    }
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Whatever host the CONNECT names, the tunnel always goes to the IPv4 loopback.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If the upstream connect fails, the client connection ends with no reply at all.
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(upstream);
        return;
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The 200 is sent before any relaying, so the client's TLS handshake then passes through the
    // tunnel as raw bytes.
    SendAll(fd, ok.data(), ok.size());
    pollfd both[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!m_stop) {
        if (::poll(both, 2, 50) <= 0)
            continue;
        bool done = false;
        // Each ready side is read and its bytes written to the other. A read of 0 or an error, or
        // a failed send, ends the relay for both sides.
        for (int i = 0; i < 2 && !done; ++i) {
            if (both[i].revents == 0)
                continue;
            ssize_t n = ::recv(both[i].fd, buf, sizeof buf, 0);
            done = n <= 0 || !SendAll(both[1 - i].fd, buf, static_cast<std::size_t>(n));
        }
        if (done)
            break;
    }
    ::close(upstream);
}
