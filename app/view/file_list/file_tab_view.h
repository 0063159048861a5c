#pragma once
// The NORMAL and EVENT tabs of the side bar: a tab bar following the controller's tabIndex and
// the row list of each tab, each with its own scroll position. The list area takes dropped files.
// Lives on the UI thread.

#include <QPointer>
#include <QWidget>

class QPushButton;
class QStackedWidget;

#include "app/view_model/controller/file_list/side_bar_controller.h"

namespace zavix::app {

class AddFilesOverlay;
class FileListView;

class FileTabView : public QWidget {
  Q_OBJECT
 public:
  // The controller may be null: the tabs then stay empty.
  explicit FileTabView(SideBarController* sideBar, QWidget* parent = nullptr);

  FileListView* normalList() const { return normalList_; }
  FileListView* eventList() const { return eventList_; }
  QPushButton* tabButton(int index) const;
  int currentTab() const;
  // The widget dragged files are dropped on (the list area under the tab bar).
  QWidget* dropArea() const { return dropArea_; }
  AddFilesOverlay* addFilesOverlay() const { return overlay_; }

  // Repaints the rows after their entries' flags changed.
  void refresh();
  // Jumps the NORMAL or EVENT list to an offset in pixels, clamped to what it can scroll.
  void scrollListTo(bool normalList, int offset);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTab(int index);

  // Guarded: the registry may let the controller go before the widgets.
  QPointer<SideBarController> sideBar_;
  QWidget* tabBar_ = nullptr;
  QPushButton* tabs_[2] = {nullptr, nullptr};
  QStackedWidget* stack_ = nullptr;
  QWidget* dropArea_ = nullptr;
  FileListView* normalList_ = nullptr;
  FileListView* eventList_ = nullptr;
  AddFilesOverlay* overlay_ = nullptr;
};

}  // namespace zavix::app
