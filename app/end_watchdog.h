#pragma once
// The program's last resort at its end. Once armed (the program's end reached, a closing signal
// come, the run over), the process has a short grace to end by itself. Nearly always it does:
// every wait of the program gives up at the end and every thread is joined. What cannot be
// given up is a helper thread stuck in a library call that has no way to abandon it (a session
// bus that accepts and never answers), and a user-interface thread blocked behind such a call,
// whose event loop cannot run to act on a signal. When the grace passes first, the watchdog does
// what the program's own end would have done for the user (the clean-up it is given: the partial
// files removed, the single-instance lock released) and ends the process with status 0, without
// waiting for those threads. No thread is detached: a stuck one is simply never joined, because
// the process is over.
//
// A signal handler can arm it too, with one write (see armingFd), so a signal ends the program
// even where the user-interface thread never gets to serve it.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

class EndWatchdog {
public:
    // The grace leaves the clean-up time within the two seconds a closing program may take.
    static constexpr std::chrono::milliseconds kGrace{1200};

    // Watches from now on, on a thread of its own; where none can be made there is no last
    // resort, and the program ends as it can. cleanUp runs on that thread, while the program's
    // other threads may still run.
    explicit EndWatchdog(std::function<void()> cleanUp, std::chrono::milliseconds grace = kGrace);
    // The process ended in time (it is on its way out through here): the watching stops.
    ~EndWatchdog();
    EndWatchdog(const EndWatchdog&) = delete;
    EndWatchdog& operator=(const EndWatchdog&) = delete;

    // From any thread; the grace counts from the first arming, later ones change nothing.
    void arm();
    // A descriptor that arms the watchdog when any byte is written to it: async-signal-safe.
    // Valid for the watchdog's life; -1 when there is no watching thread.
    int armingFd() const { return m_wake; }

private:
    void watch();

    std::function<void()> m_cleanUp;
    std::chrono::milliseconds m_grace;
    int m_wake = -1;  // an eventfd: a write arms, or, once m_stopping is set, stops
    std::atomic<bool> m_stopping{false};
    std::optional<std::thread> m_watcher;
};
