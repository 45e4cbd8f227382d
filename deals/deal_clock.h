#pragma once
// Millisecond arithmetic on date-time values, the deal clock and the countdown of a deal.

#include <cstdint>

#include "services/date_time.h"
#include "services/elapsed_time.h"

// t moved by n milliseconds, computed in extended precision and rounded to double once.
DateTime AddMilliseconds(DateTime t, int64_t n);

// A date-time that follows the time that has passed since it was set, in whole steps of 100 ms.
// It reads an elapsed-time clock rather than counting timer ticks, so a late, merged or missing
// tick, a busy thread or a suspended machine lose nothing; a change of the system time or of the
// time zone does not move it.
class SteppingClock {
public:
    static constexpr int64_t kStepMs = 100;

    explicit SteppingClock(ElapsedClock elapsed = SinceBoot);

    // Starts from `value`, now.
    void set(DateTime value);
    DateTime start() const { return m_start; }
    // The whole steps elapsed since set(); 0 before it.
    int64_t steps() const;
    // start() moved on by `steps` steps.
    DateTime after(int64_t steps) const;
    // start() moved on by every whole step elapsed since set().
    DateTime now() const { return after(steps()); }

private:
    ElapsedClock m_elapsed;
    DateTime m_start = 0;
    std::chrono::milliseconds m_setAt{0};
};

struct Countdown {
    int32_t Hours;    // whole hours, not reduced to days
    int32_t Minutes;  // 0..59
    int32_t Seconds;  // 0..59
    int32_t Tenths;   // 0..9
};

// The time left from curTime until stopTime, each field truncated on its own; 0, 0, 0, 0 once
// curTime has reached stopTime (an ended deal does not count up).
Countdown ComputeCountdown(DateTime stopTime, DateTime curTime);
// The same when the two local times are read with different UTC offsets: stopTime's offset is
// `offsetChangeSeconds` further east than curTime's (a change to daylight saving between them is
// +3600). The real time left is counted. Without a change (0) it is the countdown above, to the
// last digit.
Countdown ComputeCountdown(DateTime stopTime, DateTime curTime, int32_t offsetChangeSeconds);
