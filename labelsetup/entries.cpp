/*
 * Looks up twelve entry points by their declaration texts, keeps them in one table, and sends the
 * calls of Shell and Delay_It through it. bindEntries must succeed before the first Shell is made.
 * The table must stay bound until the last Shell is gone, since its destructor fetches entry 2
 * from it.
 */
#include "entries.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/plugin_host.h"
#include "runtime_shell/shell.h"
#include "runtime_shell/shell_entries.h"

namespace labelsetup {

namespace se = runtime::shell_entries;

// The command runner's own texts fill the front of the table; index 11, which is entry 12, is
// written out here because it belongs to another provider.
const std::array<const char*, kEntryCount> kDeclarations = [] {
  std::array<const char*, kEntryCount> texts{};
  for (std::size_t i = 0; i < se::kCount; ++i) texts[i] = se::entries()[i].declaration;
  texts[11] = "Delay_It(tim as integer) as Integer";
  return texts;
}();

namespace {

struct Table {
  std::array<se::AnyFn, se::kCount> shell{};
  std::optional<runtime::Method> delay;
};

std::optional<Table> gTable;

// The runtime's command-runner class answers the declarations of its operations.
se::AnyFn bindShellEntry(const char* declaration) {
  // Texts are compared by content, so a declaration must match to the letter; no match gives
  // nullptr, which bindEntries reports.
  for (const se::Entry& entry : se::entries()) {
    if (std::string(entry.declaration) == declaration) return entry.function;
  }
  return nullptr;
}

// Numbers count from 1, so entry 5 reads shell[4]. The cast is unchecked: F has to be the exact
// type of the function stored there.
template <typename F>
F entry(int number) {
  if (!gTable) throw std::logic_error("labelsetup: entry points are not bound");
  return reinterpret_cast<F>(gTable->shell[number - 1]);
}

runtime::Shell* runner(void* p) {
  return static_cast<runtime::Shell*>(p);
}

}  // namespace

bool bindEntries(QString* error) {
  // Filled locally and moved into gTable only when everything is bound, so a failure never leaves
  // a half-filled table.
  Table table;
  for (std::size_t i = 0; i < se::kCount; ++i) {
    table.shell[i] = bindShellEntry(kDeclarations[i]);
    if (!table.shell[i]) {
      if (error)
        *error = QStringLiteral("no entry point \"%1\"").arg(QString::fromUtf8(kDeclarations[i]));
      return false;
    }
  }
  std::string why;
  table.delay = runtime::BindMethod(kDeclarations[11], &why);
  if (!table.delay) {
    if (error) *error = QString::fromStdString(why);
    return false;
  }
  gTable = std::move(table);
  return true;
}

bool entriesBound() {
  return gTable.has_value();
}

void unbindEntries() {
  gTable.reset();
}

Shell::Shell() : runner_(entry<se::NewFn>(1)()) {}

Shell::~Shell() {
  entry<se::ReleaseFn>(2)(runner(runner_));
}

void Shell::execute(const QString& program) {
  entry<se::ExecuteFn>(3)(runner(runner_), program);
}

void Shell::execute(const QString& program, const QStringList& arguments) {
  entry<se::ExecuteArgsFn>(4)(runner(runner_), program, arguments);
}

QString Shell::readAll() {
  return entry<se::ReadAllFn>(5)(runner(runner_));
}

void Shell::write(const QString& text) {
  entry<se::WriteFn>(6)(runner(runner_), text);
}

void Shell::writeLine(const QString& text) {
  entry<se::WriteLineFn>(7)(runner(runner_), text);
}

void Shell::close() {
  entry<se::CloseFn>(8)(runner(runner_));
}

bool Shell::poll() {
  return entry<se::PollFn>(9)(runner(runner_));
}

QString Shell::result() {
  return entry<se::ResultFn>(10)(runner(runner_));
}

void Shell::setMode(Mode mode) {
  entry<se::SetModeFn>(11)(runner(runner_), mode);
}

void Shell::setTimeout(int ms) {
  // Called on the runner directly, as are exitCode and isRunning; these three have no number in
  // the table.
  runner(runner_)->setTimeout(ms);
}

int Shell::exitCode() const {
  return runner(runner_)->exitCode();
}

bool Shell::isRunning() const {
  return runner(runner_)->isRunning();
}

}  // namespace labelsetup

int Delay_It(int tim) {
  if (!labelsetup::gTable) throw std::logic_error("labelsetup: entry points are not bound");
  return labelsetup::gTable->delay->CallInteger({tim});
}
