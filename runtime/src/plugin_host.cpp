/*
 * Loads plug-in libraries, parses the declarations they register and finds the methods for
 * callers. LoadPlugin runs the library's main procedure with Resolve, through which the plug-in
 * fills the shared registry. The lookups then wrap a registered function and its parsed
 * declaration in a Method, whose calls are converted according to that declaration. A library
 * therefore has to be loaded before its methods can be found.
 */
#include "runtime/plugin_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "labelsettings.h"
#include "registry.h"

namespace runtime {

// Created on first use, so it is ready however early another static object asks for it.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values other than EOF, and plain char may be signed, hence
    // the casts. Texts of different lengths are never equal.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<Type> ParseType(std::string_view name) {
  name = Trim(name);
  if (name.empty()) return std::nullopt;
  if (EqualsIgnoringCase(name, "integer")) return Type::Integer;
  if (EqualsIgnoringCase(name, "string")) return Type::String;
  if (EqualsIgnoringCase(name, "graphics")) return Type::Graphics;
  if (EqualsIgnoringCase(name, "boolean")) return Type::Boolean;
  if (EqualsIgnoringCase(name, "color")) return Type::Color;
  // Any other name is taken to be a class, so a misspelt "Integr" becomes Object and is not an
  // error. Only an empty name fails.
  return Type::Object;
}

// Splits "x as T" at its last " as ", ignoring letter case.
bool SplitAs(std::string_view text, std::string_view* before, std::string_view* after) {
  for (size_t i = text.size(); i-- > 0;) {
    if (i + 4 <= text.size() && EqualsIgnoringCase(text.substr(i, 4), " as ")) {
      *before = Trim(text.substr(0, i));
      *after = Trim(text.substr(i + 4));
      return true;
    }
  }
  return false;
}

}  // namespace

// Takes the text before the first parenthesis, or all of it when there is none. Null gives an
// empty name.
std::string EventName(const char* declaration) {
  std::string_view text = declaration != nullptr ? declaration : "";
  return std::string(Trim(text.substr(0, std::min(text.find('('), text.size()))));
}

// Accepts a name, an optional parameter list and an optional result type, as in "Scale(w as
// Integer, h as Integer) as Boolean". Anything malformed gives no value, with no reason attached.
// Without a result type, d.result keeps its default.
std::optional<Declaration> Declaration::Parse(std::string_view text) {
  Declaration d;
  const size_t open = text.find('(');
  if (open == std::string_view::npos) {
    std::string_view name = Trim(text), result;
    if (SplitAs(text, &name, &result)) {
      auto type = ParseType(result);
      if (!type) return std::nullopt;
      d.result = *type;
    }
    if (name.empty()) return std::nullopt;
    d.name = std::string(name);
    return d;
  }
  const size_t close = text.find(')', open);
  if (close == std::string_view::npos) return std::nullopt;
  d.name = std::string(Trim(text.substr(0, open)));
  if (d.name.empty()) return std::nullopt;
  std::string_view inside = Trim(text.substr(open + 1, close - open - 1));
  while (!inside.empty()) {
    const size_t comma = inside.find(',');
    std::string_view param = Trim(inside.substr(0, comma));
    std::string_view name, type;
    // Each parameter needs both a name and a type, so "Scale(w)" is refused, while "Scale()" never
    // enters the loop and has no parameters.
    if (!SplitAs(param, &name, &type) || name.empty()) return std::nullopt;
    auto t = ParseType(type);
    if (!t) return std::nullopt;
    d.params.push_back({std::string(name), *t});
    if (comma == std::string_view::npos) break;
    inside = inside.substr(comma + 1);
    // Refuses a trailing comma, as in "(w as Integer,)", which would otherwise end the loop as if
    // the list were complete.
    if (Trim(inside).empty()) return std::nullopt;
  }
  std::string_view rest = Trim(text.substr(close + 1));
  if (!rest.empty()) {
    // The leading blank was trimmed away, so the test is for "as " and not the " as " that SplitAs
    // looks for.
    if (rest.size() < 3 || !EqualsIgnoringCase(rest.substr(0, 3), "as ")) return std::nullopt;
    auto t = ParseType(rest.substr(3));
    if (!t) return std::nullopt;
    d.result = *t;
  }
  return d;
}

std::string DefaultPluginPath() {
  return std::string(LABEL_PLUGIN_DIR) + "/libbarcodeplugin.so";
}

bool LoadPlugin(const std::string& path, std::string* error) {
  auto fail = [&](std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
  };
  // Clears any older error, so the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes missing symbols fail here, where they can be reported, and not at a later call.
  // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error_text = dlerror();
    std::string reason = error_text != nullptr ? error_text : "unknown error";
    // The loader's text usually begins with the path itself; the message names it once.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    return fail("cannot load plug-in library " + path + ": " + reason);
  }
  Registry& registry = GetRegistry();
  // dlopen returns the same handle for a library that is already open, so a repeated load succeeds
  // without running the main procedure again.
  if (registry.libraries.count(handle) != 0) {
    dlclose(handle);  // drops the reference this call took; the first load keeps it loaded
    return true;
  }
  auto main_proc = reinterpret_cast<VuskPluginMainProc>(dlsym(handle, VUSK_PLUGIN_MAIN_NAME));
  if (main_proc == nullptr) {
    dlclose(handle);
    return fail("plug-in library " + path + " has no entry point " VUSK_PLUGIN_MAIN_NAME);
  }
  // Listed before the main procedure runs, so loading the same library from inside it returns
  // early. The handle stays open afterwards because the registry holds pointers into the library's
  // code.
  registry.libraries.insert(handle);
  main_proc(&Resolve);
  return true;
}

int32_t AnnouncedPluginVersion() {
  return GetRegistry().version;
}

// Matches the declaration text exactly, including case and spacing; a parsed equivalent is not
// enough. FindMethodByName is the looser lookup.
std::optional<Method> BindMethod(std::string_view declaration, std::string* error) {
  for (const RegisteredMethod& m : GetRegistry().methods) {
    if (m.text == declaration) return Method(m.function, m.text, m.declaration, false);
  }
  if (error != nullptr) {
    *error = "no method registered as \"" + std::string(declaration) + "\"";
  }
  return std::nullopt;
}

// An exact spelling wins over one that differs only in case, whatever the order of registration:
// with "draw" and then "Draw" registered, asking for "Draw" finds the second. Within each pass the
// first registered match is taken.
std::optional<Method> FindMethodByName(std::string_view name) {
  const auto& methods = GetRegistry().methods;
  for (const RegisteredMethod& m : methods) {
    if (m.declaration.name == name) return Method(m.function, m.text, m.declaration, false);
  }
  for (const RegisteredMethod& m : methods) {
    if (EqualsIgnoringCase(m.declaration.name, name)) {
      return Method(m.function, m.text, m.declaration, false);
    }
  }
  return std::nullopt;
}

std::vector<std::string> RegisteredMethods() {
  std::vector<std::string> texts;
  for (const RegisteredMethod& m : GetRegistry().methods) texts.push_back(m.text);
  return texts;
}

// The method name ignores case. The final true marks the method as needing a receiver, so
// CallInteger refuses it.
std::optional<Method> FindClassMethod(std::string_view class_name, std::string_view method_name) {
  const auto& classes = GetRegistry().class_methods;
  auto it = classes.find(class_name);
  if (it == classes.end()) return std::nullopt;
  for (const RegisteredMethod& m : it->second) {
    if (EqualsIgnoringCase(m.declaration.name, method_name)) {
      return Method(m.function, m.text, m.declaration, true);
    }
  }
  return std::nullopt;
}

std::optional<Value> Method::Call(std::span<const Value> args, std::string* error) const {
  return CallDeclared(function_, declaration_, has_receiver_, args, error);
}

// A shortcut for methods that take only Integers and return an Integer or nothing. Any other
// shape, a wrong argument count or a failed call throws std::invalid_argument, unlike Call, which
// reports through its error text.
int32_t Method::CallInteger(std::initializer_list<int32_t> args) const {
  const bool fits = !has_receiver_ && declaration_.params.size() == args.size() &&
                    std::all_of(declaration_.params.begin(), declaration_.params.end(),
                                [](const Parameter& p) { return p.type == Type::Integer; }) &&
                    (declaration_.result == Type::Integer || declaration_.result == Type::None);
  if (!fits) {
    throw std::invalid_argument("\"" + text_ + "\" does not take " + std::to_string(args.size()) +
                                " Integer argument(s)");
  }
  std::vector<Value> values(args.begin(), args.end());
  std::string error;
  std::optional<Value> result = Call(values, &error);
  if (!result) throw std::invalid_argument(error);
  if (const int32_t* i = std::get_if<int32_t>(&*result)) return *i;
  // Reached when the result holds no Integer, as for a method declared without a result.
  return 0;
}

}  // namespace runtime
