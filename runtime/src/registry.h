// The runtime's process-wide tables of what plug-ins registered.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/plugin_host.h"
#include "runtime/plugin_interface.h"

namespace runtime {

struct RegisteredMethod {
  VuskProc function;
  std::string text;
  Declaration declaration;
};

struct ControlProperty {
  std::string name;
  std::string type;
  uint32_t offset;
};

struct ControlClass {
  std::string name;
  VuskControlDefinition* definition;
  uint32_t data_size;
  uint32_t data_offset;
  std::vector<ControlProperty> properties;
  std::vector<RegisteredMethod> methods;
  std::vector<std::string> event_names;
  std::vector<const VuskEventDefinition*> events;
  VuskControlBehaviour behaviour{};
};

struct Registry {
  int32_t version = 0;
  std::vector<RegisteredMethod> methods;
  std::map<std::string, std::vector<RegisteredMethod>, std::less<>> class_methods;
  std::vector<std::unique_ptr<ControlClass>> controls;
  std::set<void*> libraries;
};

Registry& GetRegistry();

// The address of a runtime entry by name, or null.
void* Resolve(const char* name);

// Registers a control class; 0 when accepted.
int32_t RegisterControlClass(VuskControlDefinition* definition);

// Where a control's instance record lies, from the start of the control.
uint32_t ControlRecordOffset();

// Calls `function` as declared; see Method::Call.
std::optional<Value> CallDeclared(VuskProc function, const Declaration& declaration,
                                  bool has_receiver, std::span<const Value> args,
                                  std::string* error);

// The name of an event from its declaration: the text before "(", without blanks.
std::string EventName(const char* declaration);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace runtime
