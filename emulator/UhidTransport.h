// The virtual device as a HID device of the kernel's own (Linux, root): made
// through /dev/uhid, so that hosts reach it through hidraw and hidapi like a
// USB device, without USB underneath.
#pragma once

#include "DeviceTransport.h"

#include <cstdint>
#include <memory>

/** A uhid device on the USB bus with vendor:product and the KVL-330's report
    descriptor; its version is the firmware number. Plugging in creates it,
    unplugging destroys it. */
std::unique_ptr<DeviceTransport> makeUhidTransport (std::uint16_t vendor, std::uint16_t product,
                                                    DeviceTransport::AnswerFunction answer,
                                                    DeviceTransport::SentFunction sent);
