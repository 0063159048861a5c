#pragma once
// The small painted pieces of the video controls: vector icons that stay sharp at any scale,
// icon buttons, outlined captions for text over pictures and the busy spinner. Lives on the UI
// thread.

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace zavix::app {

enum class ControlIcon {
  FILE,
  SKIP_BACK,
  SKIP_FORWARD,
  SCREEN_CH1,
  SCREEN_CH2,
  SCREEN_DUAL,
  SPEED,
  SPEAKER,
  SPEAKER_MUTED,
  EVENT_PREVIOUS,
  EVENT_NEXT,
  SNAPSHOT,
};

// Main colour of the icons on the dark face, and the dimmed one of inactive buttons.
inline const QColor kIconColor{0xE6, 0xE8, 0xEB};
inline const QColor kIconDisabledColor{0x6A, 0x6D, 0x70};
inline const QColor kAccentColor{0x30, 0xB0, 0xC7};

void paintControlIcon(QPainter& painter, const QRectF& box, ControlIcon icon, const QColor& color);

// The keyboard-focus ring of the painted controls: an accent outline just inside box.
void paintFocusRing(QPainter& painter, const QRectF& box, double radius = 6);

// A flat button that paints one icon, and optionally a text after it. Its accessible name is
// its tooltip, so screen readers and outside drivers find it by what the user reads.
class IconButton : public QAbstractButton {
  Q_OBJECT
 public:
  IconButton(ControlIcon icon, const QString& tooltip, QWidget* parent = nullptr);
  void setIcon(ControlIcon icon);
  ControlIcon icon() const { return icon_; }
  void setIconExtent(int extent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ControlIcon icon_;
  int extent_ = 26;
  bool hovered_ = false;
};

// Bold white text with a black outline, readable over any picture. A label underneath, so the
// text is what accessibility reads.
class OutlinedLabel : public QLabel {
  Q_OBJECT
 public:
  static constexpr double kStrokeWidth = 3;
  explicit OutlinedLabel(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// White rotating arc; runs only while visible.
class BusySpinner : public QWidget {
  Q_OBJECT
 public:
  explicit BusySpinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer tick_;
  int angle_ = 0;
};

}  // namespace zavix::app
