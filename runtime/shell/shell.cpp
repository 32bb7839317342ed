#include "runtime_shell/shell.h"

#include <signal.h>
#include <unistd.h>

#include <QProcess>

namespace runtime {

Shell::Shell() = default;

Shell::~Shell() {
  kill();
}

void Shell::execute(const QString& program) {
  start(program, {});
}

void Shell::execute(const QString& program, const QStringList& arguments) {
  start(program, arguments);
}

void Shell::write(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  if (isRunning()) {
    process_->write(bytes);
  } else {
    pendingInput_.append(bytes);
  }
}

void Shell::writeLine(const QString& text) {
  write(text + QLatin1Char('\n'));
}

QString Shell::readAll() {
  if (isRunning()) collect();
  const QString text = QString::fromUtf8(output_.mid(readPos_));
  readPos_ = output_.size();
  return text;
}

QString Shell::result() const {
  return QString::fromUtf8(output_);
}

bool Shell::isRunning() const {
  return process_ && process_->state() != QProcess::NotRunning;
}

void Shell::start(const QString& program, const QStringList& arguments) {
  kill();
  output_.clear();
  readPos_ = 0;
  exitCode_ = 0;
  timedOut_ = false;

  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->setProgram(program);
  process_->setArguments(arguments);
  // The program leads a session and process group of its own, so that ending a run ends
  // whatever it started as well, and it cannot wait on a terminal.
  process_->setChildProcessModifier([] { setsid(); });
  process_->start(QIODevice::ReadWrite);
  if (!process_->waitForStarted(-1)) {
    output_ =
        (program + QStringLiteral(": ") + process_->errorString() + QLatin1Char('\n')).toUtf8();
    exitCode_ = kNotStarted;
    pendingInput_.clear();
    process_.reset();
    return;
  }
  clock_.start();

  if (!pendingInput_.isEmpty()) {
    process_->write(pendingInput_);
    pendingInput_.clear();
    process_->closeWriteChannel();
  } else if (mode_ == Mode::Synchronous) {
    // Nobody can write to a synchronous run: the program sees the end of its input.
    process_->closeWriteChannel();
  }

  if (mode_ == Mode::Synchronous) {
    while (poll()) {
    }
  }
}

bool Shell::poll() {
  if (!isRunning()) return false;
  int wait = 0;
  if (mode_ == Mode::Synchronous) {
    wait = -1;
    if (timeoutMs_ > 0) wait = static_cast<int>(std::max<qint64>(0, timeoutMs_ - clock_.elapsed()));
  }
  process_->waitForFinished(wait);
  collect();
  if (process_->state() == QProcess::NotRunning) {
    finish();
    return false;
  }
  if (timeoutMs_ > 0 && clock_.elapsed() >= timeoutMs_) {
    killGroup();
    collect();
    timedOut_ = true;
    finish();
    return false;
  }
  return true;
}

void Shell::collect() {
  output_.append(process_->readAll());
}

void Shell::finish() {
  if (timedOut_) {
    exitCode_ = kTimedOut;
  } else if (process_->exitStatus() == QProcess::CrashExit) {
    exitCode_ = kCrashed;
  } else {
    exitCode_ = process_->exitCode();
  }
}

void Shell::close() {
  pendingInput_.clear();
  if (isRunning()) {
    killGroup();
    collect();
    exitCode_ = kCrashed;
  }
}

void Shell::kill() {
  if (isRunning()) killGroup();
}

void Shell::killGroup() {
  // The program has not been waited for while it runs, so its process id still names its
  // group.
  const qint64 pid = process_->processId();
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  process_->kill();
  process_->waitForFinished(-1);
}

}  // namespace runtime
