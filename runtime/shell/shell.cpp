#include "runtime_shell/shell.h"

#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

namespace runtime {

namespace {

// This process's environment in the C locale: CUPS's tools take the language of their
// messages from LC_MESSAGES before LC_ALL and LANG, gettext's from LANGUAGE, so every
// LC_ variable and LANGUAGE goes, and LC_ALL and LANG say "C".
QProcessEnvironment cLocaleEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QStringList names = environment.keys();
  for (const QString& name : names) {
    if (name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANGUAGE"))
      environment.remove(name);
  }
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  return environment;
}

}  // namespace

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
  process_->setProcessEnvironment(cLocaleEnvironment());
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
  // A synchronous run waits here until the program ends or its time is up; an
  // asynchronous one only takes in what has come.
  do {
    waitForOutput(mode_ == Mode::Synchronous ? timeLeft() : 0);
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
  } while (mode_ == Mode::Synchronous);
  return true;
}

int Shell::timeLeft() const {
  if (timeoutMs_ <= 0) return -1;
  return static_cast<int>(std::max<qint64>(0, timeoutMs_ - clock_.elapsed()));
}

void Shell::waitForOutput(int ms) {
  // Waiting for output rather than for the end lets collect() take each piece as it
  // comes; QProcess would otherwise keep all of it until the end. Once the program has
  // closed its output nothing more can come, and its end is waited for.
  if (!process_->waitForReadyRead(ms) && process_->state() != QProcess::NotRunning)
    process_->waitForFinished(mode_ == Mode::Synchronous ? timeLeft() : 0);
}

void Shell::collect() {
  const QByteArray bytes = process_->readAll();
  const qsizetype room = outputLimit_ - output_.size();
  if (room > 0) output_.append(bytes.constData(), std::min(room, bytes.size()));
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
