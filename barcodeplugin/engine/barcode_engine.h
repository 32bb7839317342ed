// The barcode engine of barcodeplugin: glyph text for a barcode font.
//
// The plug-in's registered methods call these functions; the engine knows nothing of
// the host runtime. Each result is the exact byte string the method hands back to the
// runtime (it may contain any byte value, NUL included).
#pragma once

#include <string>

namespace barcode {

// The twenty barcode methods, one per registered "Barcode_*" declaration.
enum class Method {
  EAN13,
  EAN8,
  ITF,
  Code39,
  Code128,
  ISBN,
  Code93,
  RoyalMail,
  Postnet,
  KIX,
  UPCa,
  DYNIXCodabar,
  ISSN,
  ISMN,
  Codabar,
  Plessey,
  ITFNoCheck,
  EAN128,
  Code128A,
  Code128B,
};

// Barcode_<method>(BarMainCode, size, height, bwrs, hu): the method frame and the
// symbology's encoder. `data` is the NUL-terminated data text (never null).
std::string Encode(Method method, const char* data, int size, int height, int bwrs, int hu);

// CreateWidthString(BarMainCode)
std::string CreateWidthString(const char* data);

// EAN128Encode(TextOut)
std::string EAN128Encode(const char* data);

}  // namespace barcode
