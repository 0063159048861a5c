// The main window and the frame helpers.

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/window_frame.h"
#include "runner/channel/method_channel.h"
#include "runner/main_window.h"

namespace zavix {
namespace {

// Runs the event loop until something ends it; 99 when nothing did.
int runLoopUntilEnded() {
  // Ends a loop that nothing else ends after 20 seconds. The timer is local, so it is gone on
  // return and cannot end a later loop.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  return QCoreApplication::exec();
}

TEST(MainWindow, StartsHiddenFramelessAtItsLogicalGeometry) {
  MainWindow window;
  EXPECT_EQ(window.windowTitle(), "Zavix Viewer");
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window.isWindow());
  EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.windowIcon().isNull());
}

TEST(MainWindow, ClosingEndsTheEventLoopUnlessTheCloseIsRefused) {
  MainWindow window;
  window.show();
  // The close is queued so that it happens inside exec(); a request to quit made before the loop
  // starts would be lost.
  QTimer::singleShot(0, &window, [&] { window.close(); });
  EXPECT_EQ(runLoopUntilEnded(), 0);

  // The application module refuses closes it wants to confirm first.
  struct Refuse : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      // Other events return false and reach the window as usual. For a close, ignore() marks it as
      // refused and true keeps it from the window's own handler, so the window stays open.
      if (e->type() != QEvent::Close) return false;
      e->ignore();
      return true;
    }
  } refuse;
  // The first close hid the window, so it has to be shown again before a second one can be
  // refused.
  window.show();
  window.installEventFilter(&refuse);
  QTimer::singleShot(0, &window, [&] { window.close(); });
  // Runs after the queued close. A result of 7 shows that the loop was still alive by then; a
  // close that got through would have ended it with 0.
  QTimer::singleShot(50, &window, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(runLoopUntilEnded(), 7);
  EXPECT_TRUE(window.isVisible());
}

TEST(WindowFrame, EdgesUnderThePointer) {
  struct Row {
    QPoint pos;
    Qt::Edges edges;
    Qt::CursorShape cursor;
  };
  const QSize size(200, 100);
  // With a border of 6 on a width of 200, the pixels 0 to 5 and 194 to 199 belong to an edge,
  // while 6 and 193 are already inside. Points outside the window, such as -1 and 200, have no
  // edge.
  const Row rows[] = {
      {{100, 50}, {}, Qt::ArrowCursor},
      {{0, 50}, Qt::LeftEdge, Qt::SizeHorCursor},
      {{5, 50}, Qt::LeftEdge, Qt::SizeHorCursor},
      {{6, 50}, {}, Qt::ArrowCursor},
      {{199, 50}, Qt::RightEdge, Qt::SizeHorCursor},
      {{194, 50}, Qt::RightEdge, Qt::SizeHorCursor},
      {{193, 50}, {}, Qt::ArrowCursor},
      {{100, 0}, Qt::TopEdge, Qt::SizeVerCursor},
      {{100, 99}, Qt::BottomEdge, Qt::SizeVerCursor},
      {{2, 2}, Qt::LeftEdge | Qt::TopEdge, Qt::SizeFDiagCursor},
      {{198, 98}, Qt::RightEdge | Qt::BottomEdge, Qt::SizeFDiagCursor},
      {{198, 2}, Qt::RightEdge | Qt::TopEdge, Qt::SizeBDiagCursor},
      {{2, 98}, Qt::LeftEdge | Qt::BottomEdge, Qt::SizeBDiagCursor},
      {{-1, 50}, {}, Qt::ArrowCursor},
      {{200, 50}, {}, Qt::ArrowCursor},
  };
  for (const Row& row : rows) {
    const Qt::Edges edges = platform::edgesAt(size, row.pos, 6);
    EXPECT_EQ(edges, row.edges) << row.pos.x() << "," << row.pos.y();
    EXPECT_EQ(platform::cursorForEdges(edges), row.cursor) << row.pos.x() << "," << row.pos.y();
  }
}

TEST(WindowFrame, HandResizeKeepsTheOppositeEdgesAndTheMinimum) {
  struct Row {
    Qt::Edges edges;
    QPoint delta;
    QRect expected;
  };
  const QRect start(100, 100, 400, 300);
  const QSize minimum(200, 150);
  // The start rectangle spans x from 100 up to 500. Moving its left edge by 350 would leave a
  // width of 50, so the edge stops at 300, where the minimum of 200 is reached and the right side
  // has not moved. A right-edge drag ignores the 999 in the other direction.
  const Row rows[] = {
      {Qt::RightEdge, {50, 999}, QRect(100, 100, 450, 300)},
      {Qt::LeftEdge, {-30, 0}, QRect(70, 100, 430, 300)},
      {Qt::LeftEdge, {350, 0}, QRect(300, 100, 200, 300)},  // stops at the minimum width
      {Qt::TopEdge | Qt::LeftEdge, {10, 20}, QRect(110, 120, 390, 280)},
      {Qt::BottomEdge, {0, -500}, QRect(100, 100, 400, 150)},
      {Qt::BottomEdge | Qt::RightEdge, {5, 6}, QRect(100, 100, 405, 306)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::resizedGeometry(start, row.edges, row.delta, minimum), row.expected)
        << int(row.edges) << " " << row.delta.x() << "," << row.delta.y();
  }
}

}  // namespace
}  // namespace zavix
