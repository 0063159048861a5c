#pragma once
// What assistive tools (AT-SPI on Linux) get beyond Qt's own interfaces: open pop-up menus as
// children of the application, page tabs that switch their page, and the playback position as
// a value they can read and set. Lives on the UI thread.

#include <QAccessible>
#include <QPushButton>
#include <QWidget>

namespace zavix::app {

// Installs the interfaces once; later calls do nothing. Call before the first window is shown:
// the application's interface is made once and then kept.
void installAccessibility();

// A checkable button that is one page tab of a tab list: a screen reader reads it as a tab,
// selected while checked, and its press action switches to its page.
class PageTabButton : public QPushButton {
  Q_OBJECT
 public:
  PageTabButton(const QString& text, QWidget* parent = nullptr);
};

// The bar holding the page tabs: their tab list.
class PageTabBar : public QWidget {
  Q_OBJECT
 public:
  explicit PageTabBar(QWidget* parent = nullptr);
};

}  // namespace zavix::app
