#include "services/http/openssl_library.h"

#include <dlfcn.h>

#include <string>

#include "services/errors.h"

namespace {

constexpr const char* kLibrary = "libssl.so.3";

[[noreturn]] void ThrowUnavailable(const std::string& why) {
    throw ZorviaError("SSL library not available: " + why);
}

std::string LoaderError() {
    const char* error = ::dlerror();
    return error != nullptr ? error : "unknown error";
}

// Looks the function up under the name it has in the headers, typed as they declare it.
template <typename Function>
void LookUp(void* handle, const char* name, Function& function) {
    void* found = ::dlsym(handle, name);
    if (found == nullptr)
        ThrowUnavailable(LoaderError());
    function = reinterpret_cast<Function>(found);
}

OpenSslFunctions OpenLibrary() {
    // RTLD_NODELETE: OpenSSL keeps handlers and thread-local state for the life of the process.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        ThrowUnavailable(LoaderError());
    OpenSslFunctions f{};
    try {
#define ZORVIA_LOOK_UP(name) LookUp(handle, #name, f.name)
        ZORVIA_LOOK_UP(TLS_client_method);
        ZORVIA_LOOK_UP(SSL_CTX_new);
        ZORVIA_LOOK_UP(SSL_CTX_free);
        ZORVIA_LOOK_UP(SSL_CTX_ctrl);
        ZORVIA_LOOK_UP(SSL_CTX_set_verify);
        ZORVIA_LOOK_UP(SSL_CTX_set_default_verify_paths);
        ZORVIA_LOOK_UP(SSL_new);
        ZORVIA_LOOK_UP(SSL_free);
        ZORVIA_LOOK_UP(SSL_ctrl);
        ZORVIA_LOOK_UP(SSL_set_bio);
        ZORVIA_LOOK_UP(SSL_get0_param);
        ZORVIA_LOOK_UP(SSL_set1_host);
        ZORVIA_LOOK_UP(SSL_set_hostflags);
        ZORVIA_LOOK_UP(SSL_connect);
        ZORVIA_LOOK_UP(SSL_read_ex);
        ZORVIA_LOOK_UP(SSL_write_ex);
        ZORVIA_LOOK_UP(SSL_get_error);
        ZORVIA_LOOK_UP(SSL_get_verify_result);
        // libcrypto's, found through libssl, which depends on it.
        ZORVIA_LOOK_UP(X509_VERIFY_PARAM_set1_ip_asc);
        ZORVIA_LOOK_UP(X509_verify_cert_error_string);
        ZORVIA_LOOK_UP(ERR_get_error);
        ZORVIA_LOOK_UP(ERR_peek_error);
        ZORVIA_LOOK_UP(ERR_clear_error);
        ZORVIA_LOOK_UP(ERR_error_string_n);
        ZORVIA_LOOK_UP(BIO_new);
        ZORVIA_LOOK_UP(BIO_get_data);
        ZORVIA_LOOK_UP(BIO_set_data);
        ZORVIA_LOOK_UP(BIO_set_init);
        ZORVIA_LOOK_UP(BIO_clear_flags);
        ZORVIA_LOOK_UP(BIO_get_new_index);
        ZORVIA_LOOK_UP(BIO_meth_new);
        ZORVIA_LOOK_UP(BIO_meth_free);
        ZORVIA_LOOK_UP(BIO_meth_set_read);
        ZORVIA_LOOK_UP(BIO_meth_set_write);
        ZORVIA_LOOK_UP(BIO_meth_set_ctrl);
        ZORVIA_LOOK_UP(BIO_meth_set_create);
#undef ZORVIA_LOOK_UP
    } catch (...) {
        ::dlclose(handle);
        throw;
    }
    // The handle stays open: from here on the library is the process's, as a linked one is.
    return f;
}

}  // namespace

const OpenSslFunctions& OpenSsl() {
    // Made once, by whichever thread comes first; a throw leaves it to be made at the next call.
    static const OpenSslFunctions functions = OpenLibrary();
    return functions;
}
