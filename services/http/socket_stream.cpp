#include "services/http/socket_stream.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/happy_eyeballs.h"
#include "services/http/wait_slices.h"
#include "services/program_end.h"

using namespace wait_slices;

namespace {

[[noreturn]] void ThrowSocketError(int err) {
    throw ZorviaError(SocketErrorMessage(err));
}

// One poll that survives signals; returns the poll result.
int PollOnce(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

}  // namespace

std::string SocketErrorMessage(int err) {
    return "Socket Error # " + std::to_string(err) + "\n" + std::strerror(err);
}

SocketStream::SocketStream(const std::string& host, int port, int connectTimeLimitMs,
                           Clock::time_point deadline, const ProgramEnd* end,
                           const ResolverSettings& resolver)
    : m_end(end), m_host(host), m_port(port), m_deadline(deadline) {
    // Resolution is on the request's clock and dispatches events as the connect does.
    const std::vector<PeerAddress> peers = InterleaveFamilies(
        ResolveHost(host, port, AddressFamilies::Both, m_deadline, m_end, resolver));
    m_fd = ConnectFirst(peers, connectTimeLimitMs, m_deadline, m_end);
}

SocketStream::~SocketStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void SocketStream::Shutdown() {
    m_shutDown = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void SocketStream::SetLimits(int idleLimitMs, Clock::time_point deadline) {
    m_idleLimitMs = idleLimitMs;
    m_deadline = deadline;
}

void SocketStream::WaitFor(short events, int waitLimitMs) {
    Clock::time_point start = Clock::now();
    for (;;) {
        if (m_shutDown)
            throw ZorviaError(kCutShort);
        ThrowIfReached(m_end);
        const int waited = MsSince(start);
        int timeout = -1;
        if (waitLimitMs >= 0) {
            timeout = waitLimitMs - waited;
            if (timeout <= 0)
                throw ZorviaError("Read Timeout");
        }
        // Silence and the request's own end are bounded whatever the caller asked for.
        int limit = Sooner(m_idleLimitMs < 0 ? -1 : std::max(0, m_idleLimitMs - waited),
                           MsUntil(m_deadline));
        if (limit == 0)
            throw ZorviaError(kReadTimedOut);
        timeout = Sooner(timeout, limit);
        // Sliced on every thread, so that the look at the program's end above comes round; events
        // are only dispatched on the user-interface thread.
        timeout = Sooner(timeout, AntiFreeze::IdleTimeOutMs);
        int r = PollOnce(m_fd, events, timeout);
        if (r > 0)
            return;
        if (r < 0)
            ThrowSocketError(errno);
        AntiFreeze::BetweenSlices(m_end);
    }
}

std::size_t SocketStream::Read(char* buf, std::size_t len, int waitLimitMs) {
    for (;;) {
        // Ended by Disconnect: what has not arrived by now never will, and must not pass for
        // the end of the reply.
        if (m_shutDown)
            throw ZorviaError(kCutShort);
        ssize_t n = ::recv(m_fd, buf, len, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            ThrowSocketError(errno);
        WaitFor(POLLIN, waitLimitMs);
    }
}

void SocketStream::Write(const char* data, std::size_t len) {
    while (len > 0) {
        // A peer that has gone away must not kill the process with SIGPIPE.
        ssize_t n = ::send(m_fd, data, len, MSG_NOSIGNAL);
        if (n >= 0) {
            data += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            ThrowSocketError(errno);
        WaitFor(POLLOUT, -1);
    }
}
