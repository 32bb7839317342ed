// A small plug-in for the loader tests: one method of each argument shape the runtime passes.
#include <cstring>
#include <string>

#include "runtime/plugin_interface.h"

namespace {

// Set by VuskPluginMain before anything is registered. The methods below look up runtime entries
// through it at each call, so none of them may run earlier.
VuskResolver gResolver = nullptr;

// Asks the runtime for a string of the right length without giving it a source, then fills the
// bytes in place. The length is passed explicitly, so NUL bytes inside the text survive.
VuskString MakeString(const std::string& bytes) {
  auto build = reinterpret_cast<VuskBuildStringProc>(gResolver(kVuskEntryBuildString));
  VuskString s = build(nullptr, static_cast<int32_t>(bytes.size()));
  std::memcpy(s->bytes, bytes.data(), bytes.size());
  return s;
}

// Treats a null string as empty and copies by length, not up to the first NUL.
std::string Read(VuskString s) {
  return s != nullptr ? std::string(s->bytes, s->length) : "";
}

int32_t Sum(int32_t a, int32_t b) {
  return a + b;
}

// Arguments 1 to 9 followed by 0 give 987654321. The last two share the top decimal place, so
// exchanging i and j would not change the result.
int32_t Ten(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
            int32_t i, int32_t j) {
  // Each argument in its own decimal place, so that the order shows.
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f + 1000000 * g + 10000000 * h +
         100000000 * (i + j);
}

// A count of zero or less skips the loop and yields an empty string built by the runtime, not a
// null one.
VuskString Repeat(VuskString s, int32_t n) {
  std::string out;
  for (int32_t k = 0; k < n; ++k) out += Read(s);
  return MakeString(out);
}

// Tells a null string from an empty one, a difference that Read hides.
int32_t IsNull(VuskString s) {
  return s == nullptr ? 1 : 0;
}

VuskString NullResult() {
  return nullptr;
}

// NoResult returns nothing, so this counter, read through Calls, is the evidence that it ran. It
// is not reset between tests.
int32_t gCalls = 0;
void NoResult() {
  ++gCalls;
}
int32_t Calls() {
  return gCalls;
}

// Gives every coordinate a different value so that swapped arguments show: with n = 2 the lines
// are (0,1,2,3) and (1,2,3,4).
int32_t Lines(VuskObject g, int32_t n) {
  auto draw = reinterpret_cast<VuskGraphicsDrawLineProc>(gResolver(kVuskEntryGraphicsDrawLine));
  for (int32_t k = 0; k < n; ++k) draw(g, k, k + 1, k + 2, k + 3);
  return n;
}

// The unnamed first argument is the instance the method is called on; it does not appear in the
// declaration text.
int32_t Twice(VuskObject, int32_t v) {
  return 2 * v;
}

// Every entry of the interface header, which the runtime must answer.
const char* const kEntries[] = {
    kVuskEntryRegisterPluginVersion,
    kVuskEntryRegisterMethod,
    kVuskEntryRegisterClassExtension,
    kVuskEntryRegisterControl,
    kVuskEntryBuildString,
    kVuskEntryMemoryBlockGetSize,
    kVuskEntryMemoryBlockGetPtr,
    kVuskEntryGetControlBounds,
    kVuskEntryGetEventInstance,
    kVuskEntryInvalidateControl,
    kVuskEntryControlEnabled,
    kVuskEntryGraphicsDrawLine,
    kVuskEntryTickDelay,
    kVuskEntrySetFractEnable,
    kVuskEntryPortPenNormal,
    kVuskEntryPortPenMode,
    kVuskEntryPortPenPattern,
    kVuskEntryPortPenSize,
    kVuskEntryPortForeColor,
    kVuskEntryPortRGBForeColor,
    kVuskEntryPortGetForeColor,
    kVuskEntryPortMoveTo,
    kVuskEntryPortLineTo,
    kVuskEntryPortFrameRect,
    kVuskEntryPortFrameRoundRect,
    kVuskEntryPortPaintRoundRect,
    kVuskEntryPortClipRect,
    kVuskEntryPortGetFontNumber,
    kVuskEntryPortTextFont,
    kVuskEntryPortTextSize,
    kVuskEntryPortTextFace,
    kVuskEntryPortTextWidth,
    kVuskEntryPortDrawText,
};

// Returns the number of names resolved to null, so 0 means that the whole table is answered.
int32_t UnansweredEntries() {
  int32_t missing = 0;
  for (const char* name : kEntries) missing += gResolver(name) == nullptr ? 1 : 0;
  return missing;
}

// Tries an unknown name, an empty one, one in lower case and one with a trailing blank; 0 means
// that the resolver matches names exactly.
int32_t AnsweredUnknownNames() {
  int32_t answered = 0;
  for (const char* name : {"NoSuchEntry", "", "registerpluginversion", "RegisterPluginVersion "}) {
    answered += gResolver(name) != nullptr ? 1 : 0;
  }
  return answered;
}

// Erases the signature so that differently shaped functions fit one table. The declaration text
// beside each pointer then has to describe the real signature, since the compiler can no longer
// check the call.
template <typename F>
VuskProc Proc(F* f) {
  return reinterpret_cast<VuskProc>(f);
}

// Registered from top to bottom, and the loader test expects that order and these exact texts,
// blanks and letter case included.
VuskMethodDefinition methods[] = {
    {Proc(&Sum), nullptr, "Sum(a as Integer, b as Integer) as Integer", 0},
    {Proc(&Ten), nullptr,
     "Ten(a as integer,b as integer,c as integer,d as integer,e as integer,f as integer,g as "
     "integer,h as integer,i as integer,j as integer) as Integer",
     0},
    {Proc(&Repeat), nullptr, "Repeat(s as String, n as Integer) as String", 0},
    {Proc(&IsNull), nullptr, "IsNull(s as String) as Integer", 0},
    {Proc(&NullResult), nullptr, "NullResult() as String", 0},
    {Proc(&NoResult), nullptr, "NoResult()", 0},
    {Proc(&Calls), nullptr, "Calls() as Integer", 0},
    {Proc(&Lines), nullptr, "Lines(g as Graphics, n as Integer) as Integer", 0},
    {Proc(&UnansweredEntries), nullptr, "UnansweredEntries() as Integer", 0},
    {Proc(&AnsweredUnknownNames), nullptr, "AnsweredUnknownNames() as Integer", 0},
    // Refused: the same declaration twice, and a declaration that does not parse.
    {Proc(&Calls), nullptr, "Calls() as Integer", 0},
    {Proc(&Calls), nullptr, "Broken(a Integer) as Integer", 0},
};

VuskMethodDefinition extensionMethods[] = {
    {Proc(&Twice), nullptr, "Twice(v as Integer) as Integer", 0},
};

// The final 1 matches the single entry in extensionMethods and has to follow any change to that
// array.
VuskClassExtensionDefinition extension = {VUSK_PLUGIN_VERSION, "MemoryBlock", extensionMethods, 1};

}  // namespace

// C linkage keeps the symbol name unmangled and default visibility exports it, so the loader can
// find it by name. The resolver is stored first because the methods registered below depend on it.
extern "C" __attribute__((visibility("default"))) void VuskPluginMain(VuskResolver resolver) {
  gResolver = resolver;
  reinterpret_cast<VuskRegisterPluginVersionProc>(resolver(kVuskEntryRegisterPluginVersion))(7);
  auto reg = reinterpret_cast<VuskRegisterMethodProc>(resolver(kVuskEntryRegisterMethod));
  for (const VuskMethodDefinition& m : methods) reg(&m);
  reinterpret_cast<VuskRegisterClassExtensionProc>(resolver(kVuskEntryRegisterClassExtension))(
      &extension);
}
