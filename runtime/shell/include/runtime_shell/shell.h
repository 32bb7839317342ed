// The command runner: runs one program at a time with an argument list, without a
// shell, and gathers its standard output and standard error as one text.
//
// Every program runs in the C locale (LC_ALL and LANG "C", no other LC_ variable and no
// LANGUAGE in its environment), so that the texts its caller looks for in the output are
// the untranslated ones whatever language the desktop speaks; the caller's own
// environment is left as it is. Of the output the first outputLimit() bytes are kept; the
// rest is read and dropped, so that a program that writes without end neither blocks nor
// fills the memory before its time-out ends it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace runtime {

class Shell {
 public:
  enum class Mode {
    Synchronous = 0,   // execute() returns when the program has ended
    Asynchronous = 1,  // execute() returns at once; poll() follows the program
  };

  // Exit statuses of runs that did not end on their own.
  static constexpr int kTimedOut = 124;    // killed after the time-out
  static constexpr int kNotStarted = 127;  // the program could not be started
  static constexpr int kCrashed = 128;     // ended by a signal

  // The most output kept of one run, unless set otherwise.
  static constexpr qsizetype kOutputLimit = 16 * 1024 * 1024;

  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // The most output kept of one run, in bytes.
  void setOutputLimit(qsizetype bytes) { outputLimit_ = bytes; }
  qsizetype outputLimit() const { return outputLimit_; }

  // Time-out in milliseconds; 0 or less means none. A run past it is killed, together with
  // the processes it started.
  void setTimeout(int ms) { timeoutMs_ = ms; }
  int timeout() const { return timeoutMs_; }

  // Runs `program` with no arguments. The text is the program's name or path as a
  // whole; it is not split at blanks.
  void execute(const QString& program);
  // Runs `program` with `arguments`, each handed to the program unchanged.
  void execute(const QString& program, const QStringList& arguments);

  // Text for the program's standard input. Before a run it is kept and written when
  // the next run starts, after which standard input is closed. While an
  // asynchronous run goes on it is written to the program at once.
  void write(const QString& text);
  void writeLine(const QString& text);

  // Output that arrived since the last readAll().
  QString readAll();
  // The whole output of the current or last run, error messages included (up to
  // outputLimit() bytes of it).
  QString result() const;
  // Exit status of the last run that ended; 0 before any run.
  int exitCode() const { return exitCode_; }
  bool isRunning() const;
  bool timedOut() const { return timedOut_; }

  // Takes in what the running program wrote and notices its end or its time-out.
  // Returns whether it is still running.
  bool poll();
  // Ends a running program (killed) and forgets pending input.
  void close();

 private:
  void start(const QString& program, const QStringList& arguments);
  // Milliseconds left until the time-out; -1 without one.
  int timeLeft() const;
  // Waits at most `ms` milliseconds (-1: no limit) for output or the program's end.
  void waitForOutput(int ms);
  void collect();
  void finish();
  void kill();
  // Kills the running program and every process of its group, and waits for its end.
  void killGroup();

  Mode mode_ = Mode::Synchronous;
  int timeoutMs_ = 0;
  qsizetype outputLimit_ = kOutputLimit;
  std::unique_ptr<QProcess> process_;
  QByteArray pendingInput_;
  QByteArray output_;
  qsizetype readPos_ = 0;
  int exitCode_ = 0;
  bool timedOut_ = false;
  QElapsedTimer clock_;
};

}  // namespace runtime
