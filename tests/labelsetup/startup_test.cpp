// Start-up of labelsetup, its failures, and quitting.
#include "startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app.h"
#include "entries.h"
#include "fixtures.h"
#include "labelsettings.h"
#include "menubar1.h"
#include "runtime/plugin_host.h"
#include "window1.h"
#include "window2.h"

namespace {

using labelsetup_test::RecordedMessages;
using labelsetup_test::StartedApp;

labelsetup::StartOptions from(const QString& dir) {
  labelsetup::StartOptions options;
  options.pluginDir = dir;
  return options;
}

TEST(StartUp, MissingPluginIsReportedAndEndsWithFailure) {
  RecordedMessages recorded;
  // A fresh temporary folder is sure to hold no plug-in library.
  QTemporaryDir empty;
  const int status = labelsetup::run(from(empty.path()));
  EXPECT_NE(status, 0);
  ASSERT_EQ(recorded.messages.size(), 1);
  EXPECT_TRUE(recorded.messages[0].startsWith("labelsetup cannot start: "));
  EXPECT_TRUE(recorded.messages[0].contains(empty.path() + "/libbarcodeplugin.so"));
  EXPECT_FALSE(labelsetup::entriesBound());
  EXPECT_EQ(fw::Application::running(), nullptr);
  // With no entry bound, the call must throw instead of jumping to a function that is not there.
  EXPECT_THROW(Delay_It(1), std::logic_error);
}

TEST(StartUp, PluginWithoutTheTickDelayIsReportedAndEndsWithFailure) {
  // A library loaded by an earlier test stays available to the whole process, so Delay_It could
  // still be bound and the failure wanted here would not occur.
  if (runtime::BindMethod(labelsetup::kDeclarations[11])) {
    GTEST_SKIP() << "another test of this process loaded a plug-in with Delay_It";
  }
  RecordedMessages recorded;
  const int status = labelsetup::run(from(FAKE_PLUGIN_NODELAY_DIR));
  EXPECT_NE(status, 0);
  ASSERT_EQ(recorded.messages.size(), 1);
  EXPECT_TRUE(recorded.messages[0].contains("Delay_It(tim as integer) as Integer"))
      << recorded.messages[0].toStdString();
  EXPECT_FALSE(labelsetup::entriesBound());
}

TEST(StartUp, DeclarationTexts) {
  // Asserted first because index 11, used here and in other tests, must exist.
  ASSERT_EQ(labelsetup::kDeclarations.size(), 12u);
  EXPECT_STREQ(labelsetup::kDeclarations[11], "Delay_It(tim as integer) as Integer");
  for (int i = 0; i < 11; ++i)
    EXPECT_TRUE(QString(labelsetup::kDeclarations[i]).startsWith("Shell."));
}

TEST(StartUp, PluginFolderFromOptionEnvironmentOrSettings) {
  // Kept so that the end of the test can restore it; the tests share one process environment.
  const QByteArray before = qgetenv("LABELSETUP_PLUGIN_DIR");
  qunsetenv("LABELSETUP_PLUGIN_DIR");
  EXPECT_EQ(labelsetup::parseOptions({"labelsetup"}).pluginDir, QString(LABEL_PLUGIN_DIR));
  EXPECT_EQ(labelsetup::pluginPath(labelsetup::parseOptions({"labelsetup"})),
            QString(LABEL_PLUGIN_DIR "/libbarcodeplugin.so"));
  qputenv("LABELSETUP_PLUGIN_DIR", "/from/env");
  EXPECT_EQ(labelsetup::parseOptions({"labelsetup"}).pluginDir, QString("/from/env"));
  // The environment still says "/from/env" here, so these two checks also show that the option
  // wins over it.
  EXPECT_EQ(labelsetup::parseOptions({"labelsetup", "--plugin-dir", "/opt/p"}).pluginDir,
            QString("/opt/p"));
  EXPECT_EQ(labelsetup::parseOptions({"labelsetup", "--plugin-dir=/opt/q"}).pluginDir,
            QString("/opt/q"));
  // A null value means the variable was not set at all, which differs from set but empty.
  if (before.isNull()) {
    qunsetenv("LABELSETUP_PLUGIN_DIR");
  } else {
    qputenv("LABELSETUP_PLUGIN_DIR", before);
  }
}

class Started : public StartedApp {};

TEST_F(Started, ApplicationMenuBarAndMainWindow) {
  EXPECT_TRUE(recorded.messages.isEmpty());
  EXPECT_EQ(fw::Application::running(), &App());
  EXPECT_EQ(App().menuBar(), &MenuBar1());
  EXPECT_TRUE(Window1().isVisible());
  EXPECT_EQ(&Window1(), &Window1());
  EXPECT_FALSE(labelsetup::window2Open());
  EXPECT_TRUE(labelsetup::entriesBound());
}

TEST_F(Started, DelayItAnswersWhatTheEntryAnswers) {
  // The stand-in answers 2 * tim + 1.
  EXPECT_EQ(Delay_It(0), 1);
  EXPECT_EQ(Delay_It(120), 241);
}

// A zero timer fires only when events are processed, and nothing else in this test does that, so
// `ran` can become true only inside DoEvents().
TEST_F(Started, DoEventsLetsPendingEventsRun) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  App().DoEvents(2400);
  EXPECT_TRUE(ran);
}

// Quitting: each way ends the event loop with exit status 0 and asks nothing.
TEST_F(Started, QuitButtonEndsWithStatusZero) {
  // run() blocks until the application quits, so the click is queued beforehand and happens once
  // the loop turns.
  QTimer::singleShot(0,
                     [] { QTest::mouseClick(Window1().PushButton2().button(), Qt::LeftButton); });
  EXPECT_EQ(App().run(), 0);
  EXPECT_TRUE(recorded.messages.isEmpty());
}

TEST_F(Started, FileQuitEndsWithStatusZero) {
  QTimer::singleShot(0, [] { Window1().FileQuit().trigger(); });
  EXPECT_EQ(App().run(), 0);
  EXPECT_TRUE(recorded.messages.isEmpty());
}

TEST_F(Started, QuitShortcutEndsWithStatusZero) {
  Window1().activateWindow();
  // The shortcut depends on the window being active, so the key is sent only after activation is
  // confirmed.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window1()));
  QTimer::singleShot(0, [] { QTest::keyClick(&Window1(), Qt::Key_Q, Qt::ControlModifier); });
  // A safety net so that a shortcut that does not work fails instead of hanging.
  QTimer net;
  net.setSingleShot(true);
  // Status 99 differs from the expected 0, so an exit through the net fails the check after the
  // loop.
  QObject::connect(&net, &QTimer::timeout, [] { fw::Application::quit(99); });
  net.start(5000);
  EXPECT_EQ(App().run(), 0);
}

TEST(Program, RunsUntilQuitAndEndsWithStatusZero) {
  RecordedMessages recorded;
  // Queued before run() has made any window; by the time the timer fires, start-up must have shown
  // the main window.
  QTimer::singleShot(0, [] {
    EXPECT_TRUE(Window1().isVisible());
    Window1().PushButton2().push();
  });
  EXPECT_EQ(labelsetup::run(from(FAKE_PLUGIN_DIR)), 0);
  EXPECT_TRUE(recorded.messages.isEmpty());
  EXPECT_FALSE(labelsetup::entriesBound());
}

#ifdef BARCODEPLUGIN_DIR
TEST(StartUp, BindsTheTickDelayOfBarcodeplugin) {
  if (runtime::BindMethod(labelsetup::kDeclarations[11])) {
    GTEST_SKIP() << "another test of this process loaded a plug-in with Delay_It";
  }
  RecordedMessages recorded;
  ASSERT_TRUE(labelsetup::startUp(from(BARCODEPLUGIN_DIR)));
  EXPECT_EQ(Delay_It(1), 0);
  // startUp() was called without run(), so the test has to undo it itself.
  labelsetup::shutDown();
}
#endif

}  // namespace

// The program itself, as a child process on the offscreen platform.
namespace {

class ProgramProcess : public testing::Test {
 protected:
  // The inherited plug-in folder variable is removed so that the arguments alone decide which
  // folder the child uses.
  void start(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("LABELSETUP_PLUGIN_DIR");
    program.setProcessEnvironment(env);
    program.start(LABELSETUP_PROGRAM, args);
    ASSERT_TRUE(program.waitForStarted());
  }
  // A program that started well keeps running after its test, so it is killed and waited for
  // before the QProcess is destroyed.
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
  }
  // Standard error until `text` shows or `ms` have passed.
  QString errorsUntil(const QString& text, int ms) {
    QElapsedTimer clock;
    clock.start();
    QString seen;
    // The wait is cut into 100 ms slices so that the text, the time limit and the program's end
    // are each checked again soon. If the program ends early, the text seen so far is returned.
    while (!seen.contains(text) && clock.elapsed() < ms && program.state() == QProcess::Running) {
      program.waitForReadyRead(100);
      seen += QString::fromLocal8Bit(program.readAllStandardError());
    }
    return seen;
  }
  QProcess program;
};

TEST_F(ProgramProcess, MissingPluginIsNamedAtStartUp) {
  QTemporaryDir empty;
  start({"--plugin-dir", empty.path()});
  const QString errors = errorsUntil("labelsetup cannot start", 20000);
  const QString path = empty.path() + "/libbarcodeplugin.so";
  EXPECT_TRUE(errors.contains("labelsetup cannot start: cannot load plug-in library " + path +
                              ": "))
      << errors.toStdString();
  // The reason that follows the path could name the file again; the message must show it just
  // once.
  EXPECT_EQ(errors.count(path), 1) << errors.toStdString();
}

// The usage is printed without a window system and without the plug-in, and ends the program.
TEST(ProgramHelp, PrintsItsUsageAndEnds) {
  for (const char* option : {"--help", "-h"}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no platform or display named, a program that set up its windows first could fail here,
    // so a normal exit shows that the usage is handled earlier.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(env);
    program.start(LABELSETUP_PROGRAM, {"--plugin-dir", "/nonexistent", option});
    ASSERT_TRUE(program.waitForFinished(20000)) << option;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << option;
    EXPECT_EQ(program.exitCode(), 0) << option;
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("Usage: labelsetup [--plugin-dir DIR]\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("--help")) << out.toStdString();
  }
  EXPECT_TRUE(labelsetup::parseOptions({"labelsetup", "--help"}).help);
  // The word after "--plugin-dir" is taken as the folder, even when it looks like an option, so no
  // help is asked for.
  EXPECT_FALSE(labelsetup::parseOptions({"labelsetup", "--plugin-dir", "--help"}).help);
}

TEST_F(ProgramProcess, StartsWithItsPluginAndRuns) {
  start({"--plugin-dir", FAKE_PLUGIN_DIR});
  // The text should not come, so a good start uses the full three seconds. The state check below
  // catches a program that ended silently.
  const QString errors = errorsUntil("labelsetup cannot start", 3000);
  EXPECT_FALSE(errors.contains("cannot start")) << errors.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace

namespace {

// Sends the key to the status window while that one is active, so quitting must not depend on the
// main window having the focus.
TEST_F(Started, QuitShortcutWorksFromTheStatusWindowToo) {
  labelsetup::Window2& status = Window2();
  status.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&status));
  QTimer::singleShot(0, [] { QTest::keyClick(&Window2(), Qt::Key_Q, Qt::ControlModifier); });
  QTimer net;
  net.setSingleShot(true);
  QObject::connect(&net, &QTimer::timeout, [] { fw::Application::quit(99); });
  // As above, a shortcut that does nothing ends the loop after five seconds with 99 instead of
  // hanging.
  net.start(5000);
  EXPECT_EQ(App().run(), 0);
}

}  // namespace
