#pragma once
// TLS under the same request bytes, for https:// addresses: OpenSSL 3 over a connected
// stream (a SocketStream; bytes in memory for the fuzzer). The stream's own reads and writes
// carry the TLS records, so every bound of the socket holds through the handshake and every TLS
// read as it does for plain HTTP: the request's deadline, the silence limit, the program closing,
// and events dispatched between wait slices.
//
// What is accepted: TLS 1.2 or later, a certificate chain that verifies against the system's
// trust store (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR), for the
// host asked for (DNS or IP subject alternative names). Anything else fails the request.
//
// A name written with its trailing dot ("shop.example.", rooted in DNS terms) is the same host
// as the name without it: the dot is left out of the server name sent (RFC 6066 forbids it
// there) and out of the certificate's name check, whose names never carry one, as curl and
// browsers do; an address so written ("127.0.0.1.") is checked as the address. Only one dot:
// "shop.example.." and "." are no such names and stay as written (and refused). The request's
// Host field is not made here and keeps the address as written.

#include <memory>
#include <string>

#include "services/http/byte_stream.h"

struct OpenSslFunctions;
struct ssl_ctx_st;

// The settings every TLS connection of a client shares, with the trust store loaded once.
class TlsContext {
public:
    // Opens OpenSSL (openssl_library.h) if nothing has yet. Throws ZorviaError when it cannot be
    // had or cannot make the settings.
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    ssl_ctx_st* get() const { return m_ctx; }
    const OpenSslFunctions& functions() const { return m_ssl; }

private:
    const OpenSslFunctions& m_ssl;
    ssl_ctx_st* m_ctx = nullptr;
};

class TlsStream : public ByteStream {
public:
    // Performs the handshake with `host` (a name, perhaps with its trailing dot, or an IPv4 or
    // IPv6 address without brackets) over the transport, which must outlive the stream. Throws
    // ZorviaError: the transport's own failures as they are, "SSL negotiation failed: ..." for the
    // rest, a certificate that does not verify included.
    TlsStream(ByteStream& transport, const TlsContext& context, const std::string& host);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    std::size_t Read(char* buf, std::size_t len, int waitLimitMs) override;
    void Write(const char* data, std::size_t len) override;
    // Only once the server has said close_notify; an end without it (what the TCP stream alone
    // gives) still ends the reads, and the reply's framing tells whether the body was whole.
    bool EndConfirmed() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
