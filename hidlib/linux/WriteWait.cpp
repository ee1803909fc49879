// Linux: an absolute sleep on the monotonic clock, so that a late wake-up
// never adds to the next one's wait.
#include "../WriteWait.h"

#include <cerrno>
#include <ctime>

void waitForWriteDeadline (std::chrono::steady_clock::time_point deadline)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline.time_since_epoch()).count();
    timespec until {};
    until.tv_sec = (time_t) (since / 1000000000);
    until.tv_nsec = (long) (since % 1000000000);
    // steady_clock is CLOCK_MONOTONIC in libstdc++.
    while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}
