#pragma once
// A small server for the TLS, IPv6 and tunnel tests: on 127.0.0.1 or ::1, plain or with TLS
// (a certificate from TestCa), it reads each request head and answers with fixed bytes; or it
// plays a server that stalls in the middle of the handshake or floods it with bytes. Records
// every request head and counts connections and handshakes. One thread per connection; every
// connection is ended and every thread joined when it is destroyed.

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_ca.h"

struct ssl_ctx_st;

class TestPeer {
public:
    enum class Mode {
        Answer,            // read the request head, send the reply
        StallInHandshake,  // read whatever comes, never answer
        FloodInHandshake,  // send bytes without end
    };

    // Listens on address ("127.0.0.1" or "::1") and port (0: any free one); TLS with `tls`.
    // listening() is false when the address cannot be had (no IPv6 on this machine).
    explicit TestPeer(const std::string& address, int port = 0,
                      const TestCertificate* tls = nullptr);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    bool listening() const { return m_listener >= 0; }
    int port() const { return m_port; }

    void setMode(Mode mode) { m_mode = mode; }
    // What every request gets; kept open, the connection reads the next request.
    void setReply(std::string raw, bool keepOpen = false);
    // Whether a TLS connection ends with close_notify, as servers end theirs (the default), or
    // with the TCP stream alone, as a cut on the path would end it.
    void setCloseNotify(bool send) { m_closeNotify = send; }

    std::vector<std::string> requests() const;
    // The server name (SNI) each client hello carried, "" for none, in order.
    std::vector<std::string> serverNames() const;
    int connections() const { return m_connections.load(); }
    int handshakes() const { return m_handshakes.load(); }

private:
    void AcceptLoop();
    void Serve(int fd);

    int m_listener = -1;
    int m_port = 0;
    ssl_ctx_st* m_ctx = nullptr;
    std::atomic<Mode> m_mode{Mode::Answer};
    std::atomic<bool> m_closeNotify{true};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_handshakes{0};
    mutable std::mutex m_mutex;
    std::string m_reply;
    bool m_keepOpen = false;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_serverNames;
    std::vector<int> m_open;  // connection sockets, ended on destruction
    std::list<std::thread> m_threads;
    std::thread m_acceptThread;
};

// A proxy on 127.0.0.1 that answers CONNECT: with 200 and then relays bytes both ways to the
// named port of 127.0.0.1 (whatever host was named), or, refusing, with 403. Records the
// request heads it read.
class TestTunnelProxy {
public:
    explicit TestTunnelProxy(bool refuse = false);
    ~TestTunnelProxy();
    TestTunnelProxy(const TestTunnelProxy&) = delete;
    TestTunnelProxy& operator=(const TestTunnelProxy&) = delete;
    int port() const { return m_port; }
    std::vector<std::string> requests() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    bool m_refuse;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<int> m_open;
    std::list<std::thread> m_threads;
    std::thread m_acceptThread;
};
