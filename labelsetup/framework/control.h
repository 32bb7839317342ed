// Controls of the desktop framework. A control belongs to one window, has a name
// there, is placed in window coordinates whatever its container, and delivers its
// events to the handlers attached to it.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;
class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class QCheckBox;
class QTabWidget;
class QTreeWidget;
class QProgressBar;

namespace fw {

class Window;

enum class Event { Open, Change, Action, KeyDown };

enum class Align { Left = 0, Center = 1, Right = 2 };

// Where a control sits: on the window itself, or on page `page` of a tab panel or
// page panel, or inside a canvas (page 0). The container shows and hides it.
struct Container {
  class Control* panel = nullptr;
  int page = 0;
};

class Control {
 public:
  using Handler = std::function<void(Control&)>;
  using KeyHandler = std::function<bool(Control&, const QString& key)>;
  struct Attached {
    Event event;
    QString handler;
  };

  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const QString& name() const { return name_; }
  virtual const char* className() const = 0;
  Window& window() const { return window_; }
  // The toolkit widget that shows the control; none for controls without a place.
  QWidget* widget() const { return widget_; }

  // Position and size in window coordinates.
  QRect bounds() const { return bounds_; }
  void setBounds(int left, int top, int width, int height);

  const Container& container() const { return container_; }
  void setContainer(Control& panel, int page = 0);

  // Place in the keyboard focus order within the container.
  int tabIndex() const { return tabIndex_; }
  void setTabIndex(int index) { tabIndex_ = index; }

  // The control's own visibility; it is shown when its container shows too.
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  // Whether the control is on screen now.
  bool shown() const;

  bool enabled() const;
  void setEnabled(bool enabled);

  // Text size in pixels; 0 is the framework's default size.
  int textSize() const { return textSize_; }
  void setTextSize(int size);

  bool lockBottom() const { return lockBottom_; }
  void setLockBottom(bool lock) { lockBottom_ = lock; }

  // Gives the keyboard focus to the control (once it is shown, when it is hidden).
  void setFocus();

  void attach(Event event, const QString& handler, Handler fn);
  void attachKeyDown(const QString& handler, KeyHandler fn);
  const std::vector<Attached>& attached() const { return attached_; }

  // Runs the handler of `event`, when one is attached.
  void fire(Event event);
  // Runs the KeyDown handler; true when it consumed the key.
  bool fireKeyDown(const QString& key);

  // Whether the control holds other controls (tab panel, page panel, canvas).
  virtual bool isContainer() const { return false; }
  // Whether this container shows its controls of `page` now (a canvas has one page).
  virtual bool showsPage(int page) const;

 protected:
  Control(Window& window, const QString& name, QWidget* widget);
  // Called when the control's bounds or text size change.
  virtual void placed() {}

 private:
  Window& window_;
  QString name_;
  QWidget* widget_;
  QRect bounds_;
  Container container_;
  int tabIndex_ = 0;
  bool visible_ = true;
  int textSize_ = 0;
  bool lockBottom_ = false;
  std::vector<Attached> attached_;
  Handler open_, change_, action_;
  KeyHandler keyDown_;
};

class StaticText : public Control {
 public:
  StaticText(Window& window, const QString& name);
  const char* className() const override { return "StaticText"; }
  QString text() const { return text_; }
  void setText(const QString& text);
  Align alignment() const { return align_; }
  void setAlignment(Align align);
  bool multiline() const { return multiline_; }
  void setMultiline(bool multiline);
  QColor textColor() const { return color_; }
  void setTextColor(const QColor& color);
  QLabel* label() const;

  // The smallest pixel size to which a text is made smaller to fit its bounds.
  static constexpr int kSmallestTextSize = 9;

 protected:
  void placed() override;

 private:
  // Fits the text into the stored bounds: at the text size when it fits there, on one line
  // or (multiline, or when the height takes more lines) wrapped at the width; else at the
  // largest smaller size at which it fits, down to kSmallestTextSize.
  void fitText();

  QString text_;
  Align align_ = Align::Left;
  bool multiline_ = false;
  QColor color_{0, 0, 0};
};

class EditField : public Control {
 public:
  EditField(Window& window, const QString& name);
  const char* className() const override { return "EditField"; }
  QString text() const;
  void setText(const QString& text);
  bool password() const;
  void setPassword(bool masked);
  QLineEdit* lineEdit() const;
};

class PopupMenu : public Control {
 public:
  PopupMenu(Window& window, const QString& name);
  const char* className() const override { return "PopupMenu"; }
  void addRow(const QString& text);
  void deleteAllRows();
  int listCount() const;
  QString list(int row) const;
  // Selected row, -1 for none. Selecting another row, by code or by the user, runs
  // the Change handler; a row outside the list leaves the selection as it is.
  int listIndex() const;
  void setListIndex(int row);
  // Text of the selected row; empty when none is selected.
  QString text() const;
  QComboBox* comboBox() const;

 private:
  int lastIndex_ = -1;
};

class PushButton : public Control {
 public:
  PushButton(Window& window, const QString& name);
  const char* className() const override { return "PushButton"; }
  QString caption() const;
  void setCaption(const QString& caption);
  // Presses the button: runs its Action handler.
  void push();
  QPushButton* button() const;
};

class CheckBox : public Control {
 public:
  CheckBox(Window& window, const QString& name);
  const char* className() const override { return "CheckBox"; }
  QString caption() const;
  void setCaption(const QString& caption);
  bool value() const;
  void setValue(bool checked);
  QCheckBox* checkBox() const;
};

class TabPanel : public Control {
 public:
  TabPanel(Window& window, const QString& name);
  const char* className() const override { return "TabPanel"; }
  void setTabs(const QStringList& captions);
  QStringList tabs() const;
  // The tab shown, from 0. Changing it runs the Change handler.
  int value() const;
  void setValue(int tab);
  bool isContainer() const override { return true; }
  bool showsPage(int page) const override;
  QTabWidget* tabWidget() const;
};

class PagePanel : public Control {
 public:
  PagePanel(Window& window, const QString& name);
  const char* className() const override { return "PagePanel"; }
  int pageCount() const { return pageCount_; }
  void setPageCount(int count) { pageCount_ = count; }
  // The page shown, from 0; a page outside the panel is ignored.
  int value() const { return value_; }
  void setValue(int page);
  bool isContainer() const override { return true; }
  bool showsPage(int page) const override;

 private:
  int pageCount_ = 1;
  int value_ = 0;
};

class Canvas : public Control {
 public:
  Canvas(Window& window, const QString& name);
  const char* className() const override { return "Canvas"; }
  bool isContainer() const override { return true; }
};

class Listbox : public Control {
 public:
  Listbox(Window& window, const QString& name);
  const char* className() const override { return "Listbox"; }
  void setColumnCount(int count);
  int columnCount() const;
  // Column widths as a comma-separated text of pixel widths.
  void setColumnWidths(const QString& widths);
  QString columnWidths() const { return columnWidths_; }
  void addRow(const QString& text);
  void deleteAllRows();
  int listCount() const;
  // Text of the first cell of `row`; empty for a row outside the list.
  QString list(int row) const;
  QString cell(int row, int column) const;
  void setCell(int row, int column, const QString& text);
  QTreeWidget* treeWidget() const;

 private:
  QString columnWidths_;
};

class ProgressBar : public Control {
 public:
  ProgressBar(Window& window, const QString& name);
  const char* className() const override { return "ProgressBar"; }
  // -1 stands for no progress shown.
  int value() const { return value_; }
  void setValue(int value);
  int maximum() const { return maximum_; }
  void setMaximum(int maximum);
  QProgressBar* progressBar() const;

 private:
  int value_ = 0;
  int maximum_ = 100;
};

}  // namespace fw
