#pragma once
// Dispatches the calls of the "com.zavix.viewer" channel to the native work.
// Lives on the UI thread; worker threads it starts reach the channel only by posting
// through MainThreadQueue, which must be attached for their messages to arrive.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runner/channel/method_channel.h"
#include "runner/native_services.h"

namespace zavix {

inline constexpr const char* kChannelName = "com.zavix.viewer";

class Dispatcher {
 public:
  Dispatcher(MethodChannel& channel, NativeServices services);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Installs handleMethodCall as the channel's handler.
  void install();

  void handleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // Messages to the application module; safe from any thread (they are posted to the UI thread).
  void sendBackupProgress(int32_t progress, int32_t max, int32_t error);
  void sendRcvResult(const RcvResultRecord& record, int status);

  // Number of worker threads still running (the process may end without waiting for them).
  static int runningWorkers();

  // True for the methods that reply at once and finish on a worker thread.
  static bool isWorkerMethod(const std::string& method);

  // The names handleMethodCall answers, in table order; any other name answers not-implemented.
  static std::vector<std::string> methodNames();

  // Methods answered beside the table: "recoverMP4" {"src", "ref", "dst"} runs on a worker,
  // sends "recoverProgress" {"src", "progress", "max"} and replies once, when it ends, with
  // {"result", "video", "audio", "telemetry", "duration_ms", "dst"}; "recoverCancel" {"src"}
  // cancels the recoveries of src.
  static std::vector<std::string> recoveryMethodNames();

  // Runs on the UI thread once a worker's final message has reached the app handler;
  // succeeded is whether its conversion returned >= 0. For callers that run one job and stop.
  using WorkerEndHandler = std::function<void(const std::string& method, bool succeeded)>;
  void setWorkerEndHandler(WorkerEndHandler handler);

  // What workers share with the dispatcher; touched on the UI thread only.
  struct Link;

 private:
  using Handler = void (Dispatcher::*)(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  struct Method {
    const char* name;
    Handler handler;
  };
  // The one table of the methods: dispatch and methodNames both read it.
  static std::span<const Method> methodTable();

  void getSubtitle(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void getRCVStartInfo(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void rcv2Json(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void drv2json(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void setWindowTitle(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void getMonitorSize(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void getDrives(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void restoreMP4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void mp4BackupWithOSD(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void backupCancel(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void rcv2mp4Backup(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void rcv2mp4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void recoverMP4(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);
  void recoverCancel(const ChannelValue& arguments, std::unique_ptr<MethodResult> result);

  MethodChannel& channel_;
  NativeServices services_;
  std::shared_ptr<Link> link_;
  bool installed_ = false;
};

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string cutUtf8(std::string text, size_t maxBytes);

// Seconds since 1970 as local time "%Y-%m-%d %H:%M:%S".
std::string localTimeText(int64_t secondsSinceEpoch);

}  // namespace zavix
