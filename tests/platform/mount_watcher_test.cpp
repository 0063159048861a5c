// The mount-table watcher: a moved system root (as the tests of the card menu use it) and the
// real table, whose changes the kernel signals without polling.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/system/mount_watcher.h"
#include "tests/support/fake_drive_tree.h"
#include "tests/support/test_support.h"

namespace zavix::platform {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until the spy has at least `count` signals or the limit passes.
bool waitForSignals(QSignalSpy& spy, int count, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (spy.count() < count && t.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return spy.count() >= count;
}

// Lets the watcher's settle time pass with the loop running.
void settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < MountWatcher::kSettleMilliseconds * 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(MountWatcher, AFakeTableSignalsEachBurstOfChangesOnce) {
  test::TempDir root;
  fs::create_directories(root.path() / "proc/self");
  const std::string table = (root.path() / "proc/self/mountinfo").string();
  test::writeFile(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  test::ScopedSystemRoot moved(root.path());
  MountWatcher watcher;
  ASSERT_TRUE(watcher.isWatching());
  QSignalSpy spy(&watcher, &MountWatcher::changed);

  // Rewritten in place, then replaced by a rename (which drops a watch on the file alone), in
  // quick succession: one card mounting.
  test::writeFile(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / /media/a rw - vfat /dev/sdb1 rw\n");
  test::writeFile(table + ".new", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  fs::rename(table + ".new", table);
  ASSERT_TRUE(waitForSignals(spy, 1));
  settle();
  EXPECT_EQ(spy.count(), 1);

  // The replaced file is still watched.
  test::writeFile(table, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n41 22 8:33 / /media/b rw - vfat /dev/sdc1 rw\n");
  EXPECT_TRUE(waitForSignals(spy, 2));
}

TEST(MountWatcher, AMissingTableIsNotWatched) {
  test::TempDir root;
  test::ScopedSystemRoot moved(root.path());
  MountWatcher watcher;
  EXPECT_FALSE(watcher.isWatching());
}

TEST(MountWatcher, ARealMountIsSignalled) {
  test::TempDir dir;
  const fs::path point = dir.path() / "point";
  fs::create_directories(point);
  MountWatcher watcher;
  ASSERT_TRUE(watcher.isWatching());
  QSignalSpy spy(&watcher, &MountWatcher::changed);
  if (::mount("zavix-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
  const bool mounted = waitForSignals(spy, 1);
  ::umount(point.c_str());
  EXPECT_TRUE(mounted);
  EXPECT_TRUE(waitForSignals(spy, 2)) << "the unmount";
}

}  // namespace
}  // namespace zavix::platform
