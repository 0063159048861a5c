#pragma once
// Helpers for a window that draws its own frame: dragging the title bar moves the window,
// pressing near an edge resizes it, and the window buttons minimize, maximize and close.
// Moves and resizes are handed to the window manager; where it cannot do them (no
// window manager, some platforms) the helpers move and resize the window themselves.
// UI thread only.

#include <functional>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

namespace zavix::platform {

// The edges of a size x size area that pos lies within border pixels of.
Qt::Edges edgesAt(const QSize& size, const QPoint& pos, int border);

// The cursor that shows a resize from those edges (the arrow when there are none).
Qt::CursorShape cursorForEdges(Qt::Edges edges);

// start moved by delta at the given edges, never smaller than minimum; the edges
// opposite the moved ones stay put.
QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum);

// System move / resize of widget's window; false when the platform cannot start one.
bool startWindowMove(QWidget* widget);
bool startWindowResize(QWidget* widget, Qt::Edges edges);

void minimizeWindow(QWidget* widget);
void toggleMaximizeWindow(QWidget* widget);
bool isWindowMaximized(const QWidget* widget);
void closeWindow(QWidget* widget);

// Presses on area (or on children that ignore them) move its window; a double click
// toggles maximized.
void makeMoveArea(QWidget* area);

// Presses within border pixels of window's edges resize it; the cursor shows the edge.
// Inactive while the window is maximized.
void makeResizeBorder(QWidget* window, int border = 6);

// The window facility's prevent-close: while it is on, a close request of the window (its
// close button, the window manager, close()) is refused and handed to onCloseRequested, which
// decides. Switching it off lets the next close through.
class CloseGuard : public QObject {
 public:
  explicit CloseGuard(QWidget* window);
  void setPreventClose(bool on) { preventClose_ = on; }
  bool isPreventClose() const { return preventClose_; }
  std::function<void()> onCloseRequested;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  bool preventClose_ = false;
};

}  // namespace zavix::platform
