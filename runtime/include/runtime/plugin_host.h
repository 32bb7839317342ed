// The host side of the plug-in interface: loading plug-in libraries, and calling the methods
// they register, bound by their exact declaration text.
//
// Usage (the setup utility binding the tick delay of barcodeplugin):
//
//   std::string error;
//   if (!runtime::LoadPlugin(runtime::DefaultPluginPath(), &error)) {
//     // error: "cannot load plug-in library <path>: <reason>" or
//     //        "plug-in library <path> has no entry point VuskPluginMain"
//   }
//   std::optional<runtime::Method> delay =
//       runtime::BindMethod("Delay_It(tim as integer) as Integer", &error);
//   if (!delay) { /* error: "no method registered as \"Delay_It(...) as Integer\"" */ }
//   delay->CallInteger({120});  // waits 120 ticks of 1/60 s, answers 0
//
// Everything here runs on one thread: the plug-ins keep process-wide state, so calls must not
// overlap. A library stays loaded, and what it registered stays registered, for the rest of
// the process.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/plugin_interface.h"
#include "runtime/runtime_object.h"
#include "runtime/runtime_string.h"

namespace runtime {

// Where the setup utility loads barcodeplugin from.
std::string DefaultPluginPath();

// Loads the plug-in library at `path` with dlopen and calls its VuskPluginMain with the
// runtime's resolver. Loading the same library again does nothing and succeeds. On failure
// answers false and sets *error (when given) to a message that names the path.
bool LoadPlugin(const std::string& path, std::string* error);

// The interface version that the last plug-in announced (0 before any).
int32_t AnnouncedPluginVersion();

// ---- Declarations ---------------------------------------------------------------------------

enum class Type { None, Integer, String, Graphics, Boolean, Color, Object };

struct Parameter {
  std::string name;
  Type type = Type::None;
};

// "Name(a as Integer, b as String) as String": the name (blanks around it dropped), the
// parameters and the result type (None without "as ..."). Type names ignore letter case.
struct Declaration {
  std::string name;
  std::vector<Parameter> params;
  Type result = Type::None;

  static std::optional<Declaration> Parse(std::string_view text);
};

// An argument or a result: an Integer (also Boolean and Color), a String, or an object
// (Graphics, a memory block, a control). std::monostate stands for no result.
using Value = std::variant<std::monostate, int32_t, RuntimeString, RuntimeObject*>;

// ---- Methods --------------------------------------------------------------------------------

// A registered method, callable from the host.
class Method {
 public:
  Method(VuskProc function, std::string text, Declaration declaration, bool has_receiver)
      : function_(function),
        text_(std::move(text)),
        declaration_(std::move(declaration)),
        has_receiver_(has_receiver) {}

  const std::string& text() const { return text_; }
  const Declaration& declaration() const { return declaration_; }
  // A method of a class extension or a control takes its instance before the declared
  // arguments.
  bool has_receiver() const { return has_receiver_; }

  // Calls the method with these arguments, each of the type that the declaration asks for
  // (the instance first when it has a receiver). On a mismatch answers nullopt and sets
  // *error. A String result is taken over by the runtime; a null one is a null RuntimeString.
  std::optional<Value> Call(std::span<const Value> args, std::string* error = nullptr) const;

  // For a method whose arguments are all Integer and whose result is Integer (or none, which
  // answers 0). Throws std::invalid_argument when the declaration does not fit the arguments.
  int32_t CallInteger(std::initializer_list<int32_t> args) const;

 private:
  VuskProc function_;
  std::string text_;
  Declaration declaration_;
  bool has_receiver_;
};

// The global method registered under exactly this declaration text. When there is none,
// answers nullopt and sets *error.
std::optional<Method> BindMethod(std::string_view declaration, std::string* error = nullptr);

// The first global method, in registration order, whose name is `name`; letter case is
// ignored when no name matches exactly.
std::optional<Method> FindMethodByName(std::string_view name);

// The declaration texts of the global methods, in registration order.
std::vector<std::string> RegisteredMethods();

// A method that a class extension added to a runtime class ("MemoryBlock"), by its name.
std::optional<Method> FindClassMethod(std::string_view class_name, std::string_view method_name);

}  // namespace runtime
