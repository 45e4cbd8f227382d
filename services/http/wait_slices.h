#pragma once
// Small arithmetic shared by the network waits, in milliseconds, where -1 means "no bound".
//
// poll() and its kin count whole milliseconds, so the time left is rounded up: a wait that is
// told 0 ms remain must really have reached its deadline, never stopped a fraction of a
// millisecond short of it. Time spent is rounded down for the same reason.

#include <algorithm>
#include <chrono>

namespace wait_slices {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from start until now, rounded down.
inline int MsSince(Clock::time_point start, Clock::time_point now = Clock::now()) {
    const auto spent = std::chrono::floor<std::chrono::milliseconds>(now - start).count();
    return static_cast<int>(std::clamp<long long>(spent, 0, 1 << 30));
}

// Milliseconds left until the deadline, rounded up (0 only once it has come), or -1 for none.
inline int MsUntil(Clock::time_point deadline, Clock::time_point now = Clock::now()) {
    if (deadline == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// The smaller of two bounds.
inline int Sooner(int a, int b) {
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace wait_slices
