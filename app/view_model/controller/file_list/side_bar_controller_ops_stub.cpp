// Placeholder bodies until the loaders and the panel's operations are built.
#include "app/view_model/controller/file_list/side_bar_controller.h"

#include <QWidget>

namespace zavix::app {

// Operations that take a callback run it before they return and skip it when it is empty; where it
// takes a bool the answer is false, so the caller sees the drag check, the playback or the step to
// the next file as not done. The menu wrapper hands back the child widget it was given, and the
// gesture, filter and selection operations leave the controller's state as it was.
void SideBarController::loadFileTypeDialog(QWidget*, FileLoadType, std::function<void()> done) {
  if (done) done();
}
QWidget* SideBarController::widgetFileOpenMenu(QWidget*, QWidget* child) { return child; }
void SideBarController::checkDragFiles(QWidget*, const QStringList&, bool, std::function<void(bool)> done) {
  if (done) done(false);
}
void SideBarController::playVideo(QWidget*, std::shared_ptr<FileListModel>, bool, std::function<void(bool)> done) {
  if (done) done(false);
}
void SideBarController::listDoubleTap(QWidget*, const std::shared_ptr<FileListModel>&) {}
void SideBarController::selectPlayListItemByElement(const std::shared_ptr<FileListModel>&) {}
void SideBarController::setTabIndex(FileEvent) {}
void SideBarController::filterFileList(const QString&) {}
void SideBarController::playNextFile(QWidget*, std::function<void(bool)> done) {
  if (done) done(false);
}
// Answers true whatever the list holds.
bool SideBarController::checkLast() const { return true; }
void SideBarController::onPanStart(QPointF) {}
void SideBarController::onPanUpdateWidth(QPointF, int) {}
void SideBarController::onPanUpdateHeight(QPointF, int) {}
void SideBarController::onPanEnd() {}
void SideBarController::onEnter() {}
void SideBarController::onExit() {}

}  // namespace zavix::app
