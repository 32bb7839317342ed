// ISBN, ISMN and ISSN as EAN-13 symbols with the prefixes 978, 979 and 977.
#include "engine_state.h"

namespace barcode::engine {

void ISBN() {
  // The method has cut the data to its first nine characters; shorter data leaves the
  // positions after it absent.
  chMainCode.insert(0, variation1 == kVariationISMN ? "979" : "978");
  len1 = 12;
  EAN();
  Vector2(3527);
  if (human == 1) Humans2();
}

void ISSN() {
  // Seven data characters at positions 3 to 9, the issue digits 00 at 10 and 11.
  chMainCode.insert(0, "977");
  chMainCode.resize(10, '\0');
  chMainCode.append("00");
  len1 = 12;
  EAN();
  Vector2(3527);
  if (human == 1) Humans2();
}

}  // namespace barcode::engine
