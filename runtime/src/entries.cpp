// The runtime entries that plug-ins ask of the resolver.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "registry.h"
#include "runtime/controls.h"
#include "runtime/graphics.h"
#include "runtime/graphics_port.h"
#include "runtime/memory_block.h"
#include "runtime/tick_delay.h"

namespace runtime {
namespace {

// Turns a plug-in's handle into a typed pointer, or null when the handle gives no object or one of
// another kind. The kind comparison must come before the static_cast, which checks nothing itself:
// a Graphics handle passed where a Control is expected has to end here as null. T and kind must
// name the same class at each call.
template <typename T>
T* As(VuskObject handle, RuntimeObject::Kind kind) {
  RuntimeObject* object = RuntimeObject::FromHandle(handle);
  if (object == nullptr || object->kind() != kind) return nullptr;
  return static_cast<T*>(object);
}

Rect ToRect(const VuskRect* r) {
  return {r->left, r->top, r->right, r->bottom};
}

// Packs 16-bit channels into 0xRRGGBB by keeping the high byte of each. Red 0xFFFF, green 0x8000
// and blue 0x00FF give 0xFF8000, since the low byte is dropped.
Rgb FromRGBColor(const VuskRGBColor* c) {
  return (static_cast<Rgb>(c->red >> 8) << 16) | (static_cast<Rgb>(c->green >> 8) << 8) |
         static_cast<Rgb>(c->blue >> 8);
}

// Keeps a single value for the whole registry, so a later announcement replaces an earlier one.
// AnnouncedPluginVersion reads it back.
void RegisterPluginVersion(int32_t version) {
  GetRegistry().version = version;
}

// Returns 0 when the method is added and 1 when it is refused: a missing function or declaration,
// text that does not parse, or text already registered. The parsed form is stored beside the text,
// so lookups by name need no second parse.
int32_t RegisterMethod(const VuskMethodDefinition* def) {
  if (def == nullptr || def->function == nullptr || def->declaration == nullptr) return 1;
  auto decl = Declaration::Parse(def->declaration);
  if (!decl) return 1;
  Registry& registry = GetRegistry();
  for (const RegisteredMethod& m : registry.methods) {
    // Duplicates are judged by the whole declaration text, so two methods may share a name as long
    // as their declarations differ.
    if (m.text == def->declaration) return 1;
  }
  registry.methods.push_back({def->function, def->declaration, *decl});
  return 0;
}

// Adds methods to a class under its name, with 0 for success and 1 for refusal. A second extension
// of the same class appends to the first one's list, and FindClassMethod takes the first match, so
// earlier methods win over later ones of the same name.
int32_t RegisterClassExtension(const VuskClassExtensionDefinition* def) {
  if (def == nullptr || def->className == nullptr) return 1;
  // Everything is collected here first and reaches the registry only after the whole array has
  // passed. If the third of five definitions is bad, none of the five is registered.
  std::vector<RegisteredMethod> methods;
  for (uint32_t i = 0; i < def->methodCount; ++i) {
    const VuskMethodDefinition& m = def->methods[i];
    // A null declaration is parsed as empty text, which Parse rejects for having no name, so the
    // push below never sees a null declaration.
    auto decl = Declaration::Parse(m.declaration != nullptr ? m.declaration : "");
    if (!decl || m.function == nullptr) return 1;
    methods.push_back({m.function, m.declaration, *decl});
  }
  auto& list = GetRegistry().class_methods[def->className];
  list.insert(list.end(), methods.begin(), methods.end());
  return 0;
}

int32_t RegisterControl(VuskControlDefinition* def) {
  return RegisterControlClass(def);
}

// The call carries only bytes and a length, so the new record is marked as having an unknown
// encoding.
VuskString BuildString(const char* bytes, int32_t length) {
  return NewStringRecord(bytes, length, kVuskEncodingUnknown);
}

int32_t MemoryBlockGetSize(VuskObject block) {
  auto* b = As<MemoryBlock>(block, RuntimeObject::Kind::MemoryBlock);
  return b != nullptr ? b->size() : 0;
}

// Hands out the block's own storage, not a copy, so the pointer is good only while the block
// lives. A handle of another kind gives null, matching the size of 0 from MemoryBlockGetSize.
void* MemoryBlockGetPtr(VuskObject block) {
  auto* b = As<MemoryBlock>(block, RuntimeObject::Kind::MemoryBlock);
  return b != nullptr ? b->data() : nullptr;
}

void GetControlBounds(VuskObject control, VuskRect* bounds) {
  auto* c = As<Control>(control, RuntimeObject::Kind::Control);
  if (bounds == nullptr) return;
  // A handle that is not a control still fills the caller's rectangle, with zeros, so the caller
  // never reads stale values.
  const Rect r = c != nullptr ? c->bounds() : Rect{};
  *bounds = {r.left, r.top, r.right, r.bottom};
}

// Null means either that the handle is not a control or that HandlerFor gave none, so a plug-in
// has to test the result before calling it.
VuskProc GetEventInstance(VuskObject control, const VuskEventDefinition* event) {
  auto* c = As<Control>(control, RuntimeObject::Kind::Control);
  return c != nullptr ? c->HandlerFor(event) : nullptr;
}

void InvalidateControl(VuskObject control) {
  if (auto* c = As<Control>(control, RuntimeObject::Kind::Control)) c->Invalidate();
}

bool ControlEnabled(VuskObject control) {
  auto* c = As<Control>(control, RuntimeObject::Kind::Control);
  return c != nullptr && c->enabled();
}

void GraphicsDrawLine(VuskObject graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (auto* g = As<Graphics>(graphics, RuntimeObject::Kind::Graphics)) g->DrawLine(x1, y1, x2, y2);
}

uint32_t Delay(uint32_t ticks) {
  return TickDelay(ticks);
}

// Any nonzero byte switches the setting on. It is global to all ports and reaches the renderer
// through the style that each text call builds.
void SetFractEnable(uint8_t on) {
  SetFractionalWidths(on != 0);
}

// The drawing entries act on the current port and do nothing without one.
void PortPenNormal() {
  if (GraphicsPort* p = CurrentPort()) p->PenNormal();
}
void PortPenMode(int32_t mode) {
  if (GraphicsPort* p = CurrentPort()) {
    // Every mode value other than kVuskPenXor selects Copy, including unknown ones.
    p->SetPenMode(mode == kVuskPenXor ? PenMode::Xor : PenMode::Copy);
  }
}
void PortPenPattern(const VuskPattern* pattern) {
  GraphicsPort* p = CurrentPort();
  if (p == nullptr || pattern == nullptr) return;
  Pattern pat;
  // The byte count comes from the destination, so the plug-in's rows must hold at least as many
  // bytes as a Pattern.
  std::memcpy(pat.data(), pattern->rows, pat.size());
  p->SetPenPattern(pat);
}
void PortPenSize(int32_t w, int32_t h) {
  if (GraphicsPort* p = CurrentPort()) p->SetPenSize(w, h);
}
// Maps the named colour constants to 0xRRGGBB values. An unknown constant leaves the current
// colour as it was.
void PortForeColor(int32_t constant) {
  GraphicsPort* p = CurrentPort();
  if (p == nullptr) return;
  switch (constant) {
    case kVuskBlackColor:
      p->SetForeColor(0x000000);
      break;
    case kVuskWhiteColor:
      p->SetForeColor(0xFFFFFF);
      break;
    case kVuskRedColor:
      p->SetForeColor(0xFF0000);
      break;
    case kVuskGreenColor:
      p->SetForeColor(0x00FF00);
      break;
    case kVuskBlueColor:
      p->SetForeColor(0x0000FF);
      break;
    case kVuskCyanColor:
      p->SetForeColor(0x00FFFF);
      break;
    case kVuskMagentaColor:
      p->SetForeColor(0xFF00FF);
      break;
    case kVuskYellowColor:
      p->SetForeColor(0xFFFF00);
      break;
    default:
      break;
  }
}
void PortRGBForeColor(const VuskRGBColor* color) {
  GraphicsPort* p = CurrentPort();
  if (p != nullptr && color != nullptr) p->SetForeColor(FromRGBColor(color));
}
// Widens each 8-bit channel by 257, which repeats the byte in both halves: 0x80 becomes 0x8080 and
// 0xFF becomes 0xFFFF. FromRGBColor takes the high byte, so a colour read here and set again comes
// back unchanged. Without a port the answer is black.
void PortGetForeColor(VuskRGBColor* color) {
  if (color == nullptr) return;
  GraphicsPort* p = CurrentPort();
  const Rgb c = p != nullptr ? p->fore_color() : kBlack;
  *color = {static_cast<uint16_t>(((c >> 16) & 0xFF) * 257),
            static_cast<uint16_t>(((c >> 8) & 0xFF) * 257),
            static_cast<uint16_t>((c & 0xFF) * 257)};
}
void PortMoveTo(int32_t x, int32_t y) {
  if (GraphicsPort* p = CurrentPort()) p->MoveTo(x, y);
}
void PortLineTo(int32_t x, int32_t y) {
  if (GraphicsPort* p = CurrentPort()) p->LineTo(x, y);
}
void PortFrameRect(const VuskRect* r) {
  GraphicsPort* p = CurrentPort();
  if (p != nullptr && r != nullptr) p->FrameRect(ToRect(r));
}
// ow and oh are the full width and height of the corner ovals, not radii: 8 by 8 rounds each
// corner with a radius of 4.
void PortFrameRoundRect(const VuskRect* r, int32_t ow, int32_t oh) {
  GraphicsPort* p = CurrentPort();
  if (p != nullptr && r != nullptr) p->FrameRoundRect(ToRect(r), ow, oh);
}
void PortPaintRoundRect(const VuskRect* r, int32_t ow, int32_t oh) {
  GraphicsPort* p = CurrentPort();
  if (p != nullptr && r != nullptr) p->PaintRoundRect(ToRect(r), ow, oh);
}
void PortClipRect(const VuskRect* r) {
  GraphicsPort* p = CurrentPort();
  if (p != nullptr && r != nullptr) p->ClipRect(ToRect(r));
}
// Needs no current port, since font numbers are shared by all ports. A null name is looked up as
// the empty name, which gets a number like any other.
int32_t PortGetFontNumber(const char* name) {
  return FontNumber(name != nullptr ? name : "");
}
void PortTextFont(int32_t font) {
  if (GraphicsPort* p = CurrentPort()) p->TextFont(font);
}
void PortTextSize(int32_t size) {
  if (GraphicsPort* p = CurrentPort()) p->TextSize(size);
}
void PortTextFace(int32_t face) {
  if (GraphicsPort* p = CurrentPort()) p->TextFace(face);
}
// Views count bytes starting at offset first, without copying: "barcode" with 3 and 4 gives
// "code". A null text, a negative offset or a count of zero or less gives an empty view. The
// text's real length is not known here, so the caller must keep first + count inside its buffer.
std::string_view TextRange(const char* text, int32_t first, int32_t count) {
  if (text == nullptr || first < 0 || count <= 0) return {};
  return {text + first, static_cast<size_t>(count)};
}
int32_t PortTextWidth(const char* text, int32_t first, int32_t count) {
  GraphicsPort* p = CurrentPort();
  return p != nullptr ? p->TextWidth(TextRange(text, first, count)) : 0;
}
void PortDrawText(const char* text, int32_t first, int32_t count) {
  if (GraphicsPort* p = CurrentPort()) p->DrawText(TextRange(text, first, count));
}

// Erases the function's type so that all entries fit one table. The plug-in must cast the address
// back to the exact signature, so changing an entry's parameters or return type means changing the
// plug-in's side as well.
template <typename F>
void* Address(F* f) {
  return reinterpret_cast<void*>(f);
}

// Built once, on the first lookup, and constant afterwards. The keys are views, so the name
// constants must outlive the table; being string views, they compare by characters and not by
// address. A new entry can be found by plug-ins only once it is listed here.
const std::unordered_map<std::string_view, void*>& Entries() {
  static const std::unordered_map<std::string_view, void*> entries = {
      {kVuskEntryRegisterPluginVersion, Address(&RegisterPluginVersion)},
      {kVuskEntryRegisterMethod, Address(&RegisterMethod)},
      {kVuskEntryRegisterClassExtension, Address(&RegisterClassExtension)},
      {kVuskEntryRegisterControl, Address(&RegisterControl)},
      {kVuskEntryBuildString, Address(&BuildString)},
      {kVuskEntryMemoryBlockGetSize, Address(&MemoryBlockGetSize)},
      {kVuskEntryMemoryBlockGetPtr, Address(&MemoryBlockGetPtr)},
      {kVuskEntryGetControlBounds, Address(&GetControlBounds)},
      {kVuskEntryGetEventInstance, Address(&GetEventInstance)},
      {kVuskEntryInvalidateControl, Address(&InvalidateControl)},
      {kVuskEntryControlEnabled, Address(&ControlEnabled)},
      {kVuskEntryGraphicsDrawLine, Address(&GraphicsDrawLine)},
      {kVuskEntryTickDelay, Address(&Delay)},
      {kVuskEntrySetFractEnable, Address(&SetFractEnable)},
      {kVuskEntryPortPenNormal, Address(&PortPenNormal)},
      {kVuskEntryPortPenMode, Address(&PortPenMode)},
      {kVuskEntryPortPenPattern, Address(&PortPenPattern)},
      {kVuskEntryPortPenSize, Address(&PortPenSize)},
      {kVuskEntryPortForeColor, Address(&PortForeColor)},
      {kVuskEntryPortRGBForeColor, Address(&PortRGBForeColor)},
      {kVuskEntryPortGetForeColor, Address(&PortGetForeColor)},
      {kVuskEntryPortMoveTo, Address(&PortMoveTo)},
      {kVuskEntryPortLineTo, Address(&PortLineTo)},
      {kVuskEntryPortFrameRect, Address(&PortFrameRect)},
      {kVuskEntryPortFrameRoundRect, Address(&PortFrameRoundRect)},
      {kVuskEntryPortPaintRoundRect, Address(&PortPaintRoundRect)},
      {kVuskEntryPortClipRect, Address(&PortClipRect)},
      {kVuskEntryPortGetFontNumber, Address(&PortGetFontNumber)},
      {kVuskEntryPortTextFont, Address(&PortTextFont)},
      {kVuskEntryPortTextSize, Address(&PortTextSize)},
      {kVuskEntryPortTextFace, Address(&PortTextFace)},
      {kVuskEntryPortTextWidth, Address(&PortTextWidth)},
      {kVuskEntryPortDrawText, Address(&PortDrawText)},
  };
  return entries;
}

}  // namespace

// This is the function that LoadPlugin hands to a plug-in's main procedure. Names must match
// exactly, including case, and an unknown or null name gives null, which lets a plug-in probe for
// an entry before using it.
void* Resolve(const char* name) {
  if (name == nullptr) return nullptr;
  const auto& entries = Entries();
  auto it = entries.find(name);
  return it != entries.end() ? it->second : nullptr;
}

}  // namespace runtime
