#include "app/end_watchdog.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kCleanUpSeconds = 2;

void Wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

}  // namespace

EndWatchdog::EndWatchdog(std::function<void()> cleanUp, std::chrono::milliseconds grace)
    : m_cleanUp(std::move(cleanUp)), m_grace(grace) {
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return;
    try {
        m_watcher.emplace([this] { watch(); });
    } catch (const std::system_error&) {
        ::close(m_wake);
        m_wake = -1;
    }
}

EndWatchdog::~EndWatchdog() {
    if (!m_watcher)
        return;
    m_stopping.store(true);
    Wake(m_wake);
    m_watcher->join();
    ::close(m_wake);
}

void EndWatchdog::arm() {
    if (m_wake >= 0)
        Wake(m_wake);
}

void EndWatchdog::watch() {
    std::optional<Clock::time_point> firesAt;
    for (;;) {
        int timeoutMs = -1;
        if (firesAt) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*firesAt - Clock::now()).count();
            timeoutMs = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd wake{m_wake, POLLIN, 0};
        const int ready = ::poll(&wake, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;  // cannot watch any more; the program ends as it can
        if (m_stopping.load())
            return;
        if (ready > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
            if (!firesAt)
                firesAt = Clock::now() + m_grace;
        }
        if (firesAt && Clock::now() >= *firesAt) {
            // A clean-up that hangs in turn (a folder on a server that went away) must not hold
            // the process either: the alarm's default action ends it.
            ::alarm(kCleanUpSeconds);
            try {
                if (m_cleanUp)
                    m_cleanUp();
            } catch (...) {
                // What could not be cleaned up is left for the next start.
            }
            // Nothing else of the process may run on: no destructor, no handler of exit, which
            // could wait for the stuck thread in turn.
            ::_exit(0);
        }
    }
}
