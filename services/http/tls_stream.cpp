#include "services/http/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <exception>

#include "services/errors.h"

namespace {

[[noreturn]] void ThrowNegotiation(const std::string& why) {
    throw ZorviaError("SSL negotiation failed: " + why);
}

std::string OpenSslErrors() {
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text.empty() ? "the connection failed" : text;
}

// What the BIO below reads and writes through. OpenSSL is C: nothing may be thrown through it,
// so a failure of the transport is kept here and thrown again once OpenSSL has returned.
struct SocketLink {
    ByteStream* transport = nullptr;
    int waitLimitMs = -1;
    std::exception_ptr failure;
    bool ended = false;  // the transport's stream has ended
};

int LinkRead(BIO* bio, char* buf, int len) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (link->failure || len <= 0)
        return -1;
    try {
        const std::size_t got =
            link->transport->Read(buf, static_cast<std::size_t>(len), link->waitLimitMs);
        link->ended = got == 0;
        return static_cast<int>(got);
    } catch (...) {
        link->failure = std::current_exception();
        return -1;
    }
}

int LinkWrite(BIO* bio, const char* data, int len) {
    auto* link = static_cast<SocketLink*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (link->failure || len < 0)
        return -1;
    try {
        link->transport->Write(data, static_cast<std::size_t>(len));
        return len;
    } catch (...) {
        link->failure = std::current_exception();
        return -1;
    }
}

long LinkCtrl(BIO* /*bio*/, int cmd, long /*num*/, void* /*ptr*/) {
    // Writes go straight to the socket: nothing is ever held back to flush.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int LinkCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// The method table of the link; made once and never changed.
BIO_METHOD* LinkMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zorvia socket");
        BIO_meth_set_read(m, LinkRead);
        BIO_meth_set_write(m, LinkWrite);
        BIO_meth_set_ctrl(m, LinkCtrl);
        BIO_meth_set_create(m, LinkCreate);
        return m;
    }();
    return method;
}

bool IsIpAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TlsContext::TlsContext() {
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (m_ctx == nullptr)
        ThrowNegotiation(OpenSslErrors());
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    // Records are read ahead into OpenSSL's buffer: fewer reads on the socket for a large body.
    SSL_CTX_set_read_ahead(m_ctx, 1);
    if (SSL_CTX_set_default_verify_paths(m_ctx) != 1) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
        ThrowNegotiation(OpenSslErrors());
    }
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_ctx);
}

struct TlsStream::Impl {
    SocketLink link;
    SSL* ssl = nullptr;  // owns the BIO once it is set
    bool closeNotified = false;

    Impl() = default;
    ~Impl() {
        if (ssl != nullptr)
            SSL_free(ssl);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Throws what made an OpenSSL call fail: the transport's failure as it was, else OpenSSL's
    // word.
    [[noreturn]] void ThrowFailure(int result) {
        if (link.failure) {
            std::exception_ptr failure = link.failure;
            link.failure = nullptr;
            ERR_clear_error();
            std::rethrow_exception(failure);
        }
        const int error = SSL_get_error(ssl, result);
        const long verified = SSL_get_verify_result(ssl);
        if (verified != X509_V_OK) {
            ERR_clear_error();
            ThrowNegotiation(X509_verify_cert_error_string(verified));
        }
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            throw ZorviaError(kCutShort);
        ThrowNegotiation(OpenSslErrors());
    }
};

TlsStream::TlsStream(ByteStream& transport, const TlsContext& context, const std::string& host)
    : impl(std::make_unique<Impl>()) {
    impl->link.transport = &transport;
    ERR_clear_error();
    impl->ssl = SSL_new(context.get());
    if (impl->ssl == nullptr)
        ThrowNegotiation(OpenSslErrors());
    BIO* bio = BIO_new(LinkMethod());
    if (bio == nullptr)
        ThrowNegotiation(OpenSslErrors());
    // The link lives in impl, which outlives the SSL object and with it the BIO.
    BIO_set_data(bio, &impl->link);
    SSL_set_bio(impl->ssl, bio, bio);

    if (IsIpAddress(host)) {
        // An address is checked against the certificate's IP names and never sent as SNI.
        X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
            ThrowNegotiation(OpenSslErrors());
    } else {
        if (SSL_set_tlsext_host_name(impl->ssl, host.c_str()) != 1 ||
            SSL_set1_host(impl->ssl, host.c_str()) != 1)
            ThrowNegotiation(OpenSslErrors());
        // "*.example" matches one label only, never a partial one.
        SSL_set_hostflags(impl->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    const int result = SSL_connect(impl->ssl);
    if (result != 1)
        impl->ThrowFailure(result);
}

TlsStream::~TlsStream() = default;

std::size_t TlsStream::Read(char* buf, std::size_t len, int waitLimitMs) {
    ERR_clear_error();
    impl->link.waitLimitMs = waitLimitMs;
    std::size_t got = 0;
    const int result = SSL_read_ex(impl->ssl, buf, len, &got);
    if (result == 1)
        return got;
    if (!impl->link.failure) {
        if (SSL_get_error(impl->ssl, result) == SSL_ERROR_ZERO_RETURN) {
            impl->closeNotified = true;
            return 0;
        }
        // The TCP stream ended without the server's close_notify (or inside a record): the
        // end of the stream, but one that anyone on the path could have made (EndConfirmed).
        if (impl->link.ended) {
            ERR_clear_error();
            return 0;
        }
    }
    impl->ThrowFailure(result);
}

bool TlsStream::EndConfirmed() const {
    return impl->closeNotified;
}

void TlsStream::Write(const char* data, std::size_t len) {
    ERR_clear_error();
    impl->link.waitLimitMs = -1;
    while (len > 0) {
        std::size_t written = 0;
        const int result = SSL_write_ex(impl->ssl, data, len, &written);
        if (result != 1)
            impl->ThrowFailure(result);
        data += written;
        len -= written;
    }
}
