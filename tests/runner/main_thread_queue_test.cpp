// The queue that workers post through: tasks of each thread run in the order posted, batched or
// not, also when a task spins a nested event loop; and across the end of the application object
// a worker that keeps posting while and after it goes must not crash, and is refused once it has
// gone. Its own program, because the end of the application is for good.

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"

namespace zavix {
namespace {

TEST(MainThreadQueue, RunsTasksInOrderOnTheUiThreadUntilTheApplicationEnds) {
  EXPECT_FALSE(MainThreadQueue::post([] {}));  // nothing attached yet

  std::atomic<bool> stop{false};
  std::atomic<int> triesAfterEnd{0};
  std::atomic<int> acceptedAfterEnd{0};
  std::atomic<bool> applicationGone{false};
  std::thread poster;
  {
    int argc = 1;
    char name[] = "main_thread_queue_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    MainThreadQueue::attach(&app);

    QThread* ranOn = nullptr;
    std::thread([&] {
      EXPECT_TRUE(MainThreadQueue::post([&] { ranOn = QThread::currentThread(); }));
    }).join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ranOn == nullptr && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    EXPECT_EQ(ranOn, app.thread());

    {
      // Two workers as fast as they can; one task of the first spins a nested loop until later
      // tasks have run inside it.
      constexpr int kEach = 20000;
      std::vector<std::pair<int, int>> seen;
      bool nestedSawMore = false;
      auto work = [&](int who) {
        for (int i = 0; i < kEach; ++i) {
          ASSERT_TRUE(MainThreadQueue::post([&, who, i] {
            seen.emplace_back(who, i);
            if (who == 0 && i == 100) {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              const size_t before = seen.size();
              while (seen.size() < before + 500 && std::chrono::steady_clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
              nestedSawMore = seen.size() >= before + 500;
            }
          }));
        }
      };
      std::thread a(work, 0), b(work, 1);
      a.join();
      b.join();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (seen.size() < 2 * kEach && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      ASSERT_EQ(seen.size(), 2u * kEach);
      EXPECT_TRUE(nestedSawMore);
      int next[2] = {0, 0};
      for (const auto& [who, i] : seen) {
        ASSERT_EQ(i, next[who]) << "worker " << who;
        ++next[who];
      }
    }

    // A detached-style worker posting as fast as it can, through the application's end.
    poster = std::thread([&] {
      while (!stop.load()) {
        const bool gone = applicationGone.load();
        const bool accepted = MainThreadQueue::post([] {});
        if (gone) {
          ++triesAfterEnd;
          if (accepted) ++acceptedAfterEnd;
        }
      }
    });
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    // Many posts are still queued when the application object goes here.
  }
  applicationGone = true;
  while (triesAfterEnd.load() < 1000) std::this_thread::yield();
  stop = true;
  poster.join();

  EXPECT_EQ(acceptedAfterEnd.load(), 0);

  EXPECT_FALSE(MainThreadQueue::post([] {}));
  MainThreadQueue::shutDown();  // a second shut-down is harmless
  EXPECT_FALSE(MainThreadQueue::post([] {}));
}

}  // namespace
}  // namespace zavix
