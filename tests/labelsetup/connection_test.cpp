// The connection test of the Maintenance tab: the queue menu from lpstat -v, the queue's
// Talk option from lpoptions, and the label printed raw in that language.
#include <gtest/gtest.h>

#include <QDir>
#include <optional>

#include "install_fixture.h"

namespace {

using labelsetup_test::InstallFixture;

// This label is also the fallback when the queue has no Talk option or lpoptions fails.
const QByteArray kTspl =
    "SIZE 3,2\r\nGAP 0,0\r\nTEXT 56,24,\"0\",0,12,12,\"The connection is working\"\r\nPRINT "
    "1,1\r\n";
const QByteArray kEzpl = "^Q20,0,0\r^W99\r^H10\r^L\rAC,150,10,1,1,10,0,Printer is connected\rE\r";
// The hex escape ends before L because L is not a hex digit; a letter from A to F there would be
// read as part of the number.
const QByteArray kDpl = "\x02L\rH07\rD11\r191100801000025CONNECTION ESTABLISHED\rE\r";
const QByteArray kEpl =
    "N\r\nA10,50,0,4,1,1,N,\"CONNECTION WITH\"\r\nA10,100,0,4,1,1,N,\"PRINTER ESTABLISHED\"\r\n"
    "B10,150,0,1,3,7,200,B,\"123456\"\r\nP1\r\n";
const QByteArray kZpl =
    "^XA^CFD\r\n^FO10,50^FDCONNECTION WITH^FS\r\n^FO10,100^FDPRINTER ESTABLISHED^FS\r\n^XZ\r\n";

// Every test here drives the real window and checks what it passed to the recorded commands, what
// it wrote to this one file and which messages it showed.
class ConnectionTest : public InstallFixture {
 protected:
  QString testPrintFile() const { return documents() + "/printtest.text"; }
};

TEST_F(ConnectionTest, QueueMenuFromLpstat) {
  // A queue name ends at the first colon, so the colons inside the device address do no harm.
  // Output without a device line still yields one row, an empty one, whereas empty output yields
  // none.
  const struct {
    const char* what;
    QByteArray output;
    QStringList rows;
  } cases[] = {
      {"LF",
       "device for Office_Zebra: usb://Zebra/LP2844\ndevice for Dock: lpd://10.0.0.5/q\n",
       {"Office_Zebra", "Dock"}},
      {"CR",
       "device for Office_Zebra: usb://Zebra/LP2844\rdevice for Dock: lpd://10.0.0.5/q\r",
       {"Office_Zebra", "Dock"}},
      {"CR LF",
       "device for A: qusb://Zebra/GK420d\r\ndevice for B: file:///dev/null\r\n",
       {"A", "B"}},
      {"no line end at the end", "device for A: qusb://Zebra/GK420d\ndevice for B: x", {"A", "B"}},
      {"no queues", "lpstat: No destinations added.\n", {""}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->stand("lpstat", 0, c.output);
    fw::PopupMenu& menu = window().port();
    // Rows and gport are reset for each case, so that whatever is found afterwards comes from this
    // Open event. The value "before" shows whether the handler stored anything.
    menu.deleteAllRows();
    window().gport = "before";
    menu.fire(fw::Event::Open);
    QStringList rows;
    for (int i = 0; i < menu.listCount(); ++i) rows << menu.list(i);
    // With the "no queues" output the empty row is selected too, so gport changes from "before" to
    // an empty string; only the case without rows leaves it alone.
    EXPECT_EQ(rows, c.rows);
    // Selecting the first queue stores it for the test.
    EXPECT_EQ(window().gport, c.rows.isEmpty() ? QString("before") : c.rows.first());
  }
  EXPECT_EQ(recorder->calls("lpstat").last(), QStringList{"-v"});
}

// lpstat speaks the desktop's language ("Gerät für Office_Zebra: ..."), but not to the
// setup utility.
TEST_F(ConnectionTest, QueueMenuOnATranslatedDesktop) {
  // The script part answers first: if its condition finds a translated environment, it prints the
  // German and French lines and exits before the English output. The menu is therefore right only
  // if lpstat is run with its messages untranslated. The octal escapes are the UTF-8 bytes of the
  // accented letters.
  recorder->stand(
      "lpstat", 0, "device for Office_Zebra: usb://Zebra/LP2844\ndevice for Dock: lpd://h/q\n",
      QString("if %1; then\n"
              "  printf 'Ger\\303\\244t f\\303\\274r Office_Zebra: usb://Zebra/LP2844\\n'\n"
              "  printf 'mat\\303\\251riel pour Dock : lpd://h/q\\n'\n"
              "  exit 0\n"
              "fi")
          .arg(labelsetup_test::kSpeaksTranslated));
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
    SCOPED_TRACE(locale);
    // Lives to the end of the iteration, so the locale is set before the menu opens and lpstat
    // starts.
    labelsetup_test::TranslatedDesktop desktop(locale);
    fw::PopupMenu& menu = window().port();
    menu.deleteAllRows();
    menu.fire(fw::Event::Open);
    QStringList rows;
    for (int i = 0; i < menu.listCount(); ++i) rows << menu.list(i);
    // The parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(rows, (QStringList{"Office_Zebra", "Dock"}));
    EXPECT_EQ(window().gport, QString("Office_Zebra"));
  }
}

TEST_F(ConnectionTest, LabelByTheQueuesTalkOption) {
  // The label has three outcomes: text is written to the file and printed, an empty array leaves
  // an empty file and no job, and nullopt leaves neither. The table also fixes how the option is
  // read: the marked choice counts only at the end of its line, "E *Z" but not "*Z E"; letter case
  // and a trailing CR do not matter; and after a failing exit status the output is ignored, even
  // if it names a language.
  const struct {
    const char* what;
    int status;
    QByteArray options;
    std::optional<QByteArray> label;  // none: nothing printed, nothing written
  } cases[] = {
      {"ZPL", 0, "PageSize/Media Size: *w288h432 w288h144\nTalk/Printer Language: *Z\n", kZpl},
      {"marked choice last", 0, "Talk/Language: E *Z\n", kZpl},
      {"marked choice before others", 0, "Talk/Language: *Z E\n", std::nullopt},
      {"EPL", 0, "Talk/Printer Language: *E\n", kEpl},
      {"EPL e1, any letter case", 0, "talk/printer language: *e1\n", kEpl},
      {"EZPL, CR LF", 0, "Talk/Printer Language: *EZ\r\nSpeed/Speed: *2\r\n", kEzpl},
      {"DPL", 0, "Talk/Printer Language: *D\n", kDpl},
      {"Intermec: an empty file, no job", 0, "Talk/Printer Language: *I\n", QByteArray()},
      {"SATO: an empty file, no job", 0, "Talk/Printer Language: *S\n", QByteArray()},
      {"code outside the table", 0, "Talk/Printer Language: *TEC\n", std::nullopt},
      {"no Talk option: TSPL", 0, "PageSize/Media Size: *w288h432\n", kTspl},
      {"lpoptions fails", 1, "lpoptions: Unknown printer or class.\nTalk: *Z\n", kTspl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->clear();
    recorder->stand("lpoptions", c.status, c.options);
    // A label left by the previous case would make the check for a missing file fail, or hide that
    // nothing was written.
    QFile::remove(testPrintFile());
    window().gport = "Office Zebra";
    recorded.messages.clear();
    window().testconnect().push();
    // The queue name contains a space and must still arrive as a single argument.
    EXPECT_EQ(recorder->calls("lpoptions"), (QList<QStringList>{{"-d", "Office Zebra", "-l"}}));
    EXPECT_TRUE(recorded.messages.isEmpty());
    if (!c.label) {
      EXPECT_TRUE(recorder->calls("lpr").isEmpty());
      EXPECT_FALSE(QFile::exists(testPrintFile()));
      continue;
    }
    EXPECT_EQ(readFile(testPrintFile()), *c.label);
    if (c.label->isEmpty()) {
      EXPECT_TRUE(recorder->calls("lpr").isEmpty());
      continue;
    }
    // This has to stop the test on failure, because the next check reads the data kept from the
    // first lpr call. That check compares the bytes the command was given, not just the path.
    ASSERT_EQ(recorder->calls("lpr"),
              (QList<QStringList>{{"-l", "-P", "Office Zebra", testPrintFile()}}));
    EXPECT_EQ(recorder->kept("lpr", 0, "job"), *c.label);
  }
}

// Before the queue menu's Change handler has run, gport is empty: lpoptions fails and
// the TSPL label goes to no queue, without a message.
TEST_F(ConnectionTest, NoQueueChosen) {
  recorder->stand("lpoptions", 1, "lpoptions: Unknown printer or class.\n");
  window().gport.clear();
  recorded.messages.clear();
  window().testconnect().push();
  // The empty name is still passed as an argument of its own; if it were dropped, -l would be
  // taken as the queue name.
  EXPECT_EQ(recorder->calls("lpoptions"), (QList<QStringList>{{"-d", "", "-l"}}));
  EXPECT_EQ(recorder->calls("lpr"), (QList<QStringList>{{"-l", "-P", "", testPrintFile()}}));
  EXPECT_EQ(readFile(testPrintFile()), kTspl);
  EXPECT_TRUE(recorded.messages.isEmpty());
}

// The two failures differ in what the user sees: a file that cannot be opened in an existing
// folder gives no message, while a missing documents folder gives one. Neither may reach lpr.
TEST_F(ConnectionTest, FailuresAndSilentEnds) {
  recorder->stand("lpoptions", 0, "Talk/Printer Language: *Z\n");
  window().gport = "Office_Zebra";

  // A test-print file that cannot be opened ends the test silently.
  ASSERT_TRUE(QDir(documents()).mkpath("printtest.text"));
  recorded.messages.clear();
  window().testconnect().push();
  EXPECT_TRUE(recorded.messages.isEmpty());
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());

  // Removes the folder together with the directory that blocked the file name, so the second push
  // meets only the missing folder. The messages were empty until here, so the one expected below
  // comes from this push.
  ASSERT_TRUE(QDir(documents()).removeRecursively());
  window().testconnect().push();
  EXPECT_EQ(recorded.messages, QStringList{"Error in test connect action"});
  EXPECT_TRUE(recorder->calls("lpr").isEmpty());
}

}  // namespace
