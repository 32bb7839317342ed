// Menus of the desktop framework. A menu bar holds menus, a menu holds items, each
// found by its name. "Cmd+" shortcuts become the platform's standard keys.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace fw {

class MenuItem {
 public:
  explicit MenuItem(const QString& name);
  virtual ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  const QString& name() const { return name_; }
  // "&" marks the access letter; the text "-" makes the item a separator.
  QString text() const { return text_; }
  void setText(const QString& text);
  bool isSeparator() const { return text_ == QLatin1String("-"); }
  // Shortcut as written, for example "Cmd+Q"; empty for none.
  QString shortcut() const { return shortcut_; }
  void setShortcut(const QString& shortcut);
  bool autoEnable() const { return autoEnable_; }
  void setAutoEnable(bool on) { autoEnable_ = on; }

  // Appends `item` below this one, which makes this item a menu.
  void append(std::unique_ptr<MenuItem> item);
  const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }
  MenuItem* child(const QString& name) const;

  QAction* action() const { return action_; }
  // The drop-down of a menu; created with the first item appended.
  QMenu* menu() const { return menu_.get(); }

  // Chooses the item as the user would.
  void trigger();

 protected:
  // What choosing the item does; the Edit items work on the focused text field.
  virtual void chosen();
  // Enables the item for the present state when automatic enabling is on.
  virtual void updateEnabled();

 private:
  QString name_;
  QString text_;
  QString shortcut_;
  bool autoEnable_ = false;
  QAction* action_;
  std::unique_ptr<QMenu> menu_;
  std::vector<std::unique_ptr<MenuItem>> items_;
};

// The framework's quit item: quits the application with exit status 0.
class QuitMenuItem : public MenuItem {
 public:
  using MenuItem::MenuItem;

 protected:
  void chosen() override;
};

class MenuBar {
 public:
  MenuBar();
  virtual ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  void append(std::unique_ptr<MenuItem> menu);
  const std::vector<std::unique_ptr<MenuItem>>& menus() const { return menus_; }
  // The item of `name` anywhere in the bar; null when none.
  MenuItem* child(const QString& name) const;
  // Puts the bar's menus into a window's menu bar.
  void showIn(QMenuBar& bar) const;

 private:
  std::vector<std::unique_ptr<MenuItem>> menus_;
};

}  // namespace fw
