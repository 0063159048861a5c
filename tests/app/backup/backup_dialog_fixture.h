#pragma once
// The backup dialogs over a controller whose channel answers every call at once and exports
// nothing, so a test moves the run itself through BackupRun::onProgress.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>

#include "app/model/file_list/file_list_model.h"
#include "app/system/app/app_resources.h"
#include "app/view_model/controller/backup/backup_controller.h"
#include "app/view_model/controller/controller_registry.h"
#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"

namespace zavix::app::backup_dialog_test {

inline std::shared_ptr<FileListModel> mp4Entry(const char* title, CameraChannelType type) {
  auto entry = std::make_shared<FileListModel>();
  entry->title = QString::fromLatin1(title);
  entry->eventName = QStringLiteral("Normal");
  entry->cameraType = type;
  const QString stem = QStringLiteral("/recordings/") + entry->title;
  if (type != CameraChannelType::CH_2) entry->filePath = stem + QStringLiteral("F_N.mp4");
  if (type == CameraChannelType::CH_2 || type == CameraChannelType::ALL) entry->filePathRear = stem + QStringLiteral("R_N.mp4");
  // A rear-only recording still names its file in filePath, as the loader does.
  if (type == CameraChannelType::CH_2) entry->filePath = entry->filePathRear;
  return entry;
}

inline std::shared_ptr<FileListModel> rcvEntry(const char* title) {
  auto entry = std::make_shared<FileListModel>();
  entry->title = QString::fromLatin1(title);
  entry->eventName = QStringLiteral("Event");
  entry->exType = ExType::RCV;
  entry->cameraType = CameraChannelType::ALL;
  entry->rcvPath = QStringLiteral("/recordings/") + entry->title + QStringLiteral(".rcv");
  return entry;
}

class DialogHarness {
 public:
  DialogHarness() {
    initAppResources();
    channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      calls.push_back(call.method);
      result->success(std::string("success"));
    });
    // No picker may open a real dialog in a test.
    backup->filePicker = [](QWidget*, const QString&) { return std::optional<QString>(); };
    backup->folderPicker = [](QWidget*, const QString&) { return std::optional<QString>(); };
  }

  int count(const std::string& method) const {
    int n = 0;
    for (const auto& c : calls) n += c == method ? 1 : 0;
    return n;
  }

  MethodChannel channel{kChannelName};
  ControllerRegistry registry;
  BackupController* backup = registry.emplace<BackupController>(registry, channel);
  std::vector<std::string> calls;
};

}  // namespace zavix::app::backup_dialog_test
