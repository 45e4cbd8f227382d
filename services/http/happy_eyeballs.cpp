#include "services/http/happy_eyeballs.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/socket_stream.h"
#include "services/http/wait_slices.h"
#include "services/program_end.h"

using namespace wait_slices;

std::vector<PeerAddress> InterleaveFamilies(const std::vector<PeerAddress>& addresses) {
    if (addresses.empty())
        return {};
    const int firstFamily = addresses.front().family();
    std::vector<PeerAddress> first, other;
    for (const PeerAddress& a : addresses)
        (a.family() == firstFamily ? first : other).push_back(a);
    std::vector<PeerAddress> out;
    out.reserve(addresses.size());
    for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size())
            out.push_back(first[i]);
        if (i < other.size())
            out.push_back(other[i]);
    }
    return out;
}

namespace {

// The attempts under way; whatever is still open when the connect ends, won or not, is closed.
class Attempts {
public:
    ~Attempts() {
        for (int fd : m_fds)
            ::close(fd);
    }
    std::vector<int>& fds() { return m_fds; }
    // Hands the winner over; it is no longer closed here.
    int Take(std::size_t i) {
        int fd = m_fds[i];
        m_fds.erase(m_fds.begin() + static_cast<std::ptrdiff_t>(i));
        return fd;
    }
    void Drop(std::size_t i) { ::close(Take(i)); }

private:
    std::vector<int> m_fds;
};

}  // namespace

int ConnectFirst(const std::vector<PeerAddress>& addresses, int connectTimeLimitMs,
                 Clock::time_point deadline, const ProgramEnd* end) {
    Attempts attempts;
    std::size_t next = 0;
    int lastError = ECONNREFUSED;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextStart = start;
    for (;;) {
        // The next address when its turn has come, or at once when nothing is under way.
        if (next < addresses.size() && (attempts.fds().empty() || Clock::now() >= nextStart)) {
            const PeerAddress& peer = addresses[next++];
            nextStart = Clock::now() + std::chrono::milliseconds(kNextAttemptDelayMs);
            int fd = ::socket(peer.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastError = errno;
                continue;
            }
            attempts.fds().push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.length) == 0)
                return attempts.Take(attempts.fds().size() - 1);
            if (errno != EINPROGRESS && errno != EINTR) {
                lastError = errno;
                attempts.Drop(attempts.fds().size() - 1);
                nextStart = Clock::now();
            }
            continue;
        }
        if (attempts.fds().empty())
            throw ZorviaError(SocketErrorMessage(lastError));

        const bool sliced = AntiFreeze::InForce();
        int remaining = MsUntil(deadline);
        if (sliced)
            remaining = Sooner(remaining, std::max(0, connectTimeLimitMs - MsSince(start)));
        if (remaining == 0)
            throw ZorviaError(kConnectTimedOut);
        // Off the user-interface thread too the wait is cut into slices, only to notice the
        // program's end: a worker's download must not outlive it by a whole time limit.
        int slice = Sooner(remaining, AntiFreeze::ConnectSliceMs);
        if (next < addresses.size())
            slice = Sooner(slice, MsUntil(nextStart));
        std::vector<pollfd> polled;
        for (int fd : attempts.fds())
            polled.push_back(pollfd{fd, POLLOUT, 0});
        int ready = ::poll(polled.data(), polled.size(), slice);
        if (ready < 0 && errno != EINTR)
            throw ZorviaError(SocketErrorMessage(errno));
        for (std::size_t i = polled.size(); ready > 0 && i-- > 0;) {
            if (polled[i].revents == 0)
                continue;
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            if (err == 0)
                return attempts.Take(i);
            lastError = err;
            attempts.Drop(i);
            // A failed attempt hands its turn on at once.
            nextStart = Clock::now();
        }
        if (ready <= 0)
            AntiFreeze::BetweenSlices(end);
        else
            ThrowIfReached(end);
    }
}
