#pragma once
// A side bar with its controllers as the main screen registers them, and the panel built over it.

#include <memory>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/system/app/app_resources.h"
#include "app/view/file_list/file_list_screen.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/dispatcher.h"
#include "runner/native_services.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app::test_panel {

struct EntryRow {
  const char* title;
  FileEvent event;
  const char* eventName;
  bool selected = false;
  bool failed = false;
};

inline std::shared_ptr<FileListModel> makeEntry(const EntryRow& row) {
  auto entry = std::make_shared<FileListModel>();
  entry->title = QString::fromUtf8(row.title);
  entry->event = row.event;
  entry->eventName = QString::fromUtf8(row.eventName);
  entry->filePath = QStringLiteral("/nonexistent/") + entry->title + QStringLiteral(".mp4");
  entry->isSelected = row.selected;
  entry->playFailed = row.failed;
  return entry;
}

class PanelHarness {
 public:
  PanelHarness() {
    initAppResources();
    dispatcher.install();
  }
  ~PanelHarness() { delete host; }

  // The panel inside a plain window of the given size; the window's height is what the map's
  // limit is measured against.
  FileListScreen* build(int width, int height) {
    host = new QWidget;
    host->resize(width, height);
    screen = new FileListScreen(registry, channel, host);
    screen->setGeometry(0, 0, width, height);
    host->show();
    return screen;
  }

  // Fills the lists as a loader does: fileList, then the tab lists shown unfiltered.
  void load(const std::vector<EntryRow>& rows) {
    FileList list;
    for (const auto& row : rows) list.push_back(makeEntry(row));
    sideBar->setFileList(list);
    sideBar->rebuildTabLists(false);
    // The views lay their rows out at the next turn of the event loop.
    QCoreApplication::processEvents();
  }

  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  SideBarController* sideBar = registry.emplace<SideBarController>(registry, channel);
  QWidget* host = nullptr;
  FileListScreen* screen = nullptr;
};

}  // namespace zavix::app::test_panel
