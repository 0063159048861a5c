#pragma once
// A button that opens a small pop-up menu where it was pressed. Each item gets the press
// position, so a follow-up menu can open at the very same place. Lives on the UI thread.

#include <functional>
#include <vector>

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMenu;

namespace zavix::app {

struct UserMenuItem {
  QString title;
  QIcon icon;
  // Gets the global position of the press that opened the menu.
  std::function<void(QPoint pressPosition)> action;
  // A second, fainter line under the title; the row grows to hold it.
  QString subtitle = {};
};

class MenuButton : public QWidget {
  Q_OBJECT
 public:
  // Takes child (the visible button) into itself.
  MenuButton(QWidget* child, std::vector<UserMenuItem> items, QWidget* parent = nullptr);
  ~MenuButton() override;

  QWidget* child() const { return child_; }
  const std::vector<UserMenuItem>& items() const { return items_; }
  // The menu while it is open, else null.
  QMenu* openMenu() const { return menu_.data(); }

  // Opens the menu at a global position, as a press there does.
  void popupAt(QPoint globalPosition);

  // The same look for any press-anchored menu, so follow-up menus match this one.
  static QMenu* createMenu(const std::vector<UserMenuItem>& items, QPoint pressPosition, QWidget* parent);

 signals:
  void menuOpened(QMenu* menu);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* child_;
  std::vector<UserMenuItem> items_;
  QPointer<QMenu> menu_;
};

}  // namespace zavix::app
