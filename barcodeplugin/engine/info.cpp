// Check-digit and length helpers shared by the encoders.
#include "engine_state.h"

namespace barcode::engine {

// Appends the GS1 mod-10 check digit of the first len1 characters at position len1.
// Characters are not checked to be digits; a position past the end of the data (a NUL)
// is absent and adds nothing.
void calcheck() {
  int sum = 0;
  int weight = 3;
  for (int i = len1 - 1; i >= 0; --i) {
    const unsigned char c = At(i);
    if (c != 0) sum += weight * (c - 0x30);
    weight = weight == 3 ? 1 : 3;
  }
  const int r = sum % 10;
  Put(len1, static_cast<unsigned char>('0' + (r > 0 ? 10 - r : 0)));
  ++len1;
}

namespace {
void ShiftInZero() {
  chMainCode.insert(chMainCode.begin(), '0');
  ++len1;
}
}  // namespace

// Makes an even length odd with a leading "0".
void Len() {
  if (len1 % 2 == 0) ShiftInZero();
}

// Makes an odd length even with a leading "0".
void LenEven() {
  if (len1 % 2 != 0) ShiftInZero();
}

}  // namespace barcode::engine
