#pragma once
// Helpers for driving the channel from a test on the UI thread.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "runner/channel/method_channel.h"

namespace zavix {
// Lets test failures show values as JSON.
inline void PrintTo(const ChannelValue& value, std::ostream* os) { *os << toJson(value); }
}  // namespace zavix

namespace zavix::test {

// Runs the event loop until pred holds; false when it did not within the (generous) limit.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Delivers whatever is queued now (and what that queues in turn, a few hops deep).
inline void drainEvents() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// One entry per reply or app message, in the order they reached the UI thread.
struct Event {
  std::string method;  // "reply" for a reply
  ChannelValue value;  // reply value or message arguments
  MethodReply reply;   // replies only
};

class EventLog {
 public:
  void listen(MethodChannel& channel) {
    channel.setAppHandler([this](const std::string& m, const ChannelValue& a) { events.push_back({m, a, {}}); });
  }
  void call(MethodChannel& channel, const std::string& method, ChannelValue args) {
    channel.invokeMethod(method, std::move(args), [this](const MethodReply& r) { events.push_back({"reply", r.value, r}); });
  }
  std::vector<Event> messages() const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.method != "reply") out.push_back(e);
    return out;
  }
  std::vector<MethodReply> replies() const {
    std::vector<MethodReply> out;
    for (const Event& e : events)
      if (e.method == "reply") out.push_back(e.reply);
    return out;
  }
  std::vector<Event> events;
};

// Calls and waits for the reply.
inline std::optional<MethodReply> callAndWait(MethodChannel& channel, const std::string& method, ChannelValue args) {
  auto reply = std::make_shared<std::optional<MethodReply>>();
  channel.invokeMethod(method, std::move(args), [reply](const MethodReply& r) { *reply = r; });
  waitUntil([&] { return reply->has_value(); });
  return *reply;
}

inline ChannelValue progressArgs(int32_t progress, int32_t max, int32_t error) {
  return ChannelMap{{"progress", progress}, {"max", max}, {"error", error}};
}

}  // namespace zavix::test
