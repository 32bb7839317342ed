// Calls a plug-in function as its declaration describes: the arguments are checked against
// the declared types and passed with their C types (int32_t, VuskString, VuskObject).
#include <stdexcept>
#include <utility>

#include "registry.h"
#include "runtime/graphics.h"

namespace runtime {
namespace {

// One argument in its C form; `kind` tells which of the three fields holds it, and the others keep
// their defaults.
struct Slot {
  enum Kind { Int, String, Object } kind;
  int32_t i = 0;
  VuskString s = nullptr;
  VuskObject o = nullptr;
};

// Mixed argument lists up to this length; longer lists must be all Integer.
constexpr int kMaxMixedArgs = 5;
constexpr size_t kMaxIntegerArgs = 12;

// Each step moves one slot into the pack A, so that at n == 0 the pack spells the parameter types
// of the call. Slots {Int, String} go from () to (int32_t) to (int32_t, VuskString), and `f` is
// cast to exactly that signature. Every level branches three ways, so Left bounds the number of
// instantiations.
template <typename R, int Left, typename... A>
R InvokeMixed(VuskProc f, const Slot* s, size_t n, A... a) {
  if (n == 0) return reinterpret_cast<R (*)(A...)>(f)(a...);
  if constexpr (Left == 0) {
    throw std::logic_error("too many arguments");
  } else {
    switch (s->kind) {
      case Slot::Int:
        return InvokeMixed<R, Left - 1>(f, s + 1, n - 1, a..., s->i);
      case Slot::String:
        return InvokeMixed<R, Left - 1>(f, s + 1, n - 1, a..., s->s);
      default:
        return InvokeMixed<R, Left - 1>(f, s + 1, n - 1, a..., s->o);
    }
  }
}

// The comma expression turns each index into the type int32_t, so N indexes give N parameters.
template <typename R, size_t... I>
R InvokeIntegers(VuskProc f, const Slot* s, std::index_sequence<I...>) {
  return reinterpret_cast<R (*)(decltype(I, int32_t{})...)>(f)(s[I].i...);
}

// Turns the run-time count into a template argument by counting down from the maximum: n = 7 tries
// 12, 11 and so on to 7. This costs one instantiation per length instead of one per mix of types.
template <typename R, size_t N = kMaxIntegerArgs>
R InvokeAllIntegers(VuskProc f, const Slot* s, size_t n) {
  if (n == N) return InvokeIntegers<R>(f, s, std::make_index_sequence<N>());
  if constexpr (N == 0) {
    throw std::logic_error("too many arguments");
  } else {
    return InvokeAllIntegers<R, N - 1>(f, s, n);
  }
}

template <typename R>
R Invoke(VuskProc f, const std::vector<Slot>& slots) {
  if (slots.size() <= kMaxMixedArgs) {
    return InvokeMixed<R, kMaxMixedArgs>(f, slots.data(), slots.size());
  }
  // Reads only the `i` field of the slots, so the caller must have made sure that all are Int.
  return InvokeAllIntegers<R>(f, slots.data(), slots.size());
}

const char* TypeName(Type t) {
  switch (t) {
    case Type::Integer:
      return "Integer";
    case Type::String:
      return "String";
    case Type::Graphics:
      return "Graphics";
    case Type::Boolean:
      return "Boolean";
    case Type::Color:
      return "Color";
    case Type::Object:
      return "object";
    default:
      return "nothing";
  }
}

}  // namespace

// Every failure is found before the plug-in function runs, so nullopt means it was not called. A
// call without a result answers an empty Value instead.
std::optional<Value> CallDeclared(VuskProc function, const Declaration& declaration,
                                  bool has_receiver, std::span<const Value> args,
                                  std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Value> {
    if (error != nullptr) *error = declaration.name + ": " + message;
    return std::nullopt;
  };
  const size_t expected = declaration.params.size() + (has_receiver ? 1 : 0);
  if (args.size() != expected) {
    return fail("takes " + std::to_string(expected) + " argument(s), got " +
                std::to_string(args.size()));
  }
  std::vector<Slot> slots;
  size_t index = 0;
  if (has_receiver) {
    RuntimeObject* const* receiver = std::get_if<RuntimeObject*>(&args[0]);
    if (receiver == nullptr || *receiver == nullptr) return fail("needs its instance first");
    // The receiver is not among the declared parameters, but goes to the function as its first C
    // argument.
    slots.push_back({Slot::Object, 0, nullptr, (*receiver)->handle()});
    index = 1;
  }
  for (const Parameter& p : declaration.params) {
    const Value& v = args[index++];
    // In this switch `continue` accepts the argument and goes on to the next parameter, while
    // `break` leads to the type error below.
    switch (p.type) {
      case Type::Integer:
      case Type::Color:
        if (const int32_t* i = std::get_if<int32_t>(&v)) {
          slots.push_back({Slot::Int, *i});
          continue;
        }
        break;
      case Type::String:
        if (const RuntimeString* s = std::get_if<RuntimeString>(&v)) {
          // Passes the record without adding a reference, so the caller's `args` must hold the
          // string until the call returns.
          slots.push_back({Slot::String, 0, s->get()});
          continue;
        }
        break;
      case Type::Graphics:
        if (RuntimeObject* const* o = std::get_if<RuntimeObject*>(&v);
            o != nullptr && *o != nullptr && (*o)->kind() == RuntimeObject::Kind::Graphics) {
          slots.push_back({Slot::Object, 0, nullptr, (*o)->handle()});
          continue;
        }
        break;
      case Type::Object:
        // Unlike Graphics, an Object may be null and may be of any kind.
        if (RuntimeObject* const* o = std::get_if<RuntimeObject*>(&v)) {
          slots.push_back({Slot::Object, 0, nullptr, *o != nullptr ? (*o)->handle() : nullptr});
          continue;
        }
        break;
      default:
        return fail(std::string("cannot pass a ") + TypeName(p.type) + " argument");
    }
    return fail("argument " + p.name + " must be " + TypeName(p.type));
  }
  // The receiver counts as a slot of kind Object, so a method call has room for four declared
  // parameters. Six Integers without a receiver pass; a receiver with five Integers is refused
  // here.
  if (slots.size() > kMaxMixedArgs) {
    for (const Slot& s : slots) {
      if (s.kind != Slot::Int) return fail("too many arguments of mixed types");
    }
    if (slots.size() > kMaxIntegerArgs) return fail("too many arguments");
  }

  switch (declaration.result) {
    case Type::None:
      Invoke<void>(function, slots);
      return Value{};
    case Type::Integer:
    case Type::Color:
      return Value{Invoke<int32_t>(function, slots)};
    case Type::String:
      // The function hands over a reference with its result; retaining it as well would leak the
      // string.
      return Value{RuntimeString::Adopt(Invoke<VuskString>(function, slots))};
    default:
      return fail(std::string("cannot return a ") + TypeName(declaration.result));
  }
}

}  // namespace runtime
