// The command runner's operations as entry points that a program binds by their
// declaration texts. Each entry takes the runner it works on as its first argument.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "runtime_shell/shell.h"

namespace runtime::shell_entries {

using NewFn = Shell* (*)();
using ReleaseFn = void (*)(Shell*);
using ExecuteFn = void (*)(Shell*, const QString& program);
using ExecuteArgsFn = void (*)(Shell*, const QString& program, const QStringList& arguments);
using ReadAllFn = QString (*)(Shell*);
using WriteFn = void (*)(Shell*, const QString& text);
using WriteLineFn = void (*)(Shell*, const QString& text);
using CloseFn = void (*)(Shell*);
using PollFn = bool (*)(Shell*);
using ResultFn = QString (*)(Shell*);
using SetModeFn = void (*)(Shell*, int mode);

// Any entry, as stored in a table of entries; cast back to its own type to call it.
using AnyFn = void (*)();

struct Entry {
  const char* declaration;
  AnyFn function;
};

inline constexpr std::size_t kCount = 11;

// The operations in this order: new runner, release, execute a program, execute a
// program with arguments, read all, write, write a line, close, poll, result, mode.
const std::array<Entry, kCount>& entries();

}  // namespace runtime::shell_entries
