// The virtual device as a real USB device (Linux): it serves the device side
// of a USB HID gadget made in configfs (scripts/usb-gadget), so that hosts
// reach it through the kernel's USB and HID stacks (/dev/hidraw*, hidapi,
// Wine's winebus) instead of the device library's own socket.
#pragma once

#include "DeviceTransport.h"

#include <memory>
#include <string>

/** gadgetFolder: the gadget's configfs folder (/sys/kernel/config/usb_gadget/NAME),
    holding one hid function. Plugging in writes the firmware number to
    bcdDevice and binds the gadget to the USB device controller udc (the first
    one the kernel lists when empty); unplugging unbinds it, which hosts see
    as the device being pulled out. */
std::unique_ptr<DeviceTransport> makeGadgetTransport (std::string gadgetFolder, std::string udc,
                                                      DeviceTransport::AnswerFunction answer,
                                                      DeviceTransport::SentFunction sent);
