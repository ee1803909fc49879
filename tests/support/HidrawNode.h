// The host side of a USB HID device on Linux: the hidraw node the kernel
// made for a vendor and product, found through sysfs. A device just plugged
// in is enumerated a moment later, so callers may wait for it.
#pragma once

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

namespace hidraw
{
/** "/dev/hidrawN" of the first node for vendor:product, or empty. */
inline std::string findNode (unsigned vendor, unsigned product)
{
    char want[64];
    std::snprintf (want, sizeof want, "HID_ID=0003:%08X:%08X", vendor, product);
    DIR* dir = ::opendir ("/sys/class/hidraw");
    if (dir == nullptr)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir (dir))
    {
        const std::string name = entry->d_name;
        if (name.rfind ("hidraw", 0) != 0 || ! found.empty())
            continue;
        std::ifstream in ("/sys/class/hidraw/" + name + "/device/uevent");
        for (std::string line; std::getline (in, line);)
            if (line == want)
                found = "/dev/" + name;
    }
    ::closedir (dir);
    return found;
}

/** The node, waited for up to timeoutMs; empty when it did not appear. */
inline std::string waitForNode (unsigned vendor, unsigned product, int timeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        auto node = findNode (vendor, product);
        if (! node.empty() || std::chrono::steady_clock::now() > until)
            return node;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}
}
