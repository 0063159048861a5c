#pragma once
// The pieces the event area's family views are made of: state pictures that only change when their
// state does, a slot that blinks while its state is on, and the speed bar. Lives on the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QStackedLayout;

namespace zavix::app {

class BlinkingIcon;

namespace EventArea {

inline const QColor kPanelColor(0x17, 0x1A, 0x1E);
inline const QColor kBoxColor(0x22, 0x26, 0x2B);
inline const QColor kBarColor(0x2E, 0x33, 0x39);
inline const QColor kTextColor(0xE6, 0xE8, 0xEB);
inline const QColor kLabelColor(0x9A, 0xA0, 0xA6);
inline const QColor kDividerColor(0x3A, 0x3F, 0x45);
inline const QColor kNormalTint(0x43, 0xA0, 0x47);
inline const QColor kWarningTint(0xFB, 0x8C, 0x00);

// ":/assets/" + name + ".png", e.g. "event/car_none".
QString assetPath(const QString& name);
// The decoded picture for a screen of this pixel ratio, kept in the pixmap cache.
QPixmap picture(const QString& path, qreal devicePixelRatio);
// The picture painted over in one colour where it is not transparent; cached like picture().
QPixmap tintedPicture(const QString& path, const QColor& tint, qreal devicePixelRatio);

// value in decimal, at least digits wide with leading zeros; a minus sign stays in front.
QString zeroPadded(int64_t value, int digits);

// The largest size from maxPoints down to minPoints at which text fits box on one line; minPoints
// when none does.
int fittedPointSize(const QString& text, const QFont& font, QSize box, int maxPoints, int minPoints);

// A fixed-size picture named by its state. Pictures are made only when the state key changes, so
// a refresh with the same state costs a string compare.
class StatePicture : public QLabel {
 public:
  StatePicture(QSize box, QWidget* parent);
  // key names the picture (path, tint, overlay); make is called only for a new key.
  void setState(const QString& key, const std::function<QPixmap(qreal dpr)>& make, const QString& name);
  void setAsset(const QString& path, const QString& name);
  const QString& stateKey() const { return key_; }

 private:
  QString key_;
};

// A picture that blinks while its state is on and stands still otherwise.
class BlinkSlot : public QWidget {
 public:
  BlinkSlot(QSize box, const QString& onPath, const QString& offPath, std::chrono::milliseconds period,
            const QString& onName, const QString& offName, QWidget* parent);
  void setOn(bool on);
  bool isOn() const { return on_; }
  BlinkingIcon* blinkingIcon() const { return blink_; }

 private:
  QStackedLayout* stack_;
  BlinkingIcon* blink_;
  StatePicture* still_;
  bool on_ = false;
};

// A filled, optionally rounded, box.
class Box : public QWidget {
 public:
  Box(const QColor& color, int radius, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  int radius_;
};

}  // namespace EventArea

// What the speed bar says: the speed, its unit, and the right-hand text.
struct SpeedBarTexts {
  QString speed;
  QString unit;
  QString right;
  bool operator==(const SpeedBarTexts&) const = default;
};

// The rounded bar under the state area. With fitSpeed the speed shrinks to fit its box.
class SpeedBar : public EventArea::Box {
 public:
  static constexpr int kHeight = 36;
  static constexpr int kSpeedBoxHeight = 30;
  static constexpr int kSpeedBoxWidth = 56;
  static constexpr int kSpeedPoints = 18;
  static constexpr int kMinSpeedPoints = 12;

  SpeedBar(bool fitSpeed, QWidget* parent);
  void setTexts(const SpeedBarTexts& texts);
  const SpeedBarTexts& texts() const { return texts_; }
  QLabel* speedLabel() const { return speed_; }

 private:
  bool fitSpeed_;
  SpeedBarTexts texts_;
  QLabel* speed_;
  QLabel* unit_;
  QLabel* right_;
};

}  // namespace zavix::app
