/*
 * Gives a window its move area, resize border and window buttons from inside its own widgets, and
 * can hold back its closing. Event filters turn mouse presses into a move or resize which the
 * window system is asked to carry out first; only when it refuses does a manual drag follow the
 * pointer until the button is released. The geometry helpers decide which edges lie under the
 * pointer, which cursor suits them and what rectangle a drag yields. The window functions accept
 * any widget in the window and act on its top-level window.
 */
#include "platform/window_frame.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace zavix::platform {

// A corner yields two edges: with an 800x600 size and a border of 6, position (797, 2) gives right
// and top, since 797 >= 794 and 2 < 6. A position outside the size gives no edges, even one just
// past the border.
Qt::Edges edgesAt(const QSize& size, const QPoint& pos, int border) {
  Qt::Edges edges;
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) return edges;
  if (pos.x() < border) edges |= Qt::LeftEdge;
  if (pos.x() >= size.width() - border) edges |= Qt::RightEdge;
  if (pos.y() < border) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - border) edges |= Qt::BottomEdge;
  return edges;
}

Qt::CursorShape cursorForEdges(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // Top-left and bottom-right share the falling diagonal, the other two corners the rising one.
    // With the left edge set, top decides; otherwise bottom does.
    const bool falling = (edges & Qt::LeftEdge) ? bool(edges & Qt::TopEdge) : bool(edges & Qt::BottomEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  if (horizontal) return Qt::SizeHorCursor;
  if (vertical) return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}

// Only the named edges move, and each is clamped against its opposite, which stays put. QRect's
// right is left + width - 1, hence the ones. With left 100, right 499 and a minimum width of 300,
// dragging the left edge by 150 asks for 250 but stops at 499 - 300 + 1 = 200, leaving exactly
// 300.
QRect resizedGeometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum) {
  int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
  // A widget without a minimum size reports 0, so at least one pixel is kept and the rectangle
  // cannot turn inside out.
  const int minW = std::max(1, minimum.width()), minH = std::max(1, minimum.height());
  if (edges & Qt::LeftEdge) left = std::min(left + delta.x(), right - minW + 1);
  if (edges & Qt::RightEdge) right = std::max(right + delta.x(), left + minW - 1);
  if (edges & Qt::TopEdge) top = std::min(top + delta.y(), bottom - minH + 1);
  if (edges & Qt::BottomEdge) bottom = std::max(bottom + delta.y(), top + minH - 1);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

QWindow* handleOf(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  // Null until the top-level widget has a native window, so callers must check.
  return widget->window()->windowHandle();
}

// Drags that the window manager would not take: moves or resizes the window by hand
// while the button stays down. Shared by the move area and the resize border.
class ManualDrag {
 public:
  void begin(QWidget* window, Qt::Edges edges, const QPoint& globalPos) {
    window_ = window;
    edges_ = edges;
    pressGlobal_ = globalPos;
    // Each move is reckoned from this geometry and the press point, not from the previous step. A
    // pointer that overshoots the minimum size and comes back therefore meets the edge again where
    // it left it.
    startGeometry_ = window->geometry();
    active_ = true;
  }
  bool active() const { return active_; }
  void move(const QPoint& globalPos) {
    if (!active_ || window_ == nullptr) return;
    const QPoint delta = globalPos - pressGlobal_;
    // No edges stands for moving the whole window.
    if (edges_ == Qt::Edges{}) {
      window_->move(startGeometry_.topLeft() + delta);
    } else {
      window_->setGeometry(resizedGeometry(startGeometry_, edges_, delta, window_->minimumSize()));
    }
  }
  void end() { active_ = false; }

 private:
  QWidget* window_ = nullptr;
  Qt::Edges edges_;
  QPoint pressGlobal_;
  QRect startGeometry_;
  bool active_ = false;
};

class MoveAreaFilter : public QObject {
 public:
  explicit MoveAreaFilter(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* area = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        // If the system takes the move, drag_ stays inactive and the later move and release events
        // pass through to the area.
        if (!startWindowMove(area)) drag_.begin(area->window(), {}, e->globalPosition().toPoint());
        return true;
      }
      case QEvent::MouseMove:
        if (!drag_.active()) return false;
        drag_.move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
      case QEvent::MouseButtonRelease:
        if (!drag_.active()) return false;
        drag_.end();
        return true;
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        // Ends a manual drag before the window changes state, or the next mouse move would still
        // shift it from its old geometry.
        drag_.end();
        toggleMaximizeWindow(area);
        return true;
      default:
        return false;
    }
  }

 private:
  ManualDrag drag_;
};

class ResizeBorderFilter : public QObject {
 public:
  ResizeBorderFilter(QWidget* window, int border) : QObject(window), window_(window), border_(border) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (drag_.active()) {
          drag_.move(e->globalPosition().toPoint());
          return true;
        }
        // Returning false afterwards lets the window handle plain hovering as usual.
        showCursor(edgesUnder(e));
        return false;
      }
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edgesUnder(e);
        if (e->button() != Qt::LeftButton || edges == Qt::Edges{}) return false;
        if (!startWindowResize(window_, edges)) drag_.begin(window_, edges, e->globalPosition().toPoint());
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (!drag_.active()) return false;
        drag_.end();
        return true;
      case QEvent::Leave:
        // During a manual drag the pointer may leave the window, for instance when it stops at its
        // minimum size; the resize cursor is kept until then.
        if (!drag_.active()) showCursor({});
        return false;
      default:
        return false;
    }
  }

 private:
  Qt::Edges edgesUnder(QMouseEvent* e) const {
    // A maximized or full-screen window has no resize border: presses go through and the next
    // hover restores the ordinary cursor.
    if (isWindowMaximized(window_) || window_->isFullScreen()) return {};
    const QPoint pos = window_->mapFromGlobal(e->globalPosition().toPoint());
    return edgesAt(window_->size(), pos, border_);
  }

  void showCursor(Qt::Edges edges) {
    // Mouse moves come in quick succession, so the cursor is touched only when the edges change.
    if (edges == shown_) return;
    shown_ = edges;
    if (edges == Qt::Edges{}) {
      window_->unsetCursor();
    } else {
      window_->setCursor(cursorForEdges(edges));
    }
  }

  QWidget* window_;
  int border_;
  Qt::Edges shown_;
  ManualDrag drag_;
};

}  // namespace

bool startWindowMove(QWidget* widget) {
  QWindow* w = handleOf(widget);
  // False means no native window yet or a platform that declined; the move area then drags by
  // hand.
  return w != nullptr && w->startSystemMove();
}

bool startWindowResize(QWidget* widget, Qt::Edges edges) {
  QWindow* w = handleOf(widget);
  return w != nullptr && edges != Qt::Edges{} && w->startSystemResize(edges);
}

void minimizeWindow(QWidget* widget) {
  if (widget != nullptr) widget->window()->showMinimized();
}

void toggleMaximizeWindow(QWidget* widget) {
  if (widget == nullptr) return;
  QWidget* window = widget->window();
  if (window->isMaximized()) {
    window->showNormal();
  } else {
    window->showMaximized();
  }
}

bool isWindowMaximized(const QWidget* widget) { return widget != nullptr && widget->window()->isMaximized(); }

void closeWindow(QWidget* widget) {
  if (widget != nullptr) widget->window()->close();
}

void makeMoveArea(QWidget* area) {
  if (area == nullptr) return;
  // The area is the filter's parent, so the filter lives exactly as long as the widget it watches.
  area->installEventFilter(new MoveAreaFilter(area));
}

void makeResizeBorder(QWidget* window, int border) {
  if (window == nullptr) return;
  // Without tracking, Qt delivers mouse moves only while a button is down, and the cursor would
  // not change on hovering.
  window->setMouseTracking(true);
  window->installEventFilter(new ResizeBorderFilter(window, border));
}

CloseGuard::CloseGuard(QWidget* window) : QObject(window), window_(window) {
  if (window_ != nullptr) window_->installEventFilter(this);
}

// Refuses the window's close events while preventClose_ is set; everything else passes through. A
// handler that wants to close the window must clear that flag first, or its own close is refused
// and asked about again.
bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Close || !preventClose_) return false;
  event->ignore();
  // Called after the refusal is settled, so the handler may close the window itself.
  if (onCloseRequested) {
    auto handler = onCloseRequested;
    // Works on a copy, so replacing onCloseRequested meanwhile does not affect this call. With
    // this as context, the queued call is dropped if the guard is destroyed first.
    QMetaObject::invokeMethod(this, [handler] { handler(); }, Qt::QueuedConnection);
  }
  // Keeps the event from the window's own closeEvent, which could accept it again.
  return true;
}

}  // namespace zavix::platform
