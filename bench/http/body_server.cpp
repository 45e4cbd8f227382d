// A minimal loopback HTTP server for the download benchmark: every request gets the same body of
// the given size with a Content-Length, after which the connection is closed. Given a
// certificate and its key (PEM files), it serves HTTPS instead. It prints its port on the first
// line of its output and serves until it is stopped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The connection's TLS layer, or none for plain HTTP.
SSL* g_tls = nullptr;

// Writes all len bytes, through the connection's TLS layer when there is one and with a plain send
// otherwise, advancing past each partial write; MSG_NOSIGNAL turns a write to a closed peer into
// an error instead of a SIGPIPE that would end the server, and the first write that returns zero
// or less makes it return false.
bool SendAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = g_tls != nullptr ? SSL_write(g_tls, data, static_cast<int>(len))
                                     : ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Either the body size alone for plain HTTP, or the size followed by a certificate and its key
    // for HTTPS.
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s BODY_BYTES [CERT_PEM KEY_PEM]\n", argv[0]);
        return 2;
    }
    SSL_CTX* ctx = nullptr;
    if (argc == 4) {
        // One TLS context serves every connection; each accepted connection gets its own SSL
        // object from it below.
        ctx = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(ctx, argv[2]) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, argv[3], SSL_FILETYPE_PEM) != 1) {
            std::fprintf(stderr, "cannot use %s and %s\n", argv[2], argv[3]);
            return 1;
        }
    }
    // Text that is not a number parses as 0, which answers with a Content-Length of 0 and no body.
    const unsigned long long total = std::strtoull(argv[1], nullptr, 10);
    // A 1 MiB block filled once and sent again and again until the body is complete: a body of 2.5
    // MiB goes out as 1, 1 and 0.5 MiB.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131) >> 3);

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Loopback only; the zeroed port lets the kernel pick a free one, which getsockname then reads
    // back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Flushed at once so that a parent reading the pipe learns the port before it tries to
    // connect.
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (ctx != nullptr) {
            g_tls = SSL_new(ctx);
            SSL_set_fd(g_tls, fd);
            // A failed handshake drops that connection alone and the server waits for the next
            // one.
            if (SSL_accept(g_tls) != 1) {
                SSL_free(g_tls);
                g_tls = nullptr;
                ::close(fd);
                continue;
            }
        }
        std::string request;
        char buf[4096];
        // Reads until the end of the request headers and ignores what they say; a closed or
        // failing read ends the loop and the response is still sent.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = g_tls != nullptr ? SSL_read(g_tls, buf, sizeof buf)
                                         : ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(total) + "\r\nConnection: close\r\n\r\n";
        bool ok = SendAll(fd, head.data(), head.size());
        // Stops at the first failed write, so a client that leaves early only ends this
        // connection.
        for (unsigned long long sent = 0; ok && sent < total;) {
            std::size_t n =
                total - sent < block.size() ? static_cast<std::size_t>(total - sent) : block.size();
            ok = SendAll(fd, block.data(), n);
            sent += n;
        }
        // The TLS session is closed before the socket is shut down beneath it.
        if (g_tls != nullptr) {
            SSL_shutdown(g_tls);
            SSL_free(g_tls);
            g_tls = nullptr;
        }
        ::shutdown(fd, SHUT_WR);
        // After the write side is shut, the loop reads until the client closes, so the socket is
        // not closed while unread data is still waiting in it.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        ::close(fd);
    }
}
