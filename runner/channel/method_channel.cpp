#include "runner/channel/method_channel.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

namespace zavix {

namespace detail {

// A UI-thread object that any thread may post to. Posting takes the lock, so the object
// cannot be cleared (and then destroyed) half-way through a post; once cleared, posts
// are refused. Events already queued die with the object.
class PostTarget {
 public:
  explicit PostTarget(QObject* object) : object_(object) {}

  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (object_ == nullptr) return false;
    return QMetaObject::invokeMethod(object_, std::move(task), Qt::QueuedConnection);
  }

  void clear() {
    std::lock_guard lock(mutex_);
    object_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* object_;
};

// What a call's results share: the caller's reply handler, taken by the first answer only.
// A result may be answered from a worker thread, hence the atomic.
struct ReplySlot {
  explicit ReplySlot(MethodChannel::ReplyHandler handler) : onReply(std::move(handler)) {}

  bool answer(PostTarget& target, MethodReply reply) {
    if (answered.exchange(true)) return false;
    auto handler = std::move(onReply);
    if (!handler) return true;
    target.post([handler = std::move(handler), reply = std::move(reply)]() {
      try {
        handler(reply);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "channel: reply handler failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "channel: reply handler failed\n");
      }
    });
    return true;
  }

  std::atomic<bool> answered{false};
  MethodChannel::ReplyHandler onReply;
};

}  // namespace detail

namespace {

MethodReply errorReply(std::string code, std::string message) {
  MethodReply r;
  r.kind = MethodReply::Kind::Error;
  r.errorCode = std::move(code);
  r.errorMessage = std::move(message);
  return r;
}

class ChannelResult final : public MethodResult {
 public:
  ChannelResult(std::shared_ptr<detail::PostTarget> target, std::shared_ptr<detail::ReplySlot> slot)
      : target_(std::move(target)), slot_(std::move(slot)) {}

  ~ChannelResult() override {
    // A handler that loses its result must not leave the caller waiting.
    if (replied()) return;
    try {
      error("no-reply", "the call was dropped without an answer");
    } catch (...) {
    }
  }

 protected:
  void deliver(MethodReply reply) override { slot_->answer(*target_, std::move(reply)); }

 private:
  std::shared_ptr<detail::PostTarget> target_;
  std::shared_ptr<detail::ReplySlot> slot_;
};

}  // namespace

void MethodResult::success(ChannelValue value) {
  if (replied_) return;
  replied_ = true;
  MethodReply r;
  r.kind = MethodReply::Kind::Success;
  r.value = std::move(value);
  deliver(std::move(r));
}

void MethodResult::error(std::string code, std::string message, ChannelValue details) {
  if (replied_) return;
  replied_ = true;
  MethodReply r = errorReply(std::move(code), std::move(message));
  r.value = std::move(details);
  deliver(std::move(r));
}

void MethodResult::notImplemented() {
  if (replied_) return;
  replied_ = true;
  deliver(MethodReply{});
}

MethodChannel::MethodChannel(std::string name, QObject* parent)
    : QObject(parent), name_(std::move(name)), target_(std::make_shared<detail::PostTarget>(this)) {}

MethodChannel::~MethodChannel() { target_->clear(); }

void MethodChannel::setMethodCallHandler(NativeHandler handler) { nativeHandler_ = std::move(handler); }

void MethodChannel::invokeMethod(std::string method, ChannelValue arguments, ReplyHandler onReply) {
  auto slot = std::make_shared<detail::ReplySlot>(std::move(onReply));
  target_->post([this, call = MethodCall{std::move(method), std::move(arguments)}, slot]() {
    dispatch(call, slot);
  });
}

void MethodChannel::dispatch(const MethodCall& call, const std::shared_ptr<detail::ReplySlot>& slot) {
  auto result = std::make_unique<ChannelResult>(target_, slot);
  const NativeHandler handler = nativeHandler_;  // the handler may replace itself while it runs
  if (!handler) {
    result->notImplemented();
    return;
  }
  try {
    handler(call, std::move(result));
  } catch (const std::exception& e) {
    slot->answer(*target_, errorReply("native-exception", e.what()));
  } catch (...) {
    slot->answer(*target_, errorReply("native-exception", "unknown exception"));
  }
}

void MethodChannel::setAppHandler(AppHandler handler) {
  appHandler_ = std::make_shared<AppHandler>(std::move(handler));
}

void MethodChannel::sendToApp(std::string method, ChannelValue arguments) {
  // The handler is looked up at delivery, so one installed in the meantime gets the message.
  target_->post([this, method = std::move(method), arguments = std::move(arguments)]() {
    const std::shared_ptr<AppHandler> handler = appHandler_;
    if (!handler || !*handler) return;
    try {
      (*handler)(method, arguments);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "channel: handler of \"%s\" failed: %s\n", method.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "channel: handler of \"%s\" failed\n", method.c_str());
    }
  });
}

// ---------------------------------------------------------------------------------------

namespace {

// Never destroyed: a detached worker may post during or after static destruction.
struct QueueState {
  std::mutex mutex;
  QObject* target = nullptr;
  std::atomic<bool> shut{false};
  bool routineAdded = false;
};

QueueState& queueState() {
  static auto* state = new QueueState;
  return *state;
}

}  // namespace

void MainThreadQueue::attach(QObject* uiThreadObject) {
  auto& s = queueState();
  std::lock_guard lock(s.mutex);
  if (s.shut.load()) return;
  s.target = uiThreadObject;
  if (uiThreadObject != nullptr) {
    QObject::connect(uiThreadObject, &QObject::destroyed, [](QObject* gone) {
      auto& st = queueState();
      std::lock_guard l(st.mutex);
      if (st.target == gone) st.target = nullptr;
    });
  }
  if (!s.routineAdded && QCoreApplication::instance() != nullptr) {
    // The application object's destructor runs this before it tears the event system
    // down, so a worker posting at that moment is refused instead of racing it.
    qAddPostRoutine(&MainThreadQueue::shutDown);
    s.routineAdded = true;
  }
}

bool MainThreadQueue::post(std::function<void()> task) {
  auto& s = queueState();
  std::lock_guard lock(s.mutex);
  if (s.shut.load() || s.target == nullptr || !task) return false;
  return QMetaObject::invokeMethod(
      s.target,
      [task = std::move(task)]() {
        if (queueState().shut.load()) return;  // queued before shut-down, not run after it
        try {
          task();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "main thread task failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "main thread task failed\n");
        }
      },
      Qt::QueuedConnection);
}

void MainThreadQueue::shutDown() {
  auto& s = queueState();
  std::lock_guard lock(s.mutex);
  s.shut.store(true);
  s.target = nullptr;
}

}  // namespace zavix
