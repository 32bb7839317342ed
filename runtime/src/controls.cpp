/*
 * Creates instances of control classes that plug-ins register, stores their properties in a raw
 * record behind the C++ object, and forwards drawing, mouse and focus events to the plug-in's
 * callbacks. RegisterControlClass() must have accepted a definition before Control::Create() can
 * find the class by name. Each instance keeps a pointer to its class and reads offsets, events and
 * callbacks through it, so the class must outlive the instance. Property access relies on the
 * offsets checked at registration, and the event callbacks run with the control's port as the
 * current one.
 */
#include "runtime/controls.h"

#include <cstring>
#include <new>

#include "registry.h"

namespace runtime {
namespace {

constexpr size_t kRecordAlignment = 16;

// Class names must match in case, unlike the names of properties, events and methods.
const ControlClass* FindClass(std::string_view name) {
  for (const auto& cls : GetRegistry().controls) {
    if (cls->name == name) return cls.get();
  }
  return nullptr;
}

const ControlProperty* FindProperty(const ControlClass* cls, std::string_view name) {
  for (const ControlProperty& p : cls->properties) {
    if (EqualsIgnoringCase(p.name, name)) return &p;
  }
  return nullptr;
}

// Any type other than String and Boolean is stored as a 32-bit integer.
size_t FieldSize(const std::string& type) {
  if (EqualsIgnoringCase(type, "String")) return sizeof(VuskString);
  if (EqualsIgnoringCase(type, "Boolean")) return sizeof(bool);
  return sizeof(int32_t);
}

}  // namespace

// Rounds the object's size up to the alignment, so that the record behind it is aligned too: a
// size of 100 gives 112, and 96 stays 96.
uint32_t ControlRecordOffset() {
  return static_cast<uint32_t>((sizeof(Control) + kRecordAlignment - 1) / kRecordAlignment *
                               kRecordAlignment);
}

void ControlDeleter::operator()(Control* control) const {
  if (control == nullptr) return;
  // The object was built by placement new in aligned memory, so its destructor is called by hand
  // and the memory is freed with the same alignment.
  control->~Control();
  ::operator delete(static_cast<void*>(control), std::align_val_t(kRecordAlignment));
}

ControlPtr Control::Create(std::string_view class_name, GraphicsPort* port, const Rect& bounds) {
  const ControlClass* cls = FindClass(class_name);
  if (cls == nullptr) return nullptr;
  // Object and record share one block, which lets the record be found from the handle by adding an
  // offset.
  const size_t total = ControlRecordOffset() + cls->data_size;
  void* memory = ::operator new(total, std::align_val_t(kRecordAlignment));
  // Must come before the object is constructed, or it would wipe it. It makes String properties
  // start as null strings and the others as 0 or false.
  std::memset(memory, 0, total);
  ControlPtr control(new (memory) Control(cls, port, bounds));
  // Called last, when the plug-in can already use the handle and the record.
  if (cls->behaviour.constructor != nullptr) cls->behaviour.constructor(control->handle());
  return control;
}

Control::Control(const ControlClass* cls, GraphicsPort* port, const Rect& bounds)
    : RuntimeObject(Kind::Control), class_(cls), port_(port), bounds_(bounds) {
  // One handler per event, at the same index as in the class's `events` and `event_names`; null
  // means none is set.
  handlers_.resize(cls->events.size());
}

Control::~Control() {
  // Runs first, while the record's strings are still alive for the plug-in to use.
  if (class_->behaviour.destructor != nullptr) class_->behaviour.destructor(handle());
  // The record holds one reference of each String property.
  for (const ControlProperty& p : class_->properties) {
    if (EqualsIgnoringCase(p.type, "String")) {
      VuskString s;
      std::memcpy(&s, static_cast<char*>(record()) + p.offset, sizeof s);
      ReleaseString(s);
    }
  }
}

const std::string& Control::class_name() const {
  return class_->name;
}

void* Control::record() {
  return reinterpret_cast<char*>(handle()) + class_->data_offset;
}

// Returns false, with the field unchanged, for an unknown name or a value of the wrong kind.
bool Control::SetProperty(std::string_view name, const Value& value) {
  const ControlProperty* p = FindProperty(class_, name);
  if (p == nullptr) return false;
  char* field = static_cast<char*>(record()) + p->offset;
  if (EqualsIgnoringCase(p->type, "String")) {
    const RuntimeString* s = std::get_if<RuntimeString>(&value);
    if (s == nullptr) return false;
    VuskString old;
    std::memcpy(&old, field, sizeof old);
    VuskString now = s->get();
    // The new string is retained before the old one is released: when both are the same record
    // with a single reference, the other order would free it while in use.
    RetainString(now);
    std::memcpy(field, &now, sizeof now);
    ReleaseString(old);
    return true;
  }
  const int32_t* i = std::get_if<int32_t>(&value);
  if (i == nullptr) return false;
  if (EqualsIgnoringCase(p->type, "Boolean")) {
    // Any nonzero number is stored as true, so a 5 reads back as 1.
    const bool b = *i != 0;
    std::memcpy(field, &b, sizeof b);
  } else {
    std::memcpy(field, i, sizeof *i);
  }
  return true;
}

std::optional<Value> Control::Property(std::string_view name) const {
  const ControlProperty* p = FindProperty(class_, name);
  if (p == nullptr) return std::nullopt;
  const char* field = static_cast<const char*>(const_cast<Control*>(this)->record()) + p->offset;
  if (EqualsIgnoringCase(p->type, "String")) {
    VuskString s;
    std::memcpy(&s, field, sizeof s);
    // The result gets its own reference and so stays valid when the property is changed later.
    return Value{RuntimeString::Retain(s)};
  }
  if (EqualsIgnoringCase(p->type, "Boolean")) {
    bool b;
    std::memcpy(&b, field, sizeof b);
    return Value{int32_t{b}};
  }
  int32_t i;
  std::memcpy(&i, field, sizeof i);
  return Value{i};
}

bool Control::SetEventHandler(std::string_view event_name, VuskProc handler) {
  for (size_t i = 0; i < class_->event_names.size(); ++i) {
    if (EqualsIgnoringCase(class_->event_names[i], event_name)) {
      // Replaces an earlier handler; passing null removes it.
      handlers_[i] = handler;
      return true;
    }
  }
  return false;
}

VuskProc Control::EventHandler(std::string_view event_name) const {
  for (size_t i = 0; i < class_->event_names.size(); ++i) {
    if (EqualsIgnoringCase(class_->event_names[i], event_name)) return handlers_[i];
  }
  return nullptr;
}

VuskProc Control::HandlerFor(const VuskEventDefinition* event) const {
  for (size_t i = 0; i < class_->events.size(); ++i) {
    // Compares addresses, so `event` must point into the definition's own array; a copy with the
    // same text is not found.
    if (class_->events[i] == event) return handlers_[i];
  }
  return nullptr;
}

std::optional<Value> Control::CallMethod(std::string_view name, std::span<const Value> args,
                                         std::string* error) {
  for (const RegisteredMethod& m : class_->methods) {
    // The first method with this name is taken whatever its parameters are; a wrong argument count
    // then fails in CallDeclared().
    if (EqualsIgnoringCase(m.declaration.name, name)) {
      std::vector<Value> all;
      // The instance goes in front as the receiver, so two arguments become three.
      all.emplace_back(static_cast<RuntimeObject*>(this));
      all.insert(all.end(), args.begin(), args.end());
      return CallDeclared(m.function, m.declaration, true, all, error);
    }
  }
  if (error != nullptr) *error = class_->name + " has no method " + std::string(name);
  return std::nullopt;
}

// Makes the control's port current while `f` runs and puts the port's drawing state back
// afterwards, so that a callback's changes to it don't reach later drawing. A control without a
// port still gets its callbacks.
template <typename F>
void Control::RunInPort(F&& f) {
  CurrentPortScope scope(port_);
  GraphicsPort::State saved;
  if (port_ != nullptr) saved = port_->state();
  f();
  if (port_ != nullptr) port_->set_state(saved);
}

void Control::Redraw() {
  // Cleared before drawing, so that a flag set again by the callback is kept for the next
  // Update().
  needs_redraw_ = false;
  RunInPort([&] {
    // The area is erased even when the class has no redraw callback.
    if (port_ != nullptr) port_->EraseRect(bounds_);
    if (class_->behaviour.redraw != nullptr) class_->behaviour.redraw(handle());
  });
}

void Control::Update() {
  if (needs_redraw_) Redraw();
}

bool Control::MouseDown(int32_t x, int32_t y, int32_t modifiers) {
  // Stays false when the class has no callback for it.
  bool answer = false;
  if (class_->behaviour.mouseDown != nullptr) {
    RunInPort([&] { answer = class_->behaviour.mouseDown(handle(), x, y, modifiers); });
  }
  return answer;
}

void Control::MouseDrag(int32_t x, int32_t y) {
  if (class_->behaviour.mouseDrag != nullptr) {
    RunInPort([&] { class_->behaviour.mouseDrag(handle(), x, y); });
  }
}

void Control::MouseUp(int32_t x, int32_t y) {
  if (class_->behaviour.mouseUp != nullptr) {
    RunInPort([&] { class_->behaviour.mouseUp(handle(), x, y); });
  }
}

void Control::MouseEnter() {
  if (class_->behaviour.mouseEnter != nullptr) {
    RunInPort([&] { class_->behaviour.mouseEnter(handle()); });
  }
}

void Control::MouseExit() {
  if (class_->behaviour.mouseExit != nullptr) {
    RunInPort([&] { class_->behaviour.mouseExit(handle()); });
  }
}

void Control::GainedFocus() {
  if (class_->behaviour.gainedFocus != nullptr) {
    RunInPort([&] { class_->behaviour.gainedFocus(handle()); });
  }
}

void Control::LostFocus() {
  if (class_->behaviour.lostFocus != nullptr) {
    RunInPort([&] { class_->behaviour.lostFocus(handle()); });
  }
}

std::vector<std::string> RegisteredControlClasses() {
  std::vector<std::string> names;
  for (const auto& cls : GetRegistry().controls) names.push_back(cls->name);
  return names;
}

// Registration of a control class: copies what the runtime needs of the definition and
// tells the plug-in where the instance record lies.
int32_t RegisterControlClass(VuskControlDefinition* def) {
  // Returns 0 on success and 1 on refusal. The registry and `def` are changed only at the end, so
  // a refused definition leaves both as they were.
  if (def == nullptr || def->name == nullptr) return 1;
  if (FindClass(def->name) != nullptr) return 1;
  auto cls = std::make_unique<ControlClass>();
  cls->name = def->name;
  // The definition is kept by pointer, as are its events below, so the plug-in must keep it in
  // place while the class is in use.
  cls->definition = def;
  cls->data_size = def->dataSize;
  cls->data_offset = ControlRecordOffset();
  for (uint32_t i = 0; i < def->propertyCount; ++i) {
    const VuskPropertyDefinition& p = def->properties[i];
    if (p.name == nullptr || p.type == nullptr) return 1;
    // Only properties kept in the record; accessor functions are not offered.
    if (p.getter != nullptr || p.setter != nullptr) return 1;
    // The whole field must fit in the record: with a dataSize of 16, an Integer at 12 ends at 16
    // and passes, while one at 13 is refused.
    if (static_cast<size_t>(p.param) + FieldSize(p.type) > def->dataSize) return 1;
    cls->properties.push_back({p.name, p.type, p.param});
  }
  for (uint32_t i = 0; i < def->methodCount; ++i) {
    const VuskMethodDefinition& m = def->methods[i];
    auto decl = Declaration::Parse(m.declaration != nullptr ? m.declaration : "");
    if (!decl || m.function == nullptr) return 1;
    cls->methods.push_back({m.function, m.declaration, *decl});
  }
  for (uint32_t i = 0; i < def->eventCount; ++i) {
    cls->events.push_back(&def->events[i]);
    // Pushed together with the event's pointer, which keeps both lists and each instance's
    // handlers on the same index.
    cls->event_names.push_back(EventName(def->events[i].declaration));
  }
  if (def->behaviour != nullptr) cls->behaviour = *def->behaviour;
  def->dataOffset = cls->data_offset;
  GetRegistry().controls.push_back(std::move(cls));
  return 0;
}

}  // namespace runtime
