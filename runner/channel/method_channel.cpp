#include "runner/channel/method_channel.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <exception>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace zavix {

namespace detail {

// Tasks for one object's thread, run in the order they were posted. A task posted while others
// wait joins them instead of queueing an event of its own, so a worker that reports every record
// of a long file wakes the UI thread once per batch, not once per record. While tasks run, one
// event stays queued whenever more are waiting: a task that spins a nested event loop still has
// the rest run inside it, in order. Callers hold their own lock around add() and next().
class TaskQueue {
 public:
  // True when the caller must queue a run (runQueued) on the object.
  bool add(std::function<void()> task) {
    pending_.push_back(std::move(task));
    if (queued_) return false;
    queued_ = true;
    return true;
  }
  // The queued run failed to be posted: the task added last is dropped with it.
  void unqueue() {
    pending_.pop_back();
    queued_ = false;
  }
  // At the start of a run: its event is used up.
  void runStarted() { queued_ = false; }
  // The next task, or none. `requeue` is set when another run must be queued because tasks are
  // left behind this one.
  std::function<void()> next(bool& requeue) {
    requeue = false;
    if (pending_.empty()) return {};
    std::function<void()> task = std::move(pending_.front());
    pending_.pop_front();
    if (!pending_.empty() && !queued_) requeue = queued_ = true;
    return task;
  }
  void clear() {
    pending_.clear();
    queued_ = false;
  }

 private:
  std::deque<std::function<void()>> pending_;
  bool queued_ = false;
};

// A UI-thread object that any thread may post to. Posting takes the lock, so the object
// cannot be cleared (and then destroyed) half-way through a post; once cleared, posts
// are refused. Events already queued die with the object.
class PostTarget {
 public:
  explicit PostTarget(QObject* object) : object_(object) {}

  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (object_ == nullptr) return false;
    if (!tasks_.add(std::move(task))) return true;
    if (queueRun()) return true;
    tasks_.unqueue();
    return false;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    object_ = nullptr;
    tasks_.clear();
  }

 private:
  // Under the lock. The run is queued on the object, so it dies with it; the object holds this
  // target, so the target outlives every run that reaches it.
  bool queueRun() { return QMetaObject::invokeMethod(object_, [this] { run(); }, Qt::QueuedConnection); }

  void run() {
    {
      std::lock_guard lock(mutex_);
      tasks_.runStarted();
    }
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (object_ == nullptr) return;
        bool requeue = false;
        task = tasks_.next(requeue);
        if (!task) return;
        if (requeue) queueRun();
      }
      task();
    }
  }

  std::mutex mutex_;
  QObject* object_;
  TaskQueue tasks_;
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
  detail::TaskQueue tasks;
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
      if (st.target != gone) return;
      // Its queued run went with it; what waited for that run is dropped as Qt drops events.
      st.target = nullptr;
      st.tasks.clear();
    });
  }
  if (!s.routineAdded && QCoreApplication::instance() != nullptr) {
    // The application object's destructor runs this before it tears the event system
    // down, so a worker posting at that moment is refused instead of racing it.
    qAddPostRoutine(&MainThreadQueue::shutDown);
    s.routineAdded = true;
  }
}

namespace {

void runMainThreadTask(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main thread task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main thread task failed\n");
  }
}

bool queueMainThreadRun(QueueState& s);

void runMainThreadTasks() {
  auto& s = queueState();
  {
    std::lock_guard lock(s.mutex);
    s.tasks.runStarted();
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(s.mutex);
      // Queued before shut-down, not run after it.
      if (s.shut.load() || s.target == nullptr) return;
      bool requeue = false;
      task = s.tasks.next(requeue);
      if (!task) return;
      if (requeue) queueMainThreadRun(s);
    }
    runMainThreadTask(task);
  }
}

// Under the state's lock.
// A worker reports far faster than anyone can read: the run starts a moment after the first task
// of a batch, so that what the worker posts meanwhile goes in the same wake-up instead of one
// wake-up (and thread switch) per message.
constexpr int kBatchMilliseconds = 2;

bool queueMainThreadRun(QueueState& s) {
  QObject* target = s.target;
  return QMetaObject::invokeMethod(
      target, [target] { QTimer::singleShot(kBatchMilliseconds, Qt::PreciseTimer, target, &runMainThreadTasks); },
      Qt::QueuedConnection);
}

}  // namespace

bool MainThreadQueue::post(std::function<void()> task) {
  auto& s = queueState();
  std::lock_guard lock(s.mutex);
  if (s.shut.load() || s.target == nullptr || !task) return false;
  if (!s.tasks.add(std::move(task))) return true;
  if (queueMainThreadRun(s)) return true;
  s.tasks.unqueue();
  return false;
}

void MainThreadQueue::shutDown() {
  auto& s = queueState();
  std::lock_guard lock(s.mutex);
  s.shut.store(true);
  s.target = nullptr;
  s.tasks.clear();
}

}  // namespace zavix
