#pragma once
// The progress bar of the video overlay: track, full bar, played part and handle, with click and
// drag. It maps the pointer to a share of the bar; the overlay turns shares into seeks, because
// with two players each one's own duration applies. Lives on the UI thread.

#include <chrono>
#include <optional>

#include <QColor>
#include <QWidget>

namespace zavix::app {

// Colours of the bar.
struct UserPlayerProgressColors {
  QColor playedColor{0xE5, 0x39, 0x35};                // played part, red accent
  QColor handleColor{0xE5, 0x39, 0x35};
  QColor bufferedColor{QColor(0x30, 0x30, 0x30, 128)};  // the whole bar: surface colour at 50 %
  QColor backgroundColor{QColor(0x50, 0x50, 0x50, 178)};  // track: dark grey at 70 %
};

// Pointer offset to share of the bar and share to time; shares are clamped to 0..1.
struct ProgressBarMapping {
  static double fractionAt(double x, double width);
  static std::chrono::milliseconds timeAt(double fraction, std::chrono::milliseconds duration);
  static double playedFraction(std::chrono::milliseconds position, std::chrono::milliseconds duration);
};

class VideoProgressBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 5;
  static constexpr int kHandleRadius = 6;

  explicit VideoProgressBar(QWidget* parent = nullptr);

  void setProgress(std::chrono::milliseconds position, std::chrono::milliseconds duration);
  std::chrono::milliseconds position() const { return position_; }
  std::chrono::milliseconds duration() const { return duration_; }
  bool isDragging() const { return dragging_; }
  // Share of the bar drawn as played: the drag point while dragging, else the position.
  double shownFraction() const;
  // Left and right ends of the bar in widget coordinates; the handle never leaves the widget.
  double barLeft() const { return kHandleRadius; }
  double barWidth() const;

  QSize sizeHint() const override;
  // A position asked for from outside the pointer (an assistive tool setting the value): sent
  // on as a click at its share of the bar.
  void requestPosition(std::chrono::milliseconds position);

 signals:
  // A click without a drag, at its share of the bar. Sent on release, so that a drag never
  // starts with a seek still running. Also for requestPosition.
  void clickedAt(double fraction);
  void dragStarted();
  void dragMoved(double fraction);
  // The last share the pointer was dragged to, if it moved at all.
  void dragEnded(std::optional<double> fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double fractionAtX(double x) const;

  UserPlayerProgressColors colors_;
  std::chrono::milliseconds position_{0};
  std::chrono::milliseconds duration_{0};
  bool pressed_ = false;
  bool dragging_ = false;
  double pressX_ = 0;
  std::optional<double> dragFraction_;
};

}  // namespace zavix::app
