#pragma once
// A flag that turns true once and tells everyone waiting for it. Lives on the UI thread.

#include <functional>

#include <QObject>

namespace zavix::app {

class BoolValueWatcher : public QObject {
  Q_OBJECT
 public:
  explicit BoolValueWatcher(QObject* parent = nullptr) : QObject(parent) {}

  bool value() const { return value_; }
  // The first call sets the value and sends the event true; later calls do nothing.
  void setValue();
  // done runs once, at the first event true. When the value is already true it runs at once,
  // before this returns: the event it waits for has already happened. If the watcher goes
  // first, done never runs.
  void waitForTrue(std::function<void()> done);

 signals:
  void valueChanged(bool value);

 private:
  bool value_ = false;
};

}  // namespace zavix::app
