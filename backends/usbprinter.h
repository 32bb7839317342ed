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

// The maker's common name for a make as a printer reports it: "Zebra" for "Zebra
// Technologies", "Datamax" for "Datamax-O'Neil", "TEC" for "TOSHIBA TEC", for the makers of
// label printers that the setup utility knows; any other make trimmed of blanks.
std::string CommonMake(std::string_view make);

// The model without the maker's name in front ("GX420d" for "ZTC GX420d" of "Zebra
// Technologies"), trimmed of blanks; the model as it is when nothing would be left.
std::string ShortModel(std::string_view model, std::string_view make);

// The printer as the listing names it: make (MFG, MANUFACTURER) and model (MDL, MODEL)
// from the device ID, each falling back to its string descriptor, in their common short
// form ("Unknown" for a make or model that neither gives); the serial number of the
// string descriptor, falling back to the device ID's (SN, SERN, SERIALNUMBER). Each field
// is cut to kMaxField bytes and trimmed.
Identity IdentityOf(const PrinterInterface& printer);

// qusb://Make/Model?serial=Serial (no "?serial=" without a serial number); every byte
// but letters, digits and "-._~" is escaped, a blank as "%20".
std::string MakeUri(const Identity& identity);

struct UsbUri {
  std::string make;
  std::string model;
  std::optional<std::string> serial;
};

// Reads a qusb URI back; nullopt with a message in *error (a sentence) for anything else.
std::optional<UsbUri> ParseUri(std::string_view uri, std::string* error);

// The printer that `uri` names among `printers`, nullopt when none is there.
//
// A URI with a serial number names the printer with that serial number, in its string
// descriptor or in its device ID, whatever make and model it gives now (of several with
// the same serial number, the one whose make and model also match). A URI without one
// names the first printer whose make and model match, ignoring letter case, as any
// listing may have given them: from the device ID or from the string descriptors alone
// (a user who may not open the device, a printer without the kernel's printer driver),
// in the short form or as the printer reports them (URIs of queues made before).
std::optional<PrinterInterface> FindPrinter(const UsbUri& uri,
                                            const std::vector<PrinterInterface>& printers);

// One interface per printer: of the interfaces of one device the bidirectional one, else
// the unidirectional one, else IEEE 1284.4; interfaces for IPP over USB are left to the
// system's driverless printing.
std::vector<PrinterInterface> ChoosePrinters(const std::vector<PrinterInterface>& interfaces);

// The whole listing: the scheme line, then one line per printer.
std::string Listing(Bus& bus);
std::string SchemeOnlyListing();

}  // namespace backend::usb
