#pragma once
// Loads recordings made by the sample writer into the real controllers, the real dispatcher and
// real libmpv players, as the viewer does, and reads the alerts the loads show.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QWidget>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/googlemap/google_map_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app::playback_test {

using std::chrono::milliseconds;
using platform::VideoPlayer;

// One frame at the samples' 30 fps, rounded up.
inline constexpr milliseconds kFrame{34};

inline std::shared_ptr<FileListModel> mp4Entry(const std::string& front, const std::string& rear = {}) {
  auto entry = std::make_shared<FileListModel>();
  entry->exType = ExType::MP4;
  if (!front.empty()) entry->filePath = QString::fromStdString(front);
  if (!rear.empty()) entry->filePathRear = QString::fromStdString(rear);
  entry->channel = rear.empty() ? 1 : 2;
  return entry;
}

inline std::shared_ptr<FileListModel> rcvEntry(const std::string& path) {
  auto entry = std::make_shared<FileListModel>();
  entry->exType = ExType::RCV;
  entry->rcvPath = QString::fromStdString(path);
  return entry;
}

// The message of the open alert, if one is open.
inline std::optional<QString> openAlertMessage() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != "userCustomDialog" || !w->isVisible()) continue;
    if (auto* label = w->findChild<QLabel*>("dialogMessage")) return label->text();
  }
  return std::nullopt;
}

inline void closeAlerts() {
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != "userCustomDialog" || !w->isVisible()) continue;
    if (auto* ok = w->findChild<QAbstractButton*>("dialogOkButton")) ok->click();
  }
  test::drainEvents();
}

inline bool veilOpen() {
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == "blurLoadingDialog" && w->isVisible()) return true;
  return false;
}

inline double mpvNumber(const VideoPlayer* player, const char* property) {
  return player ? player->mpvProperty(property).toDouble() : -1;
}

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher.install();
    window.resize(640, 360);
    window.show();
    QObject::connect(video, &MainVideoController::alertShown, [this](const QString& m) { alerts.push_back(m); });
  }
  void TearDown() override {
    video->disposeVideo();
    closeAlerts();
    test::drainEvents();
    QFile::remove(MainVideoController::frontTempVideoPath());
    QFile::remove(MainVideoController::rearTempVideoPath());
  }

  // Runs initVideo to its completion.
  bool load(const std::shared_ptr<FileListModel>& entry, bool initChannel = false) {
    std::optional<bool> result;
    video->initVideo(&window, entry, initChannel, [&](bool ok) { result = ok; });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    return result.value_or(false);
  }
  // An RCV load plays once the conversion has reported; true when it did, false on an alert.
  bool loadRcv(const std::shared_ptr<FileListModel>& entry, bool initChannel = true) {
    alerts.clear();
    EXPECT_TRUE(load(entry, initChannel));
    EXPECT_TRUE(test::waitUntil([&] { return video->isVideoLoaded() || !alerts.empty(); }, std::chrono::seconds(60)));
    return video->isVideoLoaded();
  }

  // The alert a failed load showed: the text it announced, checked against the open dialog.
  void expectAlert(const QString& message) {
    ASSERT_EQ(alerts, std::vector<QString>{message});
    test::drainEvents();
    EXPECT_EQ(openAlertMessage(), message);
    closeAlerts();
    alerts.clear();
  }

  bool waitFor(const std::function<bool()>& pred) { return test::waitUntil(pred, std::chrono::seconds(30)); }
  // Waits until the player's reported position is within a frame of target.
  bool waitPosition(VideoPlayer* player, milliseconds target) {
    return waitFor([&] {
      const auto p = player->value().position;
      return p >= target - kFrame && p <= target + kFrame;
    });
  }

  // Done callback helper: runs an operation and waits for it.
  void await(const std::function<void(std::function<void()>)>& op) {
    bool done = false;
    op([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  VideoPlayer* front() const { return video->frontPlayer(); }
  VideoPlayer* rear() const { return video->rearPlayer(); }

  QWidget window;
  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  UserGoogleMapController* map = registry.emplace<UserGoogleMapController>(registry);
  std::vector<QString> alerts;
};

}  // namespace zavix::app::playback_test
