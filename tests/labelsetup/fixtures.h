// Shared helpers of the labelsetup tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "message.h"

// Shows QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace labelsetup_test {

// Records every message box instead of showing it, while it lives.
class RecordedMessages : public fw::MessagePresenter {
 public:
  RecordedMessages();
  ~RecordedMessages() override;
  void present(const QString& text) override { messages << text; }
  QStringList messages;

 private:
  fw::MessagePresenter* before_;
};

// A temporary folder of small scripts that stand in for external tools, put first
// on PATH while it lives.
class ToolDir {
 public:
  ToolDir();
  ~ToolDir();
  // Writes an executable /bin/sh script `name` with `body`; returns its path.
  QString add(const QString& name, const QString& body);
  QString path(const QString& name) const { return dir_.filePath(name); }
  QString dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray oldPath_;
};

// A desktop in another language than English, while it lives: LANG, LANGUAGE and
// LC_MESSAGES (and LC_TIME) name `locale` ("de_DE.UTF-8"), LC_ALL is unset.
class TranslatedDesktop {
 public:
  explicit TranslatedDesktop(const QByteArray& locale = "de_DE.UTF-8");
  ~TranslatedDesktop();
  TranslatedDesktop(const TranslatedDesktop&) = delete;
  TranslatedDesktop& operator=(const TranslatedDesktop&) = delete;

 private:
  QList<QPair<const char*, QByteArray>> before_;
};

// A condition for a stand-in tool's script that holds when a real tool would answer in
// another language than English: CUPS's tools take the language from the first of
// LC_MESSAGES, LC_ALL and LANG that is set, gettext's from LANGUAGE as well.
inline const char kSpeaksTranslated[] =
    R"({ [ -n "$LANGUAGE" ] || case "${LC_MESSAGES:-${LC_ALL:-$LANG}}" in ''|C|POSIX) false;; esac; })";

// A pseudo-terminal that plays a device on a serial line: the program opens slave(),
// the test sends and receives on the master side.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok() const { return !slave_.isEmpty(); }
  QString slave() const { return slave_; }
  void send(const QByteArray& bytes);
  // What arrives until `wantBytes` have come or nothing more comes for `quietMs`.
  QByteArray receive(int wantBytes, int quietMs = 3000);

 private:
  int master_ = -1;
  QString slave_;
};

// Runs labelsetup's start-up with the stand-in plug-in (message boxes recorded),
// and shuts down again at the end.
class StartedApp : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  RecordedMessages recorded;
};

}  // namespace labelsetup_test
