/*
 * Reads CLOCK_BOOTTIME and folds its seconds and nanoseconds into whole milliseconds, dropping the
 * sub-millisecond rest.
 */
#include "services/elapsed_time.h"

#include <time.h>

std::chrono::milliseconds SinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::nanoseconds(now.tv_nsec));
}
