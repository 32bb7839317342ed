// qserial: the CUPS backend for label printers on the system's serial ports.
#include "serialbackend.h"

int main(int argc, char** argv) {
  return backend::SerialBackendMain(backend::kQserial, argc, argv);
}
