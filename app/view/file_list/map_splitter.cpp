/*
 * Draws the bar and turns a left-button drag on it into pan calls on the side bar controller: a
 * start, height updates that carry the window's height, and an end. dragging_ ties the three
 * together, so moves and releases without a press here go to the base class. Without a controller
 * no call goes out.
 */
#include "app/view/file_list/map_splitter.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/view/file_list/file_list_style.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

MapSplitter::MapSplitter(SideBarController* sideBar, QWidget* parent) : QWidget(parent), sideBar_(sideBar) {
  setFixedHeight(file_list_style::kSplitterThickness);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The widget keeps the mouse while a drag runs, so this cursor shows for the whole drag too.
  setCursor(Qt::SizeVerCursor);
  setAccessibleName(QStringLiteral("map splitter"));
}

void MapSplitter::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), file_list_style::splitterColour());
}

// Window coordinates hold still while the bar moves under the mouse; the bar's own would shift
// with each change of height.
QPointF MapSplitter::windowPosition(const QMouseEvent* event) const {
  return window()->mapFromGlobal(event->globalPosition());
}

void MapSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !sideBar_) return QWidget::mousePressEvent(event);
  dragging_ = true;
  sideBar_->onPanStart(windowPosition(event));
  event->accept();
}

void MapSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !sideBar_) return QWidget::mouseMoveEvent(event);
  sideBar_->onPanUpdateHeight(windowPosition(event), window()->height());
  event->accept();
}

void MapSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  // The drag ends even when the controller went away midway, so dragging_ is cleared before this
  // check.
  if (sideBar_) sideBar_->onPanEnd();
  event->accept();
}

void MapSplitter::enterEvent(QEnterEvent* event) {
  if (sideBar_) sideBar_->onEnter();
  QWidget::enterEvent(event);
}

void MapSplitter::leaveEvent(QEvent* event) {
  if (sideBar_) sideBar_->onExit();
  QWidget::leaveEvent(event);
}

}  // namespace zavix::app
