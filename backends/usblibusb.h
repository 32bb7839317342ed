// The real USB device layer of qusb, over libusb-1.0.
#pragma once

#include <memory>
#include <string>

#include "usbdevice.h"

namespace backend::usb {

// Starts libusb; nullptr with a message in *error when it cannot (a machine without a USB
// bus, or without access to it).
std::unique_ptr<Bus> OpenLibusb(std::string* error);

}  // namespace backend::usb
