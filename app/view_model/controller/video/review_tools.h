#pragma once
// The review keys' work on the players: event to event, frame by frame, snapshots of the pictures
// on screen, and speed steps through the speed menu's rates. Lives on the UI thread; finds the
// controllers in the registry at each use. Its destructor touches none of them: it may go after
// them.

#include <functional>

#include <QObject>

#include "app/view_model/controller/main/main_controller.h"

class QWidget;

namespace zavix::app {

class ControllerRegistry;
class EventNavigator;

// The speed menu's rate after `current`, one step up (direction > 0) or down (< 0); 1.0 for 0.
// At the ends the end rate; a rate between two menu rates steps to the next one in that direction.
double steppedSpeed(double current, int direction);

class ReviewTools : public QObject {
  Q_OBJECT
 public:
  explicit ReviewTools(ControllerRegistry& controllers, QObject* parent = nullptr);
  void run(ShortcutAction action, QWidget* context);
  EventNavigator* events() const { return events_; }

  // Both players one frame on (or back), together, paused; done once both have shown it.
  void stepFrame(bool backwards, std::function<void()> done = {});
  // The pictures of the shown cameras as PNG in the snapshot folder; the notice says where.
  void snapshot(QWidget* context);

 private:
  ControllerRegistry& controllers_;
  EventNavigator* events_;
};

}  // namespace zavix::app
