// The program's twelve external entry points, bound once at start-up by their
// declaration texts: entries 1 to 11 are the command runner's operations, entry 12
// the tick delay of barcodeplugin. The command runner Shell of this file reaches
// its runner only through entries 1 to 11.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace labelsetup {

inline constexpr int kEntryCount = 12;

// The declaration texts, in table order.
extern const std::array<const char*, kEntryCount> kDeclarations;

// Binds every entry. On failure leaves no entry bound and returns false with
// *error naming the declaration that could not be bound.
bool bindEntries(QString* error);
bool entriesBound();
// Forgets the bound entries.
void unbindEntries();

// A command runner: runs a program with an argument list, without a shell.
class Shell {
 public:
  enum Mode { Synchronous = 0, Asynchronous = 1 };

  Shell();   // entry 1
  ~Shell();  // entry 2
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs `program` (the whole text, not split) with no arguments.
  void execute(const QString& program);  // entry 3
  // Runs `program` with `arguments`, each one argument exactly as given.
  void execute(const QString& program, const QStringList& arguments);  // entry 4
  // Output that arrived since the last readAll().
  QString readAll();  // entry 5
  // Standard input: text given before a run is written when it starts and then
  // input is closed; during an asynchronous run it goes to the program at once.
  void write(const QString& text);      // entry 6
  void writeLine(const QString& text);  // entry 7
  void close();                         // entry 8
  bool poll();                          // entry 9
  // The whole output of the last run, error messages included.
  QString result();         // entry 10
  void setMode(Mode mode);  // entry 11

  // Time-out in milliseconds (0: none); a run past it is killed and its exit
  // status is not 0.
  void setTimeout(int ms);
  int exitCode() const;
  bool isRunning() const;

 private:
  void* runner_;
};

}  // namespace labelsetup

// Waits `tim` ticks of 1/60 second through entry 12 and answers what it answers.
int Delay_It(int tim);
