// qusb: the CUPS backend for USB label printers.
#include <string>

#include "status.h"
#include "usbjob.h"
#include "usblibusb.h"
#include "usbprinter.h"

int main(int argc, char** argv) {
  using namespace backend;
  std::string error;
  auto bus = usb::OpenLibusb(&error);
  if (argc == 1) {
    // A machine without a USB bus still lists the scheme, and the listing succeeds.
    if (!bus) {
      Status().Debug("No USB bus to list: " + error);
      return WriteStdout(usb::SchemeOnlyListing()) ? kBackendOk : kBackendFailed;
    }
    return WriteStdout(usb::Listing(*bus)) ? kBackendOk : kBackendFailed;
  }
  return usb::QusbJob(argc, argv, bus.get(), error);
}
