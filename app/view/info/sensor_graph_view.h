#pragma once
// The sensor column of the info panel: chart and event bars of the whole recording with the
// playback cursor over them. A click or a drag seeks the players to the time under the pointer;
// hovering tells that time and the values of the sample drawn there. Lives on the UI thread.

#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/view/info/gsensor_grapth/sensor_area_painter.h"

namespace zavix::app {

class ControllerRegistry;
class InfoDataController;

class SensorGraphView : public QWidget {
  Q_OBJECT
 public:
  SensorGraphView(InfoDataController& controller, ControllerRegistry& controllers, QWidget* parent = nullptr);

  // What a redraw draws now, read from the controllers.
  SensorAreaState currentState();
  // The tooltip's text for a pointer at x: the time under it and the nearest sample's values;
  // empty when there is nothing to tell.
  QString describeAt(double x) const;
  // Whether the loading indicator turns.
  bool isAnimating() const { return loadingAnimation_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool canSeek() const;
  // One seek at a time; while one runs, only the latest target waits.
  void seekTo(int64_t ms);
  void issueSeek(int64_t ms);
  void endGesture();
  void updateAnimation(bool loading);

  InfoDataController& controller_;
  ControllerRegistry& controllers_;
  SensorAreaPainter painter_;
  QVariantAnimation loadingAnimation_;

  bool dragging_ = false;
  bool resumeAfterGesture_ = false;
  bool seekInFlight_ = false;
  bool gestureEnded_ = false;
  std::optional<int64_t> pendingSeek_;
};

}  // namespace zavix::app
