/*
 * Swaps pieces of process-wide state for a test and puts them back: constructors save the message
 * presenter, PATH or language variables before changing them, and destructors restore the saved
 * values. Two helpers that change the same thing must therefore be destroyed in reverse order of
 * creation. The pseudo-terminal and the started application follow the same pairing of set-up and
 * release.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>

#include "startup.h"

namespace labelsetup_test {

RecordedMessages::RecordedMessages() : before_(fw::setMessagePresenter(this)) {}

RecordedMessages::~RecordedMessages() {
  fw::setMessagePresenter(before_);
}

ToolDir::ToolDir() : oldPath_(qgetenv("PATH")) {
  qputenv("PATH", dir_.path().toUtf8() + ":" + oldPath_);
}

ToolDir::~ToolDir() {
  qputenv("PATH", oldPath_);
}

QString ToolDir::add(const QString& name, const QString& body) {
  const QString file = dir_.filePath(name);
  QFile script(file);
  if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
  script.write("#!/bin/sh\n" + body.toUtf8() + "\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return file;
}

namespace {
constexpr const char* kLanguageVariables[] = {"LANG", "LANGUAGE", "LC_MESSAGES", "LC_TIME",
                                              "LC_ALL"};
}

TranslatedDesktop::TranslatedDesktop(const QByteArray& locale) {
  // All values are saved before the first change. A null value marks a variable that was not set,
  // so the destructor unsets it instead of leaving it empty.
  for (const char* name : kLanguageVariables) before_.append({name, qgetenv(name)});
  qputenv("LANG", locale);
  // "de_DE.UTF-8" gives "de_DE:de": the locale without its encoding, then the bare language.
  qputenv("LANGUAGE", locale.left(locale.indexOf('.')) + ":" + locale.left(2));
  qputenv("LC_MESSAGES", locale);
  qputenv("LC_TIME", locale);
  qunsetenv("LC_ALL");
}

TranslatedDesktop::~TranslatedDesktop() {
  for (const auto& [name, value] : before_) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
}

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
    // Reached only if all three steps worked; otherwise the name stays empty and ok() is false.
    slave_ = QString::fromLocal8Bit(ptsname(master_));
  }
}

Pty::~Pty() {
  if (master_ >= 0) ::close(master_);
}

void Pty::send(const QByteArray& bytes) {
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), bytes.size());
}

QByteArray Pty::receive(int wantBytes, int quietMs) {
  QByteArray got;
  while (got.size() < wantBytes) {
    pollfd p{master_, POLLIN, 0};
    // The wait starts afresh for each chunk, so quietMs limits the gap between chunks, not the
    // total time.
    if (::poll(&p, 1, quietMs) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

void StartedApp::SetUp() {
  labelsetup::StartOptions options;
  options.pluginDir = QStringLiteral(FAKE_PLUGIN_DIR);
  ASSERT_TRUE(labelsetup::startUp(options))
      << recorded.messages.join(QLatin1Char('\n')).toStdString();
}

void StartedApp::TearDown() {
  labelsetup::shutDown();
}

}  // namespace labelsetup_test
