#pragma once
// The desktop session bus, connected on a thread of its own while the start goes on.
//
// The toolkit's accessibility support connects to the session bus when the first widget is made,
// and the user-interface thread waits for that connection there. With no bus running (a bare X
// session, a remote display, a test display) the connection first starts one through
// dbus-launch, which takes longer than everything the splash does. Connected from here instead,
// the wait runs beside the start's own work: the first widget then finds the connection made, or
// waits only for what is left of it. The toolkit keeps one session-bus connection per process,
// so the one made here is the one its accessibility support uses. Where no thread can be made
// for it, nothing is connected ahead: the toolkit connects when it needs the bus, as it would
// without this.
//
// Where no bus runs, libdbus forks to run dbus-launch while the user-interface thread is busy.
// The C library's allocator is ready for that; GCC's AddressSanitizer allocator is not, and a
// child forked while another thread allocates can hang before it runs dbus-launch. A sanitizer
// build is therefore run where a session bus is up, as the end-to-end tests do.

#include <atomic>
#include <thread>

class SessionBusAhead {
public:
    // Starts connecting at once; needs the application object. Never throws for want of a
    // thread.
    SessionBusAhead();
    // Waits for the connection attempt to end. It cannot be cut short (the bus library has no
    // way to abandon a connection half made), and the first widget would have waited for it
    // anyway. A bus that accepts and never answers keeps it waiting for good: at the program's
    // end, the start-up's EndWatchdog ends the process rather than this wait.
    ~SessionBusAhead() = default;
    SessionBusAhead(const SessionBusAhead&) = delete;
    SessionBusAhead& operator=(const SessionBusAhead&) = delete;

    // True once the attempt has ended, connected or not, or when none was made: from then on
    // nothing waits for the bus here.
    bool settled() const { return m_settled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_settled{false};
    // Last, so that the thread starts once the flag it sets exists, and is joined first.
    std::jthread m_thread;
};
