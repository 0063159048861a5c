#pragma once
// The 2-pixel bar between the map and the tabs; dragging it changes the map's height through the
// side bar controller, which applies the limits. Positions go out in the window's coordinates.

#include <QPointer>
#include <QWidget>

#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {


class MapSplitter : public QWidget {
  Q_OBJECT
 public:
  explicit MapSplitter(SideBarController* sideBar, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPointF windowPosition(const QMouseEvent* event) const;

  // Guarded: the registry may let the controller go before the widgets.
  QPointer<SideBarController> sideBar_;
  bool dragging_ = false;
};

}  // namespace zavix::app
