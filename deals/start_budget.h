#pragma once
// How long a start may take, in one object: the start-up makes it at launch and hands it to each
// step that waits on the network. Whatever the service, the picture hosts and the proxy do
// (silence, one byte a second, bodies without end), the main window is on screen within a minute
// of launch: the version request ends within 10 s of its start, the feed request 40 s after
// launch, and the first screen's pictures share one budget that ends 20 s after they begin and
// 55 s after launch at the latest.

#include <chrono>

class StartBudget {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds version{10000};   // from the version request's start
        std::chrono::milliseconds feed{40000};      // from launch
        std::chrono::milliseconds pictures{20000};  // from the first screen's pictures' start
        std::chrono::milliseconds window{55000};    // from launch, for everything before the window
    };

    // A start launched now, with the program's limits or with others (tests shorten them so
    // that nothing waits for real).
    StartBudget();
    explicit StartBudget(Limits limits);

    // For a version request beginning now.
    Clock::time_point versionDeadline() const { return Clock::now() + m_limits.version; }
    Clock::time_point feedDeadline() const { return m_launch + m_limits.feed; }
    // For the pictures of a first screen beginning now.
    Clock::time_point picturesDeadline() const;

private:
    Limits m_limits;
    Clock::time_point m_launch;
};
