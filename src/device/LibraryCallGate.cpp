// Each device's lock lives as long as the gate: the library never reuses a
// number, so the table grows by one lock for each device ever seen.
#include "LibraryCallGate.h"

std::mutex& LibraryCallGate::deviceLock (int number)
{
    const std::lock_guard<std::mutex> guard (tableLock);
    auto& lock = locks[number];
    if (lock == nullptr)
        lock = std::make_unique<std::mutex>();
    return *lock;
}
