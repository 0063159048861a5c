#pragma once
// The named channel between the application module and the native side.
// Lives on the UI thread; calls, replies and native-to-app messages are delivered
// there asynchronously. Workers never touch it: they go through MainThreadQueue.

#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "runner/channel/channel_value.h"

namespace zavix {

namespace detail {
class PostTarget;
struct ReplySlot;
}  // namespace detail

struct MethodCall {
  std::string method;
  ChannelValue arguments;  // a ChannelMap, or null when the caller sent none
};

struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  ChannelValue value;        // success value, or error details
  std::string errorCode;     // Error only
  std::string errorMessage;  // Error only
};

// Answers one call exactly once; later answers are ignored. Dropping it unanswered
// answers with an error, so a caller never waits forever.
class MethodResult {
 public:
  virtual ~MethodResult() = default;
  void success(ChannelValue value = {});
  void error(std::string code, std::string message, ChannelValue details = {});
  void notImplemented();
  bool replied() const { return replied_; }

 protected:
  virtual void deliver(MethodReply reply) = 0;

 private:
  bool replied_ = false;
};

class MethodChannel : public QObject {
  Q_OBJECT
 public:
  using NativeHandler = std::function<void(const MethodCall&, std::unique_ptr<MethodResult>)>;
  using ReplyHandler = std::function<void(const MethodReply&)>;
  using AppHandler = std::function<void(const std::string& method, const ChannelValue& arguments)>;

  explicit MethodChannel(std::string name, QObject* parent = nullptr);
  ~MethodChannel() override;

  const std::string& name() const { return name_; }

  // Native side: the one handler of calls from the application module.
  void setMethodCallHandler(NativeHandler handler);

  // Application side: calls a native method; onReply runs once, later, on the UI thread.
  void invokeMethod(std::string method, ChannelValue arguments, ReplyHandler onReply);

  // Application side: receives native messages; the handler installed last gets them all.
  void setAppHandler(AppHandler handler);

  // Native side, UI thread only: a message to the application module, delivered later.
  void sendToApp(std::string method, ChannelValue arguments);

 private:
  void dispatch(const MethodCall& call, const std::shared_ptr<detail::ReplySlot>& slot);

  std::string name_;
  NativeHandler nativeHandler_;
  std::shared_ptr<AppHandler> appHandler_;
  // Shared with pending results, which may be answered from a worker after the channel is gone.
  std::shared_ptr<detail::PostTarget> target_;
};

// Posts work to the UI thread from any thread. Outlives everything (never destroyed),
// and turns into a no-op once shutDown() has run, so a worker that outlives the
// application can still post without touching freed objects.
class MainThreadQueue {
 public:
  static void attach(QObject* uiThreadObject);  // call once on the UI thread
  static bool post(std::function<void()> task);  // false after shutDown()
  static void shutDown();
};

}  // namespace zavix
