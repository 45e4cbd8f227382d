#pragma once
// A DNS server on a UDP port of 127.0.0.1 for the resolver tests: it answers A and AAAA
// questions from a table (other names get "no such name"), or, silent, reads every query and
// answers none, as a resolver that never answers does. Counts the queries it read. One thread,
// stopped and joined when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TestNameServer {
public:
    struct Addresses {
        std::vector<std::string> v4;  // dotted
        std::vector<std::string> v6;  // as inet_pton reads them
    };

    // Empty table and silent: the resolver that never answers.
    explicit TestNameServer(std::map<std::string, Addresses> table = {}, bool silent = false)
        : m_table(std::move(table)), m_silent(silent) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("the name server found no loopback port");
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TestNameServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    // For ResolverSettings::NameServers.
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
    int queries() const { return m_queries.load(); }

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            unsigned char query[512];
            sockaddr_storage from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = ::recvfrom(m_fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLen);
            if (n < 12)
                continue;
            ++m_queries;
            if (m_silent)
                continue;
            std::string reply = Answer(query, static_cast<std::size_t>(n));
            if (!reply.empty())
                ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         fromLen);
        }
    }

    // The reply to one query with one question, or "" for a query it cannot read.
    std::string Answer(const unsigned char* q, std::size_t n) const {
        std::size_t pos = 12;
        std::string name;
        while (pos < n && q[pos] != 0) {
            std::size_t len = q[pos];
            if (len > 63 || pos + 1 + len > n)
                return "";
            if (!name.empty())
                name += '.';
            for (std::size_t i = 0; i < len; ++i)
                name += static_cast<char>(std::tolower(q[pos + 1 + i]));
            pos += 1 + len;
        }
        if (pos + 5 > n)
            return "";
        const int type = q[pos + 1] << 8 | q[pos + 2];
        const std::size_t questionEnd = pos + 5;

        std::vector<std::string> rdata;
        auto found = m_table.find(name);
        if (found != m_table.end()) {
            if (type == 1)
                for (const std::string& a : found->second.v4) {
                    unsigned char b[4];
                    ::inet_pton(AF_INET, a.c_str(), b);
                    rdata.emplace_back(reinterpret_cast<char*>(b), 4);
                }
            if (type == 28)
                for (const std::string& a : found->second.v6) {
                    unsigned char b[16];
                    ::inet_pton(AF_INET6, a.c_str(), b);
                    rdata.emplace_back(reinterpret_cast<char*>(b), 16);
                }
        }
        std::string out(reinterpret_cast<const char*>(q), questionEnd);
        out[2] = static_cast<char>(0x81);                                  // reply, recursion
        out[3] = static_cast<char>(found == m_table.end() ? 0x83 : 0x80);  // NXDOMAIN or fine
        out[6] = 0;
        out[7] = static_cast<char>(rdata.size());
        out[8] = out[9] = out[10] = out[11] = 0;
        for (const std::string& r : rdata) {
            const char record[] = {'\xc0', '\x0c', 0, static_cast<char>(type),    0, 1, 0, 0,
                                   0,      60,     0, static_cast<char>(r.size())};
            out.append(record, sizeof record);
            out += r;
        }
        return out;
    }

    std::map<std::string, Addresses> m_table;
    bool m_silent = false;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::thread m_thread;
};
