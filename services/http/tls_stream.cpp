#include "services/http/tls_stream.h"

#include <arpa/inet.h>

#include <climits>
#include <exception>

#include "services/errors.h"
#include "services/http/openssl_library.h"

namespace {

[[noreturn]] void ThrowNegotiation(const std::string& why) {
    throw ZorviaError("SSL negotiation failed: " + why);
}

std::string OpenSslErrors(const OpenSslFunctions& ssl) {
    std::string text;
    while (unsigned long code = ssl.ERR_get_error()) {
        char line[256];
        ssl.ERR_error_string_n(code, line, sizeof line);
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

// The BIO's retry flags, cleared: BIO_clear_retry_flags, a macro over BIO_clear_flags.
void ClearRetryFlags(const OpenSslFunctions& ssl, BIO* bio) {
    ssl.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
}

// The link's callbacks are called only from inside OpenSSL, whose library is open by then.
int LinkRead(BIO* bio, char* buf, int len) {
    const OpenSslFunctions& ssl = OpenSsl();
    auto* link = static_cast<SocketLink*>(ssl.BIO_get_data(bio));
    ClearRetryFlags(ssl, bio);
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
    const OpenSslFunctions& ssl = OpenSsl();
    auto* link = static_cast<SocketLink*>(ssl.BIO_get_data(bio));
    ClearRetryFlags(ssl, bio);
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
    OpenSsl().BIO_set_init(bio, 1);
    return 1;
}

// The method table of the link; made once and never changed.
BIO_METHOD* LinkMethod(const OpenSslFunctions& ssl) {
    static BIO_METHOD* method = [&ssl] {
        BIO_METHOD* m =
            ssl.BIO_meth_new(ssl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zorvia socket");
        ssl.BIO_meth_set_read(m, LinkRead);
        ssl.BIO_meth_set_write(m, LinkWrite);
        ssl.BIO_meth_set_ctrl(m, LinkCtrl);
        ssl.BIO_meth_set_create(m, LinkCreate);
        return m;
    }();
    return method;
}

bool IsIpAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The name TLS knows a host by: with one trailing dot left out (see the header).
std::string TlsServerName(const std::string& host) {
    const std::size_t n = host.size();
    if (n >= 2 && host[n - 1] == '.' && host[n - 2] != '.')
        return host.substr(0, n - 1);
    return host;
}

}  // namespace

TlsContext::TlsContext() : m_ssl(OpenSsl()) {
    const OpenSslFunctions& ssl = m_ssl;
    m_ctx = ssl.SSL_CTX_new(ssl.TLS_client_method());
    if (m_ctx == nullptr)
        ThrowNegotiation(OpenSslErrors(ssl));
    ssl.SSL_CTX_ctrl(m_ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    ssl.SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    // Records are read ahead into OpenSSL's buffer: fewer reads on the socket for a large body.
    ssl.SSL_CTX_ctrl(m_ctx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    if (ssl.SSL_CTX_set_default_verify_paths(m_ctx) != 1) {
        ssl.SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
        ThrowNegotiation(OpenSslErrors(ssl));
    }
}

TlsContext::~TlsContext() {
    m_ssl.SSL_CTX_free(m_ctx);
}

struct TlsStream::Impl {
    const OpenSslFunctions& api;
    SocketLink link;
    SSL* ssl = nullptr;  // owns the BIO once it is set
    bool closeNotified = false;

    explicit Impl(const OpenSslFunctions& functions) : api(functions) {}
    ~Impl() {
        if (ssl != nullptr)
            api.SSL_free(ssl);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Throws what made an OpenSSL call fail: the transport's failure as it was, else OpenSSL's
    // word.
    [[noreturn]] void ThrowFailure(int result) {
        if (link.failure) {
            std::exception_ptr failure = link.failure;
            link.failure = nullptr;
            api.ERR_clear_error();
            std::rethrow_exception(failure);
        }
        const int error = api.SSL_get_error(ssl, result);
        const long verified = api.SSL_get_verify_result(ssl);
        if (verified != X509_V_OK) {
            api.ERR_clear_error();
            ThrowNegotiation(api.X509_verify_cert_error_string(verified));
        }
        if (error == SSL_ERROR_SYSCALL && api.ERR_peek_error() == 0)
            throw ZorviaError(kCutShort);
        ThrowNegotiation(OpenSslErrors(api));
    }
};

TlsStream::TlsStream(ByteStream& transport, const TlsContext& context, const std::string& host)
    : impl(std::make_unique<Impl>(context.functions())) {
    const std::string name = TlsServerName(host);
    const OpenSslFunctions& ssl = impl->api;
    impl->link.transport = &transport;
    ssl.ERR_clear_error();
    impl->ssl = ssl.SSL_new(context.get());
    if (impl->ssl == nullptr)
        ThrowNegotiation(OpenSslErrors(ssl));
    BIO* bio = ssl.BIO_new(LinkMethod(ssl));
    if (bio == nullptr)
        ThrowNegotiation(OpenSslErrors(ssl));
    // The link lives in impl, which outlives the SSL object and with it the BIO.
    ssl.BIO_set_data(bio, &impl->link);
    ssl.SSL_set_bio(impl->ssl, bio, bio);

    if (IsIpAddress(name)) {
        // An address is checked against the certificate's IP names and never sent as SNI.
        X509_VERIFY_PARAM* param = ssl.SSL_get0_param(impl->ssl);
        if (ssl.X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1)
            ThrowNegotiation(OpenSslErrors(ssl));
    } else {
        // The name is sent as SNI (SSL_set_tlsext_host_name, a macro over SSL_ctrl) and checked
        // against the certificate.
        if (ssl.SSL_ctrl(impl->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                         const_cast<char*>(name.c_str())) != 1 ||
            ssl.SSL_set1_host(impl->ssl, name.c_str()) != 1)
            ThrowNegotiation(OpenSslErrors(ssl));
        // "*.example" matches one label only, never a partial one.
        ssl.SSL_set_hostflags(impl->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    const int result = ssl.SSL_connect(impl->ssl);
    if (result != 1)
        impl->ThrowFailure(result);
}

TlsStream::~TlsStream() = default;

std::size_t TlsStream::Read(char* buf, std::size_t len, int waitLimitMs) {
    const OpenSslFunctions& ssl = impl->api;
    ssl.ERR_clear_error();
    impl->link.waitLimitMs = waitLimitMs;
    std::size_t got = 0;
    const int result = ssl.SSL_read_ex(impl->ssl, buf, len, &got);
    if (result == 1)
        return got;
    if (!impl->link.failure) {
        if (ssl.SSL_get_error(impl->ssl, result) == SSL_ERROR_ZERO_RETURN) {
            impl->closeNotified = true;
            return 0;
        }
        // The TCP stream ended without the server's close_notify (or inside a record): the
        // end of the stream, but one that anyone on the path could have made (EndConfirmed).
        if (impl->link.ended) {
            ssl.ERR_clear_error();
            return 0;
        }
    }
    impl->ThrowFailure(result);
}

bool TlsStream::EndConfirmed() const {
    return impl->closeNotified;
}

void TlsStream::Write(const char* data, std::size_t len) {
    const OpenSslFunctions& ssl = impl->api;
    ssl.ERR_clear_error();
    impl->link.waitLimitMs = -1;
    while (len > 0) {
        std::size_t written = 0;
        const int result = ssl.SSL_write_ex(impl->ssl, data, len, &written);
        if (result != 1)
            impl->ThrowFailure(result);
        data += written;
        len -= written;
    }
}
