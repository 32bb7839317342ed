/*
 * Runs a window's life from construction to deletion and keeps its controls in creation order and
 * by name. construct() has to come before open(): it lets the subclass set the layout and create
 * its controls, then links the focus order and works out what shows. Showing is computed here for
 * each control from its own flag and its chain of containers. Closing ends in closeEvent(), which
 * schedules the window's deletion.
 */
#include "window.h"

#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <algorithm>

#include "menu.h"

namespace fw {

Window::Window() : content_(new QWidget) {
  content_->setObjectName(QStringLiteral("content"));
  setCentralWidget(content_);
}

Window::~Window() {
  // The controls' widgets go first, so that no widget reports to a control that is
  // already gone.
  delete content_;
  // updateShown() returns early on null, so a late call during destruction touches no deleted
  // widget.
  content_ = nullptr;
}

void Window::construct() {
  Layout();
  CreateControls();
  buildFocusChain();
  updateShown();
}

void Window::open() {
  for (Control* control : order_) control->fire(Event::Open);
  Event_Open();
  // Set after the Open handlers, so isOpen() is still false while they run.
  opened_ = true;
  if (layout_.visible) showWindow();
}

void Window::applyLayout(const WindowLayout& layout) {
  layout_ = layout;
  setWindowTitle(layout.title);

  // The customize hint drops the default title bar buttons, leaving those added below. Changing
  // the flags hides a window already on screen, so this belongs before showing.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (layout.closeBox) flags |= Qt::WindowCloseButtonHint;
  if (layout.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (layout.maximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);

  if (layout.resizable) {
    content_->setMinimumSize(layout.minimumSize);
    content_->setMaximumSize(layout.maximumSize);
    content_->resize(layout.size);
    resize(layout.size);
  } else {
    content_->setFixedSize(layout.size);
    // Makes the outer window follow the fixed content size, with room for a menu bar.
    if (QLayout* frame = QMainWindow::layout()) frame->setSizeConstraint(QLayout::SetFixedSize);
  }
  if (layout.background) {
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, *layout.background);
    content_->setPalette(palette);
    content_->setAutoFillBackground(true);
  }
}

void Window::useMenuBar(MenuBar& bar) {
  // The bar is not owned and must stay alive while menuItem() is used; the toolkit menu bar made
  // here belongs to the window.
  menuBar_ = &bar;
  auto* shown = new QMenuBar;
  bar.showIn(*shown);
  setMenuBar(shown);
}

MenuItem& Window::menuItem(const QString& name) const {
  MenuItem* item = menuBar_ ? menuBar_->child(name) : nullptr;
  if (!item) throw std::logic_error("no menu item " + name.toStdString());
  return *item;
}

void Window::adopt(std::unique_ptr<Control> control) {
  Control* raw = control.get();
  // A repeated name makes lookup find the newer control, while both stay owned and in creation
  // order.
  byName_[raw->name()] = raw;
  order_.push_back(raw);
  owned_.push_back(std::move(control));
  updateShown();
}

Control* Window::findControl(const QString& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

bool Window::containerShows(const Control& control) const {
  const Container& in = control.container();
  if (!in.panel) return true;
  // Climbs through nested containers: a control on page 1 of a tab panel shows only if the panel
  // is visible, is itself shown by its containers, and has page 1 in front.
  return in.panel->visible() && containerShows(*in.panel) && in.panel->showsPage(in.page);
}

void Window::updateShown() {
  if (!content_) return;
  for (Control* control : order_) {
    if (QWidget* widget = control->widget()) {
      widget->setVisible(control->visible() && containerShows(*control));
    }
  }
}

std::vector<Control*> Window::focusChain() const {
  std::vector<Control*> chain;
  // Adds the controls of one container (or page of it), then recurses.
  auto addFrom = [&](auto&& self, const Control* panel, int page) -> void {
    std::vector<Control*> here;
    for (Control* control : order_) {
      if (!control->widget()) continue;
      const Container& in = control->container();
      if (in.panel == panel && (!panel || in.page == page)) here.push_back(control);
    }
    // The sort is stable, so controls with equal tab indexes keep their creation order.
    std::stable_sort(here.begin(), here.end(), [](const Control* a, const Control* b) {
      return a->tabIndex() < b->tabIndex();
    });
    // With field A, a tab panel T holding x on page 0 and y on page 1, then field B, the chain is
    // A, T, x, y, B. Hidden pages are included.
    for (Control* control : here) {
      chain.push_back(control);
      if (!control->isContainer()) continue;
      int pages = 1;
      if (auto* tabs = dynamic_cast<const TabPanel*>(control))
        pages = static_cast<int>(tabs->tabs().size());
      if (auto* panelPages = dynamic_cast<const PagePanel*>(control))
        pages = panelPages->pageCount();
      for (int p = 0; p < pages; ++p) self(self, control, p);
    }
  };
  addFrom(addFrom, nullptr, 0);
  return chain;
}

void Window::buildFocusChain() {
  // The toolkit chains only widgets that can take the focus.
  QWidget* previous = nullptr;
  for (Control* control : focusChain()) {
    QWidget* widget = control->widget();
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void Window::showWindow() {
  show();
  raise();
  activateWindow();
}

void Window::closeWindow() {
  if (closed_) return;
  // Tells closeEvent() that the program is closing the window, which it accepts even without a
  // close box.
  closing_ = true;
  close();
}

void Window::refresh() {
  repaint();
}

void Window::closeEvent(QCloseEvent* event) {
  if (!closing_ && !layout_.closeBox) {
    // Without a close box only the program closes the window.
    event->ignore();
    return;
  }
  event->accept();
  // Set before closed() runs, so isOpen() is already false there.
  closed_ = true;
  closed();
  // Deletion waits for the event loop, so a handler that closed its own window can still finish.
  // The window must therefore be created with new and not deleted elsewhere after closing.
  deleteLater();
}

}  // namespace fw
