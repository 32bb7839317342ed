// Modal message boxes. Every message of the program goes through one presenter:
// by default a modal box with an OK button; tests put a recorder in its place.
#pragma once

#include <QString>

namespace fw {

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows `text` and returns once the user has dismissed it.
  virtual void present(const QString& text) = 0;
};

// Replaces the presenter; null brings back the modal box. Returns the one before.
MessagePresenter* setMessagePresenter(MessagePresenter* presenter);

// Shows a modal message box with `text`; CR, LF and CR LF start new lines.
void MsgBox(const QString& text);

}  // namespace fw
