// The few hidapi calls the real-HID backend makes, behind an interface, so
// that the backend's handling of what hidapi hands back (short reads, errors,
// the report-ID byte) can be shown against a small fake as well as against
// the real library (HidapiCalls.cpp).
//
// hidapi's semantics this rests on (0.13, hidraw on Linux, windows/hid.c):
// a write's first byte is the report ID, 0 for a device without numbered
// reports, so a 64-byte report goes out as 65 bytes; a read of such a device
// gives the 64 bytes without an ID on both systems (Windows's leading 0 is
// taken off by hidapi). A read returns 0 when nothing came in time, -1 on an
// error, else the bytes read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HidFound
{
    std::string path;
    std::uint16_t vendor = 0, product = 0;
    std::uint16_t release = 0;   // bcdDevice
};

/** One open handle on a HID device. hidapi keeps a per-handle error text
    that both its read and its write rewrite, so one handle is never used
    from two threads at once (the backend opens one to read, one to write). */
class HidHandle
{
public:
    virtual ~HidHandle() = default;
    virtual int read (std::uint8_t* data, std::size_t capacity, int timeoutMs) = 0;
    virtual int write (const std::uint8_t* data, std::size_t length) = 0;
};

/** Enumeration and opening; called from one thread at a time (hidapi's
    global error text again). */
class HidApi
{
public:
    virtual ~HidApi() = default;
    virtual bool init() = 0;
    /** The HID interfaces with exactly this vendor and product (never 0). */
    virtual std::vector<HidFound> enumerate (std::uint16_t vendor, std::uint16_t product) = 0;
    /** Null, and why in error, when the device cannot be opened. */
    virtual std::unique_ptr<HidHandle> open (const std::string& path, std::string& error) = 0;
};

/** hidapi itself. */
std::unique_ptr<HidApi> makeHidapiCalls();
