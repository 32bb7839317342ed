// Controls of plug-ins: the runtime creates instances of a registered control class in a
// graphics port, keeps their properties in the class's instance record, attaches the
// program's event handlers and delivers redraws, clicks and mouse movement to the class's
// callbacks.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/graphics_port.h"
#include "runtime/plugin_host.h"
#include "runtime/runtime_object.h"

namespace runtime {

struct ControlClass;
class Control;

struct ControlDeleter {
  void operator()(Control* control) const;
};
using ControlPtr = std::unique_ptr<Control, ControlDeleter>;

class Control final : public RuntimeObject {
 public:
  // A new instance of the registered control class `class_name` in `port`, or null when no
  // such class is registered. Its record starts zeroed; the class's constructor runs.
  static ControlPtr Create(std::string_view class_name, GraphicsPort* port, const Rect& bounds);

  const std::string& class_name() const;
  GraphicsPort* port() const { return port_; }
  Rect bounds() const { return bounds_; }
  void set_bounds(const Rect& r) { bounds_ = r; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }
  // The instance record of the class.
  void* record();

  // Properties by name, through the class's property table. Integer and Color take an
  // int32_t value, String a RuntimeString.
  bool SetProperty(std::string_view name, const Value& value);
  std::optional<Value> Property(std::string_view name) const;

  // Attaches a program's handler to an event, by the event's name ("Action"); the handler is
  // called with the control first, then the event's arguments. Null detaches it.
  bool SetEventHandler(std::string_view event_name, VuskProc handler);
  VuskProc EventHandler(std::string_view event_name) const;
  // The handler attached to one of the class's event definitions, or null.
  VuskProc HandlerFor(const VuskEventDefinition* event) const;

  // A method of the control class by its name, called with the control as its receiver.
  std::optional<Value> CallMethod(std::string_view name, std::span<const Value> args,
                                  std::string* error = nullptr);

  // Marks the control for a redraw, as the invalidate entry does.
  void Invalidate() { needs_redraw_ = true; }
  bool needs_redraw() const { return needs_redraw_; }
  // Erases the bounds with the port's back colour and runs the redraw callback, with the port
  // current and its pen, colours and clip restored afterwards.
  void Redraw();
  // Redraws when invalidated.
  void Update();

  // Events from the window. MouseDown answers the callback's answer (false without one).
  bool MouseDown(int32_t x, int32_t y, int32_t modifiers = 0);
  void MouseDrag(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  void MouseEnter();
  void MouseExit();
  void GainedFocus();
  void LostFocus();

 private:
  friend struct ControlDeleter;
  Control(const ControlClass* cls, GraphicsPort* port, const Rect& bounds);
  ~Control() override;
  template <typename F>
  void RunInPort(F&& f);

  const ControlClass* class_;
  GraphicsPort* port_;
  Rect bounds_;
  bool enabled_ = true;
  bool needs_redraw_ = false;
  std::vector<VuskProc> handlers_;  // one per event of the class
};

// The names of the registered control classes, in registration order.
std::vector<std::string> RegisteredControlClasses();

}  // namespace runtime
