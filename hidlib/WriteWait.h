// How a write to a device takes as long as its device asked in its hello: a
// write to a real HID device is an interrupt transfer that waits for the bus,
// and the caller's thread is held for that long, without using the CPU.
#pragma once

#include <chrono>

/** Sleeps until the deadline on the monotonic clock, as exactly as the platform allows. */
void waitForWriteDeadline (std::chrono::steady_clock::time_point deadline);
