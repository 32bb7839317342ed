// The command runner on real child processes.
#include "runtime_shell/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "entries.h"
#include "fixtures.h"
#include "runtime/plugin_host.h"

namespace {

using labelsetup_test::ToolDir;
using labelsetup_test::TranslatedDesktop;
using runtime::Shell;

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    // Prints each argument on a line of its own, between < and >.
    tools.add("showargs", R"(for a in "$@"; do printf '<%s>\n' "$a"; done)");
    tools.add("echoinput", "cat");
    tools.add("status", R"(echo "leaving with $1"; exit "$1")");
    tools.add("both", "echo one; echo two >&2; echo three");
    tools.add("slow", "echo started; sleep 10; echo finished");
    tools.add("ask", R"(read answer; echo "got $answer"; read second; echo "then $second")");
    // Starts a program of its own, says its process id and waits for it.
    tools.add("spawner", R"(sleep 30 & echo "$!"; wait)");
  }
  ToolDir tools;
};

TEST_F(ShellTest, ArgumentsArriveUnchanged) {
  const QStringList args = {
      "two words",  "it's",
      "\"quoted\"", "a;b",
      "$HOME",      "`id`",
      "$(id)",      "",
      " lead",      "trail ",
      "*",          "back\\slash",
      "a|b&c>d",    "Shop Floor (2).Main - Packing & Co's",
  };
  QString expected;
  for (const QString& a : args) expected += "<" + a + ">\n";

  Shell shell;
  shell.execute("showargs", args);
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.result(), expected);
}

TEST_F(ShellTest, ProgramTextIsNotSplitOrInterpreted) {
  const struct {
    const char* program;
  } cases[] = {{"showargs one"}, {"/bin/echo hello"}, {"showargs;id"}, {"$(id)"}};
  for (const auto& c : cases) {
    Shell shell;
    shell.execute(c.program);
    EXPECT_EQ(shell.exitCode(), Shell::kNotStarted) << c.program;
    EXPECT_TRUE(shell.result().contains(c.program)) << shell.result().toStdString();
  }
  Shell shell;
  shell.execute(tools.path("showargs"));
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.result(), QString());
}

TEST_F(ShellTest, ExitStatusIsTheProgramsOwn) {
  for (int status : {0, 1, 3, 42, 255}) {
    Shell shell;
    shell.execute("status", {QString::number(status)});
    EXPECT_EQ(shell.exitCode(), status);
    EXPECT_EQ(shell.result(), QString("leaving with %1\n").arg(status));
  }
}

TEST_F(ShellTest, OutputHoldsErrorMessagesToo) {
  Shell shell;
  shell.execute("both", {});
  EXPECT_EQ(shell.result(), QString("one\ntwo\nthree\n"));
}

TEST_F(ShellTest, TextForStandardInputIsWrittenThenClosed) {
  const QString secret = QString::fromUtf8(" pa$$ 'w\"d;`x` \xc3\xa9 ");
  Shell shell;
  shell.write("first ");
  shell.writeLine(secret);
  shell.execute("echoinput", {});
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.result(), "first " + secret + "\n");

  // The input went with that run; the next one gets none and sees its end at once.
  shell.execute("echoinput", {});
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.result(), QString());
}

TEST_F(ShellTest, RunPastItsTimeOutIsKilledAndFails) {
  Shell shell;
  shell.setTimeout(300);
  QElapsedTimer clock;
  clock.start();
  shell.execute("slow", {});
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(shell.timedOut());
  EXPECT_NE(shell.exitCode(), 0);
  EXPECT_EQ(shell.result(), QString("started\n"));
  EXPECT_FALSE(shell.isRunning());
}

TEST_F(ShellTest, RunWithinItsTimeOutEndsNormally) {
  Shell shell;
  shell.setTimeout(10000);
  shell.execute("status", {"0"});
  EXPECT_FALSE(shell.timedOut());
  EXPECT_EQ(shell.exitCode(), 0);
}

TEST_F(ShellTest, AsynchronousRunTakesInputWhileRunning) {
  Shell shell;
  shell.setMode(Shell::Mode::Asynchronous);
  shell.execute("ask", {});
  EXPECT_TRUE(shell.isRunning());
  shell.writeLine("yes");
  QString seen;
  while (!seen.contains("got yes")) {
    shell.poll();
    seen += shell.readAll();
  }
  shell.writeLine("more");
  while (shell.poll()) {
  }
  seen += shell.readAll();
  EXPECT_EQ(seen, QString("got yes\nthen more\n"));
  EXPECT_EQ(shell.result(), seen);
  EXPECT_EQ(shell.exitCode(), 0);
  EXPECT_EQ(shell.readAll(), QString());
}

TEST_F(ShellTest, AsynchronousRunIsKilledAtItsTimeOut) {
  Shell shell;
  shell.setMode(Shell::Mode::Asynchronous);
  shell.setTimeout(200);
  QElapsedTimer clock;
  clock.start();
  shell.execute("slow", {});
  while (shell.poll()) {
  }
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(shell.timedOut());
  EXPECT_NE(shell.exitCode(), 0);
}

TEST_F(ShellTest, CloseEndsARunningProgram) {
  Shell shell;
  shell.setMode(Shell::Mode::Asynchronous);
  shell.execute("slow", {});
  ASSERT_TRUE(shell.isRunning());
  shell.close();
  EXPECT_FALSE(shell.isRunning());
  EXPECT_NE(shell.exitCode(), 0);
}

// Whether process `pid` still runs (a zombie that nobody reaps has ended).
bool Alive(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype paren = text.lastIndexOf(')');
  return paren < 0 || text.mid(paren + 2, 1) != "Z";
}

// Ending a run, by its time-out or by close(), ends what the program started too.
TEST_F(ShellTest, EndingARunEndsItsChildrenToo) {
  const struct {
    const char* what;
    Shell::Mode mode;
    int timeout;
  } cases[] = {
      {"time-out", Shell::Mode::Synchronous, 300},
      {"asynchronous time-out", Shell::Mode::Asynchronous, 300},
      {"close", Shell::Mode::Asynchronous, 0},
  };
  for (const auto& c : cases) {
    Shell shell;
    shell.setMode(c.mode);
    shell.setTimeout(c.timeout);
    shell.execute("spawner", {});
    QString seen = shell.readAll();
    while (!seen.contains('\n') && shell.poll()) seen += shell.readAll();
    if (c.timeout == 0) shell.close();
    while (shell.poll()) {
    }
    seen += shell.readAll();
    const qint64 child = seen.trimmed().toLongLong();
    ASSERT_GT(child, 0) << c.what << ": " << seen.toStdString();
    EXPECT_FALSE(shell.isRunning()) << c.what;
    // The kill is sent at once; give the system a moment to deliver it.
    QElapsedTimer clock;
    clock.start();
    while (Alive(child) && clock.elapsed() < 5000) QThread::msleep(20);
    EXPECT_FALSE(Alive(child)) << c.what << ": process " << child << " still runs";
    if (Alive(child)) ::kill(static_cast<pid_t>(child), SIGKILL);
  }
}

// The tools' texts are read in English whatever the desktop's language; the setup
// utility's own environment keeps it.
TEST_F(ShellTest, ProgramsRunInTheCLocale) {
  tools.add("language", QString("env | grep -E '^(LANG|LANGUAGE|LC_[A-Z]+)=' | sort\n"
                                "if %1; then echo Gerät; else echo device; fi")
                            .arg(labelsetup_test::kSpeaksTranslated));
  tools.add("home", R"(echo "$HOME $CUPS_SERVER")");
  const struct { const char* locale; } desktops[] = {{"de_DE.UTF-8"}, {"fr_FR.UTF-8"}, {"C"}};
  for (const auto& d : desktops) {
    SCOPED_TRACE(d.locale);
    TranslatedDesktop desktop(d.locale);
    qputenv("LC_ALL", d.locale);
    Shell shell;
    shell.execute("language", {});
    EXPECT_EQ(shell.result(), QString("LANG=C\nLC_ALL=C\ndevice\n"));
    EXPECT_EQ(qgetenv("LANG"), QByteArray(d.locale));
    EXPECT_EQ(qgetenv("LC_ALL"), QByteArray(d.locale));
    EXPECT_EQ(qgetenv("LC_MESSAGES"), QByteArray(d.locale));
  }
  // Everything else of the environment reaches the program.
  qputenv("CUPS_SERVER", "/run/private/cups.sock");
  Shell shell;
  shell.execute("home", {});
  EXPECT_EQ(shell.result(), qgetenv("HOME") + " /run/private/cups.sock\n");
  qunsetenv("CUPS_SERVER");
}

// Of a program that writes without end the runner keeps the first outputLimit() bytes,
// takes in and drops the rest, and still ends it at its time-out.
TEST_F(ShellTest, OutputIsKeptUpToItsLimit) {
  const qsizetype limit = 256 * 1024;
  const struct {
    const char* what;
    QString script;
    int timeout;
    int status;
    bool timedOut;
  } cases[] = {
      {"without end", "exec yes", 1500, Shell::kTimedOut, true},
      {"more than the limit, then an end of its own",
       "head -c 1000000 /dev/zero | tr '\\0' x; echo; exit 3", 60000, 3, false},
      {"just the limit", QString("head -c %1 /dev/zero | tr '\\0' x").arg(limit), 60000, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tools.add("talker", c.script);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    Shell shell;
    shell.setOutputLimit(limit);
    shell.setTimeout(c.timeout);
    shell.execute("talker", {});
    EXPECT_LT(clock.elapsed(), c.timeout + 5000);
    EXPECT_EQ(shell.timedOut(), c.timedOut);
    EXPECT_EQ(shell.exitCode(), c.status);
    const QString output = shell.result();
    EXPECT_EQ(output.size(), limit);
    EXPECT_EQ(output.left(4), c.timedOut ? QString("y\ny\n") : QString("xxxx"));
    // Nor does QProcess keep more than one read's worth: a second and a half of "yes"
    // held until the end is hundreds of megabytes. (A sanitizer keeps freed blocks for a
    // while: a wide bound.)
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 384 * 1024) << "KiB";
  }
}

TEST_F(ShellTest, ProgramsAreFoundOnPathAsItIsAtTheRun) {
  ToolDir later;
  later.add("status", "echo from the later folder; exit 7");
  Shell shell;
  shell.execute("status", {"0"});
  EXPECT_EQ(shell.exitCode(), 7);
}

// The program's command runner reaches the runner through its bound entries.
TEST_F(ShellTest, ProgramRunnerWorksThroughTheBoundEntries) {
  std::string why;
  ASSERT_TRUE(runtime::LoadPlugin(FAKE_PLUGIN_DIR "/libbarcodeplugin.so", &why)) << why;
  QString error;
  ASSERT_TRUE(labelsetup::bindEntries(&error)) << error.toStdString();
  {
    labelsetup::Shell shell;
    shell.setTimeout(10000);
    shell.execute("showargs", {"a b", "$x;y"});
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(shell.result(), QString("<a b>\n<$x;y>\n"));

    shell.writeLine("secret 'pw'");
    shell.execute("echoinput", {});
    EXPECT_EQ(shell.result(), QString("secret 'pw'\n"));

    shell.execute(tools.path("showargs"));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(shell.result(), QString());

    shell.setMode(labelsetup::Shell::Asynchronous);
    shell.execute("ask", {});
    shell.writeLine("1");
    shell.writeLine("2");
    while (shell.poll()) {
    }
    EXPECT_EQ(shell.readAll(), QString("got 1\nthen 2\n"));

    shell.execute("slow", {});
    EXPECT_TRUE(shell.isRunning());
    shell.close();
    EXPECT_FALSE(shell.isRunning());
  }
  labelsetup::unbindEntries();
}

}  // namespace
