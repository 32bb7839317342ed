#include "fixtures.h"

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
