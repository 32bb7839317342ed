// The few pieces of the C++ runtime that labelfilter supplies itself when it is linked with
// the static runtime.
//
// The filter is built without exceptions: it catches none, so a failed allocation or a
// broken precondition inside the standard library could only end the job anyway. Ending
// it here, with an "ERROR:" line the scheduler shows to the user, keeps the runtime's
// exception machinery (its unwinder and the name demangler of its terminate handler, some
// 60 KB) out of the program and out of every job's memory. These are the replaceable
// allocation functions and the functions through which the library headers report errors
// in code built without exceptions.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void OutOfMemory() {
  fputs("ERROR: Out of memory; the job is not printed.\n", stderr);
  exit(1);
}

[[noreturn]] void InternalError(const char* what) {
  fprintf(stderr, "ERROR: Internal error in labelfilter (%s)\n", what != nullptr ? what : "");
  abort();
}

void* Allocate(size_t n) noexcept {
  return malloc(n != 0 ? n : 1);
}

void* AllocateOrExit(size_t n) {
  void* p = Allocate(n);
  if (p == nullptr) OutOfMemory();
  return p;
}

}  // namespace

void* operator new(size_t n) { return AllocateOrExit(n); }
void* operator new[](size_t n) { return AllocateOrExit(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace std {

void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char*) { OutOfMemory(); }
void __throw_logic_error(const char* what) { InternalError(what); }
void __throw_out_of_range(const char* what) { InternalError(what); }
void __throw_out_of_range_fmt(const char* what, ...) { InternalError(what); }
void __throw_invalid_argument(const char* what) { InternalError(what); }
void __throw_bad_function_call() { InternalError("empty function called"); }

}  // namespace std
