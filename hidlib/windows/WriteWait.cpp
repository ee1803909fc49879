// Windows: Sleep counts whole milliseconds of the system tick, so a 1 ms write
// would take up to two ticks; a high-resolution waitable timer keeps the
// microseconds where the system offers one.
#include "../WriteWait.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
 #define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

void waitForWriteDeadline (std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
        return;

    // One timer per thread: a writer thread makes one write at a time.
    thread_local HANDLE timer = [] {
        if (auto t = ::CreateWaitableTimerExW (nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS))
            return t;
        return ::CreateWaitableTimerExW (nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();

    LARGE_INTEGER due {};
    due.QuadPart = -(LONGLONG) ((left + 99) / 100);   // relative, in 100 ns units
    if (timer != nullptr && ::SetWaitableTimer (timer, &due, 0, nullptr, nullptr, FALSE))
        ::WaitForSingleObject (timer, INFINITE);
    else
        ::Sleep ((DWORD) ((left + 999999) / 1000000));
}
