// qusb: the CUPS backend for USB label printers.
#include <string>

#include "status.h"
#include "usblibusb.h"
#include "usbprinter.h"

int main(int argc, char**) {
  using namespace backend;
  if (argc == 1) {
    // A machine without a USB bus still lists the scheme, and the listing succeeds.
    std::string error;
    auto bus = usb::OpenLibusb(&error);
    if (!bus) {
      Status().Debug(error);
      return WriteStdout(usb::SchemeOnlyListing()) ? kBackendOk : kBackendFailed;
    }
    return WriteStdout(usb::Listing(*bus)) ? kBackendOk : kBackendFailed;
  }
  Status().Error("Usage: qusb job-id user title copies options [file]");
  return kBackendFailed;
}
