/*
 * Draws one bar that resizes either the side bar's width or the map's height, as chosen at
 * construction. A left press starts a pan on the controller, each move sends an update for that
 * one dimension, and the release ends it. dragging_ marks the time between; the hover calls go out
 * regardless of it.
 */
#include "app/view/file_list/resize_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/view/file_list/file_list_style.h"

namespace zavix::app {

ResizeBar::ResizeBar(SideBarController* sideBar, Resizes what, QWidget* parent)
    : QWidget(parent), sideBar_(sideBar), what_(what) {
  // Each kind is fixed across its thickness and expands along its length, so the layout can
  // stretch it but not thicken it.
  if (what_ == Resizes::SideBarWidth) {
    setObjectName(QStringLiteral("sideBarSplitter"));
    setAccessibleName(QStringLiteral("Side bar splitter"));
    setFixedWidth(file_list_style::kSplitterThickness);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
  } else {
    setObjectName(QStringLiteral("mapSplitter"));
    setAccessibleName(QStringLiteral("map splitter"));
    setFixedHeight(file_list_style::kSplitterThickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The widget keeps the mouse while a drag runs, so this cursor shows for the whole drag too.
    setCursor(Qt::SizeVerCursor);
  }
}

void ResizeBar::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), file_list_style::splitterColour());
}

// Taken from the global position because the bar itself moves during the drag, which would shift
// its own coordinates.
QPointF ResizeBar::windowPosition(const QMouseEvent* event) const {
  return window()->mapFromGlobal(event->globalPosition());
}

void ResizeBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !sideBar_) return QWidget::mousePressEvent(event);
  dragging_ = true;
  sideBar_->onPanStart(windowPosition(event));
  event->accept();
}

void ResizeBar::mouseMoveEvent(QMouseEvent* event) {
  // dragging_ stays set if the controller goes away during a drag; moves then fall to the base
  // class until the release clears it.
  if (!dragging_ || !sideBar_) return QWidget::mouseMoveEvent(event);
  if (what_ == Resizes::SideBarWidth) {
    sideBar_->onPanUpdateWidth(windowPosition(event), window()->width());
  } else {
    sideBar_->onPanUpdateHeight(windowPosition(event), window()->height());
  }
  event->accept();
}

void ResizeBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  if (sideBar_) sideBar_->onPanEnd();
  event->accept();
}

void ResizeBar::enterEvent(QEnterEvent* event) {
  if (sideBar_) sideBar_->onEnter();
  QWidget::enterEvent(event);
}

void ResizeBar::leaveEvent(QEvent* event) {
  if (sideBar_) sideBar_->onExit();
  QWidget::leaveEvent(event);
}

}  // namespace zavix::app
