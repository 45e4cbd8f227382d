/*
 * Creates a self-signed P-256 certificate authority on construction and keeps it only as PEM text;
 * each Issue call parses that PEM again and signs a new server certificate with a fresh key.
 * OpenSSL objects are held in unique_ptr with their free functions, and Check turns any failed
 * step into std::runtime_error. Serial numbers come from one process-wide atomic counter, so every
 * certificate made in a process gets a distinct serial. Validity is given in days relative to now.
 */
#include "test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Every failure message is prefixed with "test certificate: ", so it can be told apart from errors
// raised elsewhere in the test.
void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr NewKey() {
    // Each call generates a new P-256 key and throws if generation fails.
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr, "key");
    return key;
}

// Writes the key unencrypted as PEM into a memory BIO, copying the bytes out before the BIO is
// freed, since BIO_get_mem_data only points into the BIO's buffer.
std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
}

// Builds an extension from config-style text such as "critical,CA:TRUE". The context names both
// issuer and subject so that values like "hash" and "keyid" can be computed from their keys. The
// local extension is freed once added.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Version 2 is X.509 v3, since the field counts from zero. Validity is days times 86400 seconds
// from now: the defaults of -1 and 30 run from one day ago to 30 days ahead, so the certificate is
// already valid when used.
CertPtr NewCert(const std::string& commonName, EVP_PKEY* key, int validFromDays,
                int validUntilDays) {
    static std::atomic<long> serial{1};
    CertPtr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 86400L * validFromDays);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * validUntilDays);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

// Returns null on unreadable PEM; no Check is applied here.
KeyPtr ReadKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(bio);
    return key;
}

CertPtr ReadCert(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), X509_free);
    BIO_free(bio);
    return cert;
}

}  // namespace

TestCa::TestCa() {
    KeyPtr key = NewKey();
    CertPtr cert = NewCert("Zorvia Test CA", key.get(), -1, 30);
    // Self-signed: the issuer is its own subject, the extensions use the certificate itself as
    // issuer, and it is signed with its own key.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // A subject key identifier that the "keyid" authority key identifier on issued certificates
    // refers back to.
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
    // Only the PEM text is kept; the key and certificate objects are freed when this scope ends.
    m_cert = {CertPem(cert.get()), KeyPem(key.get())};
}

TestCa::~TestCa() = default;

TestCertificate TestCa::Issue(const std::vector<std::string>& dnsNames,
                              const std::vector<std::string>& ipAddresses, int validFromDays,
                              int validUntilDays) const {
    KeyPtr caKey = ReadKey(m_cert.keyPem);
    CertPtr caCert = ReadCert(m_cert.certPem);
    KeyPtr key = NewKey();
    // The common name is the first DNS name, or "server" when no DNS names are given.
    CertPtr cert = NewCert(dnsNames.empty() ? "server" : dnsNames.front(), key.get(), validFromDays,
                           validUntilDays);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string names;
    for (const std::string& dns : dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : ipAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    // With both lists empty, no subject alternative name extension is added.
    if (!names.empty())
        AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, names);
    AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid");
    Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "sign");
    return {CertPem(cert.get()), KeyPem(key.get())};
}
