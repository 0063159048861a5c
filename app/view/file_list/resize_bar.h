#pragma once
// The 2-pixel bars that resize the side bar: the one before it changes its width, the one between
// the map and the tabs the map's height. Drags go to the side bar controller, which applies the
// limits; positions go out in the window's coordinates.

#include <QPointer>
#include <QWidget>

#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

class ResizeBar : public QWidget {
  Q_OBJECT
 public:
  enum class Resizes { SideBarWidth, MapHeight };

  ResizeBar(SideBarController* sideBar, Resizes what, QWidget* parent = nullptr);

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
  Resizes what_;
  bool dragging_ = false;
};

}  // namespace zavix::app
