#pragma once
// Certificates made by the test: a certificate authority of its own, and server certificates
// it issues for given names and addresses and a given validity, in PEM.

#include <string>
#include <vector>

struct TestCertificate {
    std::string certPem;
    std::string keyPem;
};

class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& certPem() const { return m_cert.certPem; }

    // A server certificate for these DNS names and IP addresses (v4 or v6), valid from
    // `validFromDays` to `validUntilDays` from now.
    TestCertificate Issue(const std::vector<std::string>& dnsNames,
                          const std::vector<std::string>& ipAddresses, int validFromDays = -1,
                          int validUntilDays = 30) const;

private:
    TestCertificate m_cert;
};
