#pragma once
// Shared by the player and view tests: sample recordings written once per run, and waiting on the
// event loop for what libmpv reports.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QThread>

#include "platform/video_player.h"
#include "tests/support/test_support.h"

namespace zavix::platform::test {

using namespace std::chrono_literals;

// Runs the event loop until cond holds; the limit only keeps a broken player from hanging the run.
inline bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Lets the event loop run for a while without waiting for anything in particular.
inline void spin(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Calls op with a completion callback and waits for it; false when it never came.
inline bool await(const std::function<void(std::function<void()>)>& op) {
  bool done = false;
  op([&done] { done = true; });
  return waitUntil([&done] { return done; });
}

inline std::optional<bool> initialize(VideoPlayer& player, std::chrono::milliseconds timeout = 20s) {
  std::optional<bool> result;
  player.initialize(timeout, [&result](bool ok) { result = ok; });
  if (!waitUntil([&result] { return result.has_value(); }, timeout + 10s)) return std::nullopt;
  return result;
}

inline std::chrono::milliseconds askPosition(VideoPlayer& player) {
  std::optional<std::chrono::milliseconds> answer;
  player.position([&answer](std::chrono::milliseconds p) { answer = p; });
  waitUntil([&answer] { return answer.has_value(); });
  return answer.value_or(std::chrono::milliseconds{-1});
}

// Sample recordings shared by all tests of the run: 320x180 at 30 fps without picture noise, so
// two decoders agree on every pixel block, and with the frame number and time drawn in, so that
// frames close together still differ where the view test compares them.
struct Samples {
  zavix::test::TempDir dir;
  std::string twoSeconds = dir.file("two.mp4");
  std::string sixSeconds = dir.file("six.mp4");
  Samples() {
    zavix::test::samplegen({"mp4", twoSeconds, "--duration", "2", "--size", "320x180", "--noise", "0", "--frame-text"});
    zavix::test::samplegen({"mp4", sixSeconds, "--duration", "6", "--size", "320x180", "--noise", "0", "--frame-text"});
  }
};

inline const Samples& samples() {
  static const Samples s;
  return s;
}

constexpr std::chrono::milliseconds kFrame{34};  // one frame at 30 fps, rounded up

}  // namespace zavix::platform::test
