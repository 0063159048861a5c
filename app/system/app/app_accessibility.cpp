/*
 * Supplies Qt's accessibility layer with custom interfaces for the application object, the page
 * tabs, their bar and the video progress bar. installAccessibility registers factory once; Qt then
 * calls it with a class name and an object, and it returns a new interface or null to let the
 * lookup go on. The interfaces keep no copies of state: each query reads the live widget, and
 * actions go back through the widget's own click or requestPosition. Both page-tab constructors
 * install the factory themselves.
 */
#include "app/system/app/app_accessibility.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QVariant>

#include "app/view/video/sub_widget/video_progress_bar.h"

namespace zavix::app {

namespace {

// Qt leaves pop-up windows out of the application's children, so a tool walking the tree never
// meets an open menu. Here every open pop-up whose parent is the application is one of them.
class ApplicationWithPopups : public QAccessibleApplication {
 public:
  // Pop-ups are numbered after Qt's own children, and child and indexOfChild must keep to the same
  // numbering. The list is rebuilt on each call, so the count follows menus as they open and
  // close.
  int childCount() const override { return QAccessibleApplication::childCount() + static_cast<int>(popups().size()); }

  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QWidget*> open = popups();
    // With 2 ordinary children and 1 open pop-up, index 2 becomes 0 and yields the pop-up, while
    // index 3 becomes 1 and yields null.
    index -= windows;
    return index >= 0 && index < open.size() ? QAccessible::queryAccessibleInterface(open.at(index)) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0 || child == nullptr) return index;
    // An object that is not a widget casts to null, which is never in the list, so it ends as -1.
    const int at = popups().indexOf(qobject_cast<QWidget*>(child->object()));
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
  }

 private:
  static QList<QWidget*> popups() {
    QList<QWidget*> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowType() != Qt::Popup || !top->isVisible()) continue;
      // A submenu is reached through the entry of the menu it opened from.
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(top);
      QAccessibleInterface* parent = iface != nullptr ? iface->parent() : nullptr;
      // A pop-up without a parent interface counts as a child of the application too, since no
      // other branch of the tree would lead to it.
      if (parent == nullptr || parent->object() == QCoreApplication::instance()) open.push_back(top);
    }
    return open;
  }
};

// A checkable button shown as a page tab: selected while checked, pressed to switch.
class PageTabAccessible : public QAccessibleWidget {
 public:
  explicit PageTabAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

  QString text(QAccessible::Text t) const override {
    // An accessible name set on the button wins; otherwise the visible text is returned as it
    // stands.
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = button()->isChecked();
    return s;
  }

  QStringList actionNames() const override { return {pressAction()}; }

  void doAction(const QString& name) override {
    // click() takes the same path as a mouse press, so the checked state changes and the button's
    // signals fire.
    if (name == pressAction() && button()->isEnabled()) button()->click();
  }

 private:
  // The cast holds because the constructor accepts nothing but a QAbstractButton.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The bar of the page tabs.
class PageTabListAccessible : public QAccessibleWidget {
 public:
  explicit PageTabListAccessible(QWidget* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
};

// The playback position in seconds, which a tool can read and set; setting it seeks.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressBarAccessible(VideoProgressBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    // The explicit cast matters: with two base classes the value interface lies at another address
    // than this object, and the void pointer would lose that offset.
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(QAccessible::Text t) const override {
    // Integer division drops the fraction: at 12900 ms the text reads "12 s", while currentValue
    // gives 12.9.
    if (t == QAccessible::Value) return QString::number(bar()->position().count() / 1000) + QStringLiteral(" s");
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return bar()->position().count() / 1000.0; }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // Seconds become whole milliseconds, so 12.5 requests 12500 ms; a value that does not convert
    // to a number is ignored.
    if (ok) bar()->requestPosition(std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)));
  }
  QVariant maximumValue() const override { return bar()->duration().count() / 1000.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 1.0; }

 private:
  VideoProgressBar* bar() const { return static_cast<VideoProgressBar*>(widget()); }
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
  if (object == nullptr) return nullptr;
  // The application object is not a widget, so it is settled before the cast below. Other class
  // names in its chain get null, and the lookup moves on to the next base class.
  if (object == QCoreApplication::instance()) return key == QLatin1String("QApplication") ? new ApplicationWithPopups : nullptr;
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  // Asked with the most derived class first, before Qt's own interfaces of the classes below.
  if (key == QLatin1String(VideoProgressBar::staticMetaObject.className()))
    return new ProgressBarAccessible(static_cast<VideoProgressBar*>(widget));
  if (key == QLatin1String(PageTabButton::staticMetaObject.className()))
    return new PageTabAccessible(static_cast<PageTabButton*>(widget));
  if (key == QLatin1String(PageTabBar::staticMetaObject.className())) return new PageTabListAccessible(widget);
  return nullptr;
}

}  // namespace

void installAccessibility() {
  // The flag is a plain static without locking, which relies on calls coming from the UI thread.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(factory);
}

PageTabButton::PageTabButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  // Registered before anything can ask for this button's interface, even if start-up code has not
  // done so.
  installAccessibility();
  setCheckable(true);
}

PageTabBar::PageTabBar(QWidget* parent) : QWidget(parent) { installAccessibility(); }

}  // namespace zavix::app
