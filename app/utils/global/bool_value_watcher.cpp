#include "app/utils/global/bool_value_watcher.h"

#include <exception>
#include <memory>

namespace zavix::app {

namespace {

void runGuarded(const std::function<void()>& done) {
  // Called from a signal: the waiter's failure must not unwind through the event loop.
  try {
    if (done) done();
  } catch (const std::exception&) {
  } catch (...) {
  }
}

}  // namespace

void BoolValueWatcher::setValue() {
  if (value_) return;
  value_ = true;
  emit valueChanged(true);
}

void BoolValueWatcher::waitForTrue(std::function<void()> done) {
  if (value_) {
    runGuarded(done);
    return;
  }
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(this, &BoolValueWatcher::valueChanged, this, [connection, done = std::move(done)](bool v) {
    if (!v) return;
    QObject::disconnect(*connection);
    runGuarded(done);
  });
}

}  // namespace zavix::app
