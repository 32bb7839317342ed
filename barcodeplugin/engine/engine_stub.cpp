// Placeholder until the symbologies are in: every method yields the empty string.
#include "barcode_engine.h"

namespace barcode {

std::string Encode(Method, const char*, int, int, int, int) { return {}; }
std::string CreateWidthString(const char*) { return {}; }
std::string EAN128Encode(const char*) { return {}; }

}  // namespace barcode
