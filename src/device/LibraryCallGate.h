// How calls into the maker's device library are kept apart, whichever thread
// makes them. Nothing says that library may be called from several threads
// at once, and libraries of its kind (hidapi, Win32 HID) allow no more than
// this: calls for one device are made one at a time, and calls about the
// whole library (start, stop, enumerate, look up a type or a version) alone.
// Calls for different devices may overlap, so that one unit's write, which
// on a real bus takes up to a frame, does not hold up the others'.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

class LibraryCallGate
{
public:
    /** Runs a call that names one device: alone for that device, beside other devices' calls. */
    template <typename Call>
    auto forDevice (int number, Call&& call)
    {
        const std::shared_lock<std::shared_mutex> shared (wholeLibrary);
        const std::lock_guard<std::mutex> one (deviceLock (number));
        return call();
    }

    /** Runs a call about the whole library, while no other call is made. */
    template <typename Call>
    auto alone (Call&& call)
    {
        const std::unique_lock<std::shared_mutex> only (wholeLibrary);
        return call();
    }

private:
    std::mutex& deviceLock (int number);

    std::shared_mutex wholeLibrary;
    std::mutex tableLock;                                 // guards locks, never held during a call
    std::map<int, std::unique_ptr<std::mutex>> locks;     // by device number; numbers are not reused
};
