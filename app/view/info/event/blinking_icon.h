#pragma once
// An icon that fades in and out while it is on screen: active turn signals and lane lines. Lives on
// the UI thread.

#include <chrono>

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace zavix::app {

// A QLabel so that screen readers see a picture (with the accessible name its owner sets).
class BlinkingIcon : public QLabel {
  Q_OBJECT
 public:
  BlinkingIcon(const QPixmap& icon, std::chrono::milliseconds period, QWidget* parent = nullptr);

  // 0 → 1 over one period, back to 0 over the next, repeating. A period of zero or less does not
  // blink: fully opaque.
  static double opacityAt(std::chrono::milliseconds elapsed, std::chrono::milliseconds period);

  void setIcon(const QPixmap& icon);
  std::chrono::milliseconds period() const { return period_; }
  // Runs only while the icon is shown.
  bool isAnimating() const { return timer_.isActive(); }
  // Time since the current run began; zero while stopped.
  std::chrono::milliseconds elapsed() const;
  double opacity() const { return isAnimating() ? opacityAt(elapsed(), period_) : 0.0; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::chrono::milliseconds period_;
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace zavix::app
