// Windows of the desktop framework: a window applies its stored layout, creates
// and owns its controls by name, runs their Open handlers and its own opening.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "control.h"

namespace fw {

class MenuBar;
class MenuItem;

struct WindowLayout {
  QString title;
  QSize size;
  QSize minimumSize{64, 64};
  QSize maximumSize{32000, 32000};
  bool resizable = true;
  bool closeBox = true;
  bool minimizeBox = true;
  bool maximizeBox = true;
  std::optional<QColor> background;
  bool visible = true;
};

class Window : public QMainWindow {
 public:
  ~Window() override;

  // The area the controls are placed on; its top left corner is (0, 0) of the
  // window coordinates.
  QWidget* content() const { return content_; }

  // Runs the layout and control-construction events, then the opening: the
  // controls' Open handlers in creation order, the window's own Open event, and
  // shows the window when its layout says it is visible.
  void construct();
  void open();
  bool isOpen() const { return opened_ && !closed_; }

  const WindowLayout& storedLayout() const { return layout_; }

  // Controls by name and in creation order.
  Control* findControl(const QString& name) const;
  template <typename C>
  C& control(const QString& name) const {
    auto* found = dynamic_cast<C*>(findControl(name));
    if (!found) throw std::logic_error("no control " + name.toStdString());
    return *found;
  }
  const std::vector<Control*>& controls() const { return order_; }
  // Controls in keyboard order: each container's controls by focus order, those
  // of a tab panel or page panel tab by tab, right after the panel.
  std::vector<Control*> focusChain() const;

  MenuBar* windowMenuBar() const { return menuBar_; }
  MenuItem& menuItem(const QString& name) const;

  // Shows the window and brings it to the front.
  void showWindow();
  // Closes the window; a closed window is gone for good.
  void closeWindow();
  // Redraws the window at once.
  void refresh();

  // The control that last asked for the keyboard focus.
  Control* focusControl() const { return focus_; }

  // Framework internals used by the controls.
  void updateShown();
  void noteFocus(Control& control) { focus_ = &control; }

 protected:
  Window();

  // Framework events answered by the window classes.
  virtual void Layout() = 0;
  virtual void CreateControls() = 0;
  virtual void Event_Open() {}
  // Called once the window has been closed.
  virtual void closed() {}

  void applyLayout(const WindowLayout& layout);
  void useMenuBar(MenuBar& menuBar);

  // Creates a control of class C in the window and adds it under `name`.
  template <typename C>
  C& add(const QString& name) {
    auto control = std::make_unique<C>(*this, name);
    C& ref = *control;
    adopt(std::move(control));
    return ref;
  }
  // Takes over a control made for this window and adds it under its name.
  void adopt(std::unique_ptr<Control> control);

  // Attaches member `handler` of the window class W to `control`.
  template <typename W, typename C>
  void attach(C& control, Event event, const QString& name, void (W::*handler)(C&)) {
    W* self = static_cast<W*>(this);
    control.attach(event, name,
                   [self, handler](Control& c) { (self->*handler)(static_cast<C&>(c)); });
  }
  template <typename W, typename C>
  void attachKeyDown(C& control, const QString& name, bool (W::*handler)(C&, const QString&)) {
    W* self = static_cast<W*>(this);
    control.attachKeyDown(name, [self, handler](Control& c, const QString& key) {
      return (self->*handler)(static_cast<C&>(c), key);
    });
  }

  void closeEvent(QCloseEvent* event) override;

 private:
  bool containerShows(const Control& control) const;
  void buildFocusChain();

  QWidget* content_;
  WindowLayout layout_;
  MenuBar* menuBar_ = nullptr;
  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Control*> order_;
  std::map<QString, Control*> byName_;
  Control* focus_ = nullptr;
  bool opened_ = false;
  bool closed_ = false;
  bool closing_ = false;
};

}  // namespace fw
