// Fixture of the installer, connection-test and maintenance tests: labelsetup started
// with stand-ins for the CUPS tools and sudo that record how they were run, a home
// folder with a documents folder, a working folder and a settings folder of the
// test's own, and a boot volume and serial ports of its own for the maintenance panel.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "fixtures.h"
#include "serial.h"
#include "window1.h"

namespace labelsetup_test {

// Records every run of the stand-in tools in one folder: run n of tool T leaves
// T.n.args (one argument a line), and what the tool kept of it (lpr: T.n.job, the
// printed file; sudo: T.n.stdin and T.n.env).
class ToolRecorder {
 public:
  explicit ToolRecorder(ToolDir& tools);
  // A stand-in `name` that records its runs, prints `output` and ends with `status`.
  // `body` runs after the recording, with $n the run's number and $rec the folder.
  void stand(const QString& name, int status = 0, const QByteArray& output = {},
             const QString& body = {});
  // Forgets every run so far; the stand-ins stay as they are.
  void clear();
  // The arguments of every run of `name`, in order.
  QList<QStringList> calls(const QString& name) const;
  QByteArray kept(const QString& name, int run, const QString& what) const;
  QString dir() const { return dir_.path(); }

 private:
  ToolDir& tools_;
  QTemporaryDir dir_;
};

class InstallFixture : public StartedApp {
 protected:
  void SetUp() override;
  void TearDown() override;

  labelsetup::Window1& window();
  // Runs the protected Window1.installprinter.
  void install(int connectiontype);
  // Driver and device lists as "Get Printer Types" leaves them, the given rows selected.
  void setDrivers(const QStringList& files, int selected = 0);
  void setDevices(const QStringList& uris, int selected = 0);

  QString documents() const;
  QString workingFolder() const { return work_.path(); }
  // A path on the test's boot volume.
  QString onRoot(const QString& path) const { return root_.path() + path; }
  bool writeFile(const QString& path, const QByteArray& bytes) const;
  QByteArray readFile(const QString& path) const;

  ToolDir tools;
  std::unique_ptr<ToolRecorder> recorder;
  // The system's serial ports, by name (none unless a test lists some).
  QStringList ports;

 private:
  QTemporaryDir home_;
  QTemporaryDir work_;
  QTemporaryDir root_;
  fw::SerialPortLister systemPorts_;
  QByteArray oldBackendDir_;
  QString oldCurrent_;
  QByteArray oldHome_;
  QByteArray oldConfig_;
};

}  // namespace labelsetup_test
