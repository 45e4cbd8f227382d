#pragma once
// A loopback listener whose accept queue is full: the kernel drops further connection attempts,
// so a connect to it neither succeeds nor fails until the client gives up. For the tests of the
// connect's limits and of Happy Eyeballs.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

class FullBacklog {
public:
    FullBacklog() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "no loopback port for the full backlog";
        ::listen(m_listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Connect until one attempt hangs; a kernel that keeps accepting gets a few more tries.
        for (int i = 0; i < 8 && !m_full; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Non-blocking: whether it completes is what the poll below finds out.
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t errLen = sizeof err;
            if (::poll(&p, 1, 300) > 0 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0) {
                m_fillers.push_back(fd);
            } else {
                ::close(fd);
                m_full = true;
            }
        }
    }
    ~FullBacklog() {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    bool full() const { return m_full; }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
    bool m_full = false;
};
