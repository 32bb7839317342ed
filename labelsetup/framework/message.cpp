/*
 * Passes every message to the current presenter, which is the built-in modal box unless another
 * one has been set.
 */
#include "message.h"

#include <QApplication>
#include <QMessageBox>

namespace fw {

namespace {

class ModalBox : public MessagePresenter {
 public:
  void present(const QString& text) override {
    QString shown = text;
    // CR LF must be replaced first; otherwise its CR would become a second line break.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), shown,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }
};

ModalBox gModalBox;
MessagePresenter* gPresenter = &gModalBox;

}  // namespace

MessagePresenter* setMessagePresenter(MessagePresenter* presenter) {
  MessagePresenter* before = gPresenter;
  // gPresenter is thus never null, and MsgBox() can call it unchecked. The caller keeps ownership
  // of its presenter.
  gPresenter = presenter ? presenter : &gModalBox;
  return before;
}

void MsgBox(const QString& text) {
  gPresenter->present(text);
}

}  // namespace fw
