// QuorvelleUSBSerial: the CUPS backend for the maker's printer behind a USB-serial adapter
// cable.
#include "serialbackend.h"

int main(int argc, char** argv) {
  return backend::SerialBackendMain(backend::kQuorvelleUsbSerial, argc, argv);
}
