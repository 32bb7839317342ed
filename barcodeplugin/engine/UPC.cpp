// UPC-A: an EAN-13 symbol whose first digit is 0.
#include "engine_state.h"

namespace barcode::engine {

void UPCA() {
  chMainCode.insert(chMainCode.begin(), '0');
  ++len1;
  EAN();
  Vector2(3527);
  if (human == 1) Humans22();
}

}  // namespace barcode::engine
