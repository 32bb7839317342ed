// pluginhost: a command-line host for plug-in libraries. It loads a library through the
// runtime, calls one registered global method with arguments from the command line and writes
// the result to standard output.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/graphics.h"
#include "runtime/plugin_host.h"

namespace {

// Runs one method of a plug-in library from the command line. After the library is loaded, the
// method is looked up, and its declared parameter list decides how each remaining argument is
// converted to a typed value. The call comes only once every argument has been converted and none
// is left over. Lines drawn on graphics arguments are printed first, then the result. Failures go
// through Fail to standard error, which keeps their messages out of the method's output.
constexpr const char* kUsage =
    "Usage: pluginhost PLUGIN-LIBRARY METHOD [ARGUMENT...]\n"
    "       pluginhost PLUGIN-LIBRARY --list\n"
    "       pluginhost --help\n"
    "\n"
    "Loads PLUGIN-LIBRARY and calls the global method METHOD that it registered, named by its\n"
    "name (e.g. Delay_It) or by its whole declaration text (e.g. \"Delay_It(tim as integer) as\n"
    "Integer\"). The ARGUMENTs fill the method's parameters in order:\n"
    "  Integer   a decimal number from -2147483648 to 2147483647\n"
    "  String    the argument's bytes as they stand\n"
    "  Graphics  takes no ARGUMENT: the method gets an in-memory graphics object\n"
    "\n"
    "Output on standard output:\n"
    "  - each line drawn on a Graphics argument, in order, as \"x1 y1 x2 y2\" and a newline;\n"
    "  - then a String result's bytes, unchanged and with nothing added, or an Integer result\n"
    "    in decimal followed by a newline.\n"
    "--list writes the declaration texts of the registered methods, one per line, in the order\n"
    "of registration.\n"
    "\n"
    "Exit status: 0 after the call, 1 when the library cannot be loaded or the method cannot\n"
    "be called with these arguments, 2 for a wrong command line.\n";

// Leaves *value alone on failure. Empty text is refused up front because strtoll would stop at its
// terminator and the result would pass as 0. "12x" fails because the parse stops at "x", and
// 2147483648 fits a long long but fails the range test. errno is cleared first since strtoll sets
// it only on overflow and never resets it.
bool ParseInteger(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

int Fail(const std::string& message, int status) {
  std::cerr << "pluginhost: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() < 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string error;
  if (!runtime::LoadPlugin(args[0], &error)) return Fail(error, 1);

  if (args[1] == "--list") {
    if (args.size() != 2) return Fail("--list takes no arguments", 2);
    for (const std::string& text : runtime::RegisteredMethods()) std::cout << text << "\n";
    return 0;
  }

  // The text goes to BindMethod first, and the lookup by name runs only when that finds nothing.
  std::optional<runtime::Method> method = runtime::BindMethod(args[1]);
  if (!method) method = runtime::FindMethodByName(args[1]);
  if (!method) return Fail("no method named \"" + args[1] + "\" is registered", 1);

  const runtime::Declaration& decl = method->declaration();
  std::vector<runtime::Value> values;
  // Owns the graphics objects through pointers, so the addresses put into values stay the same
  // while the vector grows, and the objects still exist when their lines are read after the call.
  std::vector<std::unique_ptr<runtime::Graphics>> graphics;
  // Index of the next unused argument, after the library and the method. Graphics parameters do
  // not advance it: for Graphics, Integer, String and the arguments "5 abc", the Integer takes
  // args[2], the String takes args[3], and next ends at 4, equal to args.size().
  size_t next = 2;
  for (const runtime::Parameter& p : decl.params) {
    if (p.type == runtime::Type::Graphics) {
      graphics.push_back(std::make_unique<runtime::Graphics>());
      values.emplace_back(static_cast<runtime::RuntimeObject*>(graphics.back().get()));
      continue;
    }
    if (next >= args.size()) {
      return Fail(decl.name + ": missing the argument " + p.name + "\n  " + method->text(), 2);
    }
    const std::string& arg = args[next++];
    if (p.type == runtime::Type::Integer) {
      int32_t v = 0;
      if (!ParseInteger(arg, &v)) {
        return Fail(decl.name + ": " + p.name + " must be an Integer, not \"" + arg + "\"", 2);
      }
      values.emplace_back(v);
    } else if (p.type == runtime::Type::String) {
      values.emplace_back(runtime::RuntimeString::FromBytes(arg));
    } else {
      return Fail(decl.name + ": cannot pass the argument " + p.name + " from the command line", 1);
    }
  }
  if (next != args.size()) {
    return Fail(decl.name + ": too many arguments\n  " + method->text(), 2);
  }

  std::optional<runtime::Value> result = method->Call(values, &error);
  if (!result) return Fail(error, 1);

  for (const auto& g : graphics) {
    for (const runtime::Graphics::Line& l : g->lines()) {
      std::cout << l.x1 << ' ' << l.y1 << ' ' << l.x2 << ' ' << l.y2 << '\n';
    }
  }
  if (const int32_t* i = std::get_if<int32_t>(&*result)) {
    std::cout << *i << '\n';
  } else if (const runtime::RuntimeString* s = std::get_if<runtime::RuntimeString>(&*result)) {
    // Written by length, so NUL bytes in the string come out too.
    std::cout.write(s->bytes().data(), static_cast<std::streamsize>(s->bytes().size()));
  }
  // Flushed before the stream is tested, so that a write error still held back by buffering turns
  // into exit status 1.
  std::cout.flush();
  return std::cout ? 0 : 1;
}
