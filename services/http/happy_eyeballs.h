#pragma once
// Connecting to the first of several addresses that answers (RFC 8305, Happy Eyeballs v2):
// the addresses are taken in turn, alternating between the families; each attempt gets 250 ms
// to itself before the next one starts beside it (at once when it has failed), and the first to
// connect wins while the others are closed. The wait is sliced as every network wait is
// (AntiFreeze): events are dispatched between slices on the user-interface thread, the program's
// end ends it, and so do the connect's limit and the request's deadline.

#include <chrono>
#include <vector>

#include "services/http/host_resolver.h"

class ProgramEnd;

inline constexpr int kNextAttemptDelayMs = 250;

// The resolver's order kept within each family, the families alternated, starting with the
// family of the first address.
std::vector<PeerAddress> InterleaveFamilies(const std::vector<PeerAddress>& addresses);

// A connected non-blocking socket to one of the addresses (taken in the given order). Throws
// ZorviaError: the last attempt's socket error when every one failed, "Connect timed out." at
// the deadline or, while AntiFreeze is in force, after connectTimeLimitMs, "The program is
// closing." once `end` (if any) is reached.
int ConnectFirst(const std::vector<PeerAddress>& addresses, int connectTimeLimitMs,
                 std::chrono::steady_clock::time_point deadline, const ProgramEnd* end);
