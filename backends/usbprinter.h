// What qusb knows about a USB printer apart from the bus: its make, model and serial
// number, its device URI, and the listing.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usbdevice.h"

namespace backend::usb {

inline constexpr std::string_view kScheme = "qusb";

// Make, model and serial number are at most this many bytes, in a URI (decoded) as from a
// printer.
constexpr size_t kMaxField = 255;

struct Identity {
  std::string make;
  std::string model;
  std::string serial;  // "" when the printer has none
};

// The value of the first of `keys` (case-blind) in an IEEE 1284 device ID
// "KEY:value;KEY:value;...", trimmed of blanks; "" when none is there.
std::string DeviceIdField(std::string_view device_id, std::initializer_list<std::string_view> keys);

// Make (MFG, MANUFACTURER), model (MDL, MODEL) and serial number (SN, SERN, SERIALNUMBER)
// from the device ID, each falling back to its string descriptor; "Unknown" for a make or
// model that neither gives.
Identity IdentityOf(const PrinterInterface& printer);

// qusb://Make/Model?serial=Serial (no "?serial=" without a serial number); a blank is
// written "%20".
std::string MakeUri(const Identity& identity);

struct UsbUri {
  std::string make;
  std::string model;
  std::optional<std::string> serial;
};

// Reads a qusb URI back; nullopt with a message in *error for anything else.
std::optional<UsbUri> ParseUri(std::string_view uri, std::string* error);

// True when the printer is the one the URI names: make and model equal ignoring letter
// case, and the serial number equal when the URI has one.
bool Matches(const UsbUri& uri, const Identity& identity);

// One interface per printer: of the interfaces of one device the bidirectional one, else
// the unidirectional one, else IEEE 1284.4; interfaces for IPP over USB are left to the
// system's driverless printing.
std::vector<PrinterInterface> ChoosePrinters(const std::vector<PrinterInterface>& interfaces);

// The whole listing: the scheme line, then one line per printer.
std::string Listing(Bus& bus);
std::string SchemeOnlyListing();

}  // namespace backend::usb
