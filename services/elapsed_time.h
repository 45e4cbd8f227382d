#pragma once
// Time that has passed, as the clocks that follow it must read it: a clock that keeps counting
// while the machine is suspended and that no change of the system time moves.

#include <chrono>
#include <functional>

// Milliseconds on such a clock since some fixed moment; only differences between two readings
// mean anything. Tests pass a source of their own.
using ElapsedClock = std::function<std::chrono::milliseconds()>;

// The system's boot-time clock (CLOCK_BOOTTIME): monotonic, counting a suspend too.
std::chrono::milliseconds SinceBoot();
