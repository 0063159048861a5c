#include "app/view/dialog/menu_button/menu_button.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace zavix::app {

namespace {

constexpr int kRowHeight = 30;
constexpr int kRowWidth = 150;
constexpr int kIconSize = 18;
constexpr int kTwoLineRowHeight = 44;

// One row of the pop-up: the icon at the left and the title centred over the row, which a
// plain menu entry cannot do.
class MenuRow : public QWidget {
 public:
  MenuRow(const UserMenuItem& item, std::function<void()> choose, QWidget* parent)
      : QWidget(parent), title_(item.title), subtitle_(item.subtitle), icon_(item.icon), choose_(std::move(choose)) {
    setAccessibleName(item.title);
    if (!subtitle_.isEmpty()) setAccessibleDescription(subtitle_);
    setToolTip(QString());
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The menu gives the focus to the row the arrows reach, which then shows as the hovered one.
    setFocusPolicy(Qt::TabFocus);
    if (subtitle_.isEmpty()) {
      setMinimumSize(kRowWidth, kRowHeight);
    } else {
      const int textWidth = std::max(fontMetrics().horizontalAdvance(title_),
                                     fontMetrics().horizontalAdvance(subtitle_));
      setMinimumSize(std::max(kRowWidth, textWidth + kIconSize + 34), kTwoLineRowHeight);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) p.fillRect(rect(), QColor(255, 255, 255, 28));
    if (!icon_.isNull()) {
      const QRect iconRect(10, (height() - kIconSize) / 2, kIconSize, kIconSize);
      icon_.paint(&p, iconRect);
    }
    p.setPen(QColor(0xE6, 0xE8, 0xEB));
    if (subtitle_.isEmpty()) {
      p.drawText(rect(), Qt::AlignCenter, title_);
      return;
    }
    // Two lines beside the icon, left-aligned, as a long drive path would not centre well.
    const QRect text = rect().adjusted(kIconSize + 20, 4, -10, -4);
    p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom, title_);
    QFont small = p.font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    p.setPen(QColor(0x9A, 0xA0, 0xA8));
    p.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               QFontMetrics(small).elidedText(subtitle_, Qt::ElideMiddle, text.width()));
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose_();
  }

 private:
  QString title_;
  QString subtitle_;
  QIcon icon_;
  std::function<void()> choose_;
};

}  // namespace

MenuButton::MenuButton(QWidget* child, std::vector<UserMenuItem> items, QWidget* parent)
    : QWidget(parent), child_(child), items_(std::move(items)) {
  const QString tip = QStringLiteral("open file/folder");
  setToolTip(tip);
  setAccessibleName(tip);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child_ != nullptr) {
    layout->addWidget(child_);
    if (child_->toolTip().isEmpty()) child_->setToolTip(tip);
    if (child_->accessibleName().isEmpty()) child_->setAccessibleName(tip);
    // The child is usually a button that would take the press for itself.
    child_->installEventFilter(this);
  }
}

// The open menu is a child of the button and goes with it.
MenuButton::~MenuButton() = default;

QMenu* MenuButton::createMenu(const std::vector<UserMenuItem>& items, QPoint pressPosition, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu { background: #2B2E33; border: 1px solid #3A3E45; padding: 4px 0; }"));
  for (const UserMenuItem& item : items) {
    auto* action = new QWidgetAction(menu);
    // Assistive tools read the menu entry by the action's text alone, so it carries both lines.
    action->setText(item.subtitle.isEmpty() ? item.title : item.title + QStringLiteral(", ") + item.subtitle);
    auto run = item.action;
    QPointer<QMenu> guard(menu);
    auto choose = [guard, run, pressPosition] {
      // The menu goes first, so that a follow-up menu opened by the action is not its child.
      if (guard) guard->close();
      if (run) run(pressPosition);
    };
    action->setDefaultWidget(new MenuRow(item, choose, menu));
    // Return on the row the arrows reached triggers the entry instead of a click on it.
    QObject::connect(action, &QAction::triggered, menu, choose);
    menu->addAction(action);
  }
  return menu;
}

void MenuButton::popupAt(QPoint globalPosition) {
  if (menu_) menu_->close();
  menu_ = createMenu(items_, globalPosition, this);
  menu_->popup(globalPosition);
  emit menuOpened(menu_);
}

bool MenuButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && event->type() == QEvent::KeyPress) {
    // From the keyboard the menu opens at the button, the pointer being anywhere.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      popupAt(child_->mapToGlobal(QPoint(0, child_->height())));
      return true;
    }
  }
  if (watched == child_ && event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton) {
      popupAt(e->globalPosition().toPoint());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MenuButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    popupAt(event->globalPosition().toPoint());
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace zavix::app
