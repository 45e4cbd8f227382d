#pragma once
// The system's OpenSSL 3, opened when the first https:// connection needs it rather than at the
// launch. Linked to the program, libssl and libcrypto would be mapped and relocated at every
// start, before main(), about a millisecond and a half of it, also where the service is plain
// HTTP and they are never called. Their sonames (libssl.so.3, libcrypto.so.3) keep one ABI for
// the whole 3.x series, so the functions below are looked up by name and called with the types
// the headers give them.
//
// Only the functions the TLS stream calls are here; OpenSSL's macros over them (the ctrl
// commands, the retry flags) are spelled out by the caller.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

struct OpenSslFunctions {
    decltype(&::TLS_client_method) TLS_client_method;
    decltype(&::SSL_CTX_new) SSL_CTX_new;
    decltype(&::SSL_CTX_free) SSL_CTX_free;
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl;
    decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
    decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
    decltype(&::SSL_new) SSL_new;
    decltype(&::SSL_free) SSL_free;
    decltype(&::SSL_ctrl) SSL_ctrl;
    decltype(&::SSL_set_bio) SSL_set_bio;
    decltype(&::SSL_get0_param) SSL_get0_param;
    decltype(&::SSL_set1_host) SSL_set1_host;
    decltype(&::SSL_set_hostflags) SSL_set_hostflags;
    decltype(&::SSL_connect) SSL_connect;
    decltype(&::SSL_read_ex) SSL_read_ex;
    decltype(&::SSL_write_ex) SSL_write_ex;
    decltype(&::SSL_get_error) SSL_get_error;
    decltype(&::SSL_get_verify_result) SSL_get_verify_result;
    decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc;
    decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string;
    decltype(&::ERR_get_error) ERR_get_error;
    decltype(&::ERR_peek_error) ERR_peek_error;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::ERR_error_string_n) ERR_error_string_n;
    decltype(&::BIO_new) BIO_new;
    decltype(&::BIO_get_data) BIO_get_data;
    decltype(&::BIO_set_data) BIO_set_data;
    decltype(&::BIO_set_init) BIO_set_init;
    decltype(&::BIO_clear_flags) BIO_clear_flags;
    decltype(&::BIO_get_new_index) BIO_get_new_index;
    decltype(&::BIO_meth_new) BIO_meth_new;
    decltype(&::BIO_meth_free) BIO_meth_free;
    decltype(&::BIO_meth_set_read) BIO_meth_set_read;
    decltype(&::BIO_meth_set_write) BIO_meth_set_write;
    decltype(&::BIO_meth_set_ctrl) BIO_meth_set_ctrl;
    decltype(&::BIO_meth_set_create) BIO_meth_set_create;
};

// The functions, from the library opened at the first call; later calls return the same table.
// Safe to call from any thread. Throws ZorviaError "SSL library not available: ..." when the
// library or one of its functions cannot be had, and tries again at the next call. Once opened,
// the library stays loaded for the rest of the process, as a linked one would.
const OpenSslFunctions& OpenSsl();
