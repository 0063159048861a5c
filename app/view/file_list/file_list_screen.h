#pragma once
// The side bar: the map pane on top, the splitter that resizes it, the NORMAL and EVENT tabs, and
// the bottom bar with the open menu, "save files" and the search field. Lives on the UI thread.

#include <QPointer>
#include <QWidget>

#include "app/view_model/controller/file_list/side_bar_controller.h"

class QLineEdit;
class QToolButton;

namespace zavix::app {

class ControllerRegistry;
class FileTabView;
class GoogleMapScreen;
class ResizeBar;

class FileListScreen : public QWidget {
  Q_OBJECT
 public:
  FileListScreen(ControllerRegistry& controllers, MethodChannel& channel, QWidget* parent = nullptr);
  ~FileListScreen() override;

  GoogleMapScreen* mapScreen() const { return map_; }
  ResizeBar* splitter() const { return splitter_; }
  FileTabView* tabView() const { return tabView_; }
  QToolButton* saveFilesButton() const { return saveButton_; }
  QLineEdit* searchField() const { return searchField_; }

  // The map's height as the panel lays it out for a window this high: never more than leaves
  // 120 pixels for the rest, and 120 when the window is too small for even that.
  static int limitMapHeight(int mapHeight, int windowHeight);

  // Repaints the rows and the bar after the controller's state changed.
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildBottomBar(QWidget* parent);
  void applyMapHeightRule();
  void updateBarState();
  void watchWindow();
  void registerRefresh(bool on);

  // Guarded: the registry may let the controller go before the widgets.
  QPointer<SideBarController> sideBar_;
  GoogleMapScreen* map_ = nullptr;
  ResizeBar* splitter_ = nullptr;
  FileTabView* tabView_ = nullptr;
  QToolButton* saveButton_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  bool refreshRegistered_ = false;
};

}  // namespace zavix::app
