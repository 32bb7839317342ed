/*
 * Wraps each operation of the command runner in a plain function that takes the runner as its
 * first argument, and pairs it with a declaration text in one constant table. A caller picks an
 * entry by its text, casts the stored pointer back to the matching alias and calls it.
 */
#include "runtime_shell/shell_entries.h"

namespace runtime::shell_entries {
namespace {

Shell* newShell() {
  return new Shell();
}
void release(Shell* shell) {
  // The destructor kills a program that is still running; a null runner is ignored.
  delete shell;
}
void execute(Shell* shell, const QString& program) {
  shell->execute(program);
}
void executeArgs(Shell* shell, const QString& program, const QStringList& arguments) {
  shell->execute(program, arguments);
}
QString readAll(Shell* shell) {
  return shell->readAll();
}
void write(Shell* shell, const QString& text) {
  shell->write(text);
}
void writeLine(Shell* shell, const QString& text) {
  shell->writeLine(text);
}
void close(Shell* shell) {
  shell->close();
}
bool poll(Shell* shell) {
  return shell->poll();
}
QString result(Shell* shell) {
  return shell->result();
}
void setMode(Shell* shell, int mode) {
  // Any number but 0, such as 2 or -1, selects the asynchronous mode.
  shell->setMode(mode == 0 ? Shell::Mode::Synchronous : Shell::Mode::Asynchronous);
}

// Callers name F, so a function that doesn't fit its alias fails to compile before the cast hides
// its type.
template <typename F>
AnyFn any(F f) {
  return reinterpret_cast<AnyFn>(f);
}

}  // namespace

const std::array<Entry, kCount>& entries() {
  // Built on the first call; its order must follow the one promised in the header.
  static const std::array<Entry, kCount> table{{
      {"Shell.Constructor()", any<NewFn>(&newShell)},
      {"Shell.Destructor()", any<ReleaseFn>(&release)},
      {"Shell.Execute(Command as String)", any<ExecuteFn>(&execute)},
      {"Shell.Execute(Command as String, Parameters() as String)",
       any<ExecuteArgsFn>(&executeArgs)},
      {"Shell.ReadAll() as String", any<ReadAllFn>(&readAll)},
      {"Shell.Write(Text as String)", any<WriteFn>(&write)},
      {"Shell.WriteLine(Text as String)", any<WriteLineFn>(&writeLine)},
      {"Shell.Close()", any<CloseFn>(&close)},
      {"Shell.Poll() as Boolean", any<PollFn>(&poll)},
      {"Shell.Result() as String", any<ResultFn>(&result)},
      {"Shell.Mode(Value as Integer)", any<SetModeFn>(&setMode)},
  }};
  return table;
}

}  // namespace runtime::shell_entries
