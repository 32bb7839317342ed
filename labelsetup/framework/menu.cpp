/*
 * Builds menus from a tree of items, each wrapping a toolkit action and, once something is
 * appended below it, a drop-down as well. A choice by mouse, shortcut or trigger() reaches the
 * virtual chosen(), while updateEnabled() refreshes the enabled state just before a drop-down
 * shows and inside trigger(). The tree owns the actions and drop-downs; a window's menu bar only
 * displays them, so several windows can share one tree.
 */
#include "menu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "application.h"

namespace fw {

namespace {

// The platform's standard keys for a "Cmd+<letter>" shortcut, else Ctrl+<letter>.
QList<QKeySequence> standardKeys(const QString& shortcut) {
  if (shortcut.isEmpty()) return {};
  QString key = shortcut;
  if (key.startsWith(QLatin1String("Cmd+"), Qt::CaseInsensitive)) key = key.mid(4);
  static const struct {
    const char* letter;
    QKeySequence::StandardKey standard;
  } kStandard[] = {{"Q", QKeySequence::Quit},
                   {"Z", QKeySequence::Undo},
                   {"X", QKeySequence::Cut},
                   {"C", QKeySequence::Copy},
                   {"V", QKeySequence::Paste}};
  QList<QKeySequence> keys;
  for (const auto& s : kStandard) {
    if (key.compare(QLatin1String(s.letter), Qt::CaseInsensitive) == 0) {
      keys = QKeySequence::keyBindings(s.standard);
    }
  }
  // The Ctrl form is removed from the platform's bindings and put back in front, so it occurs once
  // and comes first as the primary shortcut. "Cmd+c" gives Ctrl+C followed by any other Copy
  // bindings; "Cmd+K" matches no table row and gives Ctrl+K alone.
  const QKeySequence ctrl(QStringLiteral("Ctrl+") + key.toUpper());
  keys.removeAll(ctrl);
  keys.prepend(ctrl);
  return keys;
}

QLineEdit* focusedField() {
  return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

}  // namespace

MenuItem::MenuItem(const QString& name) : name_(name), action_(new QAction) {
  action_->setObjectName(name);
  // The menu bar is the application's: its shortcuts work in every window.
  action_->setShortcutContext(Qt::ApplicationShortcut);
  // The call is resolved when the signal arrives, so a subclass's chosen() runs. The lambda keeps
  // this object's address, which holds because items cannot be copied.
  QObject::connect(action_, &QAction::triggered, action_, [this] { chosen(); });
}

MenuItem::~MenuItem() {
  // Children go first, while the drop-down that lists their actions still exists; then the
  // drop-down, and last the action it hangs on.
  items_.clear();
  menu_.reset();
  delete action_;
}

void MenuItem::setText(const QString& text) {
  text_ = text;
  // The text "-" makes a separator line; a separator with a text would show it as a
  // section heading.
  action_->setText(isSeparator() ? QString() : text);
  action_->setSeparator(isSeparator());
  if (menu_) menu_->setTitle(text);
}

void MenuItem::setShortcut(const QString& shortcut) {
  shortcut_ = shortcut;
  action_->setShortcuts(standardKeys(shortcut));
}

void MenuItem::append(std::unique_ptr<MenuItem> item) {
  // The drop-down takes the text and name set so far; a later setText() also renames it.
  if (!menu_) {
    menu_ = std::make_unique<QMenu>(text_);
    menu_->setObjectName(name_);
    action_->setMenu(menu_.get());
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
      for (const auto& child : items_) child->updateEnabled();
    });
  }
  // The drop-down only refers to the action; ownership stays with the item, which items_ keeps
  // alive.
  menu_->addAction(item->action());
  items_.push_back(std::move(item));
}

MenuItem* MenuItem::child(const QString& name) const {
  // Searches depth first, each item before its own children, so the first match in menu order wins
  // when a name occurs twice. The item's own name is not tested.
  for (const auto& item : items_) {
    if (item->name() == name) return item.get();
    if (MenuItem* found = item->child(name)) return found;
  }
  return nullptr;
}

void MenuItem::trigger() {
  // The enabled state may date from the last time the menu was shown, so it is refreshed before it
  // decides whether the choice goes through.
  updateEnabled();
  if (action_->isEnabled()) action_->trigger();
}

void MenuItem::chosen() {
  QLineEdit* field = focusedField();
  if (!field) return;
  if (name_ == QLatin1String("EditUndo")) field->undo();
  if (name_ == QLatin1String("EditCut")) field->cut();
  if (name_ == QLatin1String("EditCopy")) field->copy();
  if (name_ == QLatin1String("EditPaste")) field->paste();
  // With no selection, del() would remove the character after the cursor, which is why automatic
  // enabling asks for selected text.
  if (name_ == QLatin1String("EditClear")) field->del();
}

void MenuItem::updateEnabled() {
  // Items without automatic enabling keep the state they were given. With it, an item whose name
  // is not one of the Edit names below is enabled every time.
  if (!autoEnable_ || isSeparator() || menu_) return;
  QLineEdit* field = focusedField();
  bool enabled = true;
  if (name_ == QLatin1String("EditUndo")) {
    enabled = field && field->isUndoAvailable();
  } else if (name_ == QLatin1String("EditClear")) {
    enabled = field && field->hasSelectedText() && !field->isReadOnly();
  } else if (name_ == QLatin1String("EditCut")) {
    // A masked field gives nothing away to the clipboard.
    enabled = field && field->hasSelectedText() && !field->isReadOnly() &&
              field->echoMode() == QLineEdit::Normal;
  } else if (name_ == QLatin1String("EditCopy")) {
    enabled = field && field->hasSelectedText() && field->echoMode() == QLineEdit::Normal;
  } else if (name_ == QLatin1String("EditPaste")) {
    enabled = field && !field->isReadOnly() && !QApplication::clipboard()->text().isEmpty();
  }
  action_->setEnabled(enabled);
}

void QuitMenuItem::chosen() {
  Application::quit(0);
}

MenuBar::MenuBar() = default;

MenuBar::~MenuBar() = default;

void MenuBar::append(std::unique_ptr<MenuItem> menu) {
  menus_.push_back(std::move(menu));
}

MenuItem* MenuBar::child(const QString& name) const {
  for (const auto& menu : menus_) {
    if (menu->name() == name) return menu.get();
    if (MenuItem* found = menu->child(name)) return found;
  }
  return nullptr;
}

void MenuBar::showIn(QMenuBar& bar) const {
  // A menu with items is added as a drop-down, one without as a plain entry. Neither call hands
  // ownership to the bar.
  for (const auto& menu : menus_) {
    if (menu->menu()) {
      bar.addMenu(menu->menu());
    } else {
      bar.addAction(menu->action());
    }
  }
}

}  // namespace fw
