#pragma once
// The controllers as the main screen registers them, a shown window to hold the dialogs, the real
// dispatcher behind the channel, and preferences kept in a temporary folder.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/dispatcher.h"
#include "runner/native_services.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix::app {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// The paths a zavix_samplegen command printed, one per line.
inline QStringList printedPaths(const std::vector<std::string>& args) {
  std::vector<std::string> argv{test::samplegenPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::CommandResult r = test::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QStringList titles(const FileList& list) {
  QStringList out;
  for (const auto& file : list) out.append(file->title);
  return out;
}

// The visible widget of this type and object name (any name for null), or null.
template <class T = QDialog>
T* visibleDialog(const char* objectName) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* dialog = qobject_cast<T*>(w);
    if (dialog && dialog->isVisible() && (!objectName || dialog->objectName() == QLatin1String(objectName)))
      return dialog;
  }
  return nullptr;
}

// The text of the message dialog on screen, if one is open.
inline std::optional<QString> alertOnScreen() {
  QDialog* alert = visibleDialog("userCustomDialog");
  if (!alert) return std::nullopt;
  const auto* label = alert->findChild<QLabel*>(QStringLiteral("dialogMessage"));
  return label ? std::optional<QString>(label->text()) : std::optional<QString>(QString());
}

inline bool anyDialogVisible() {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible()) return true;
  }
  return false;
}

// Closes whatever dialogs a test left open, so the next one starts on a clear screen.
inline void closeDialogs() {
  test::waitUntil([] {
    for (QWidget* w : QApplication::allWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (dialog && dialog->isVisible()) dialog->done(QDialog::Accepted);
    }
    return !anyDialogVisible();
  }, std::chrono::seconds(10));
}

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qs(settingsDir.path().string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qs(settingsDir.path().string()));
    dispatcher.install();
    window.resize(1280, 800);
    window.show();
  }
  ~LibraryTest() override { closeDialogs(); }

  // Runs an operation that completes through a callback and gives its result.
  template <class Start>
  std::optional<bool> await(Start start) {
    std::optional<bool> result;
    start([&result](bool ok) { result = ok; });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    test::drainEvents();
    return result;
  }

  test::TempDir settingsDir;
  test::TempDir dir;
  MethodChannel channel{"com.zavix.viewer"};
  Dispatcher dispatcher{channel, defaultNativeServices()};
  ControllerRegistry registry;
  MainController* main = registry.emplace<MainController>(registry, channel);
  MainVideoController* video = registry.emplace<MainVideoController>(registry, channel);
  InfoDataController* info = registry.emplace<InfoDataController>(registry, channel);
  SideBarController* sideBar = registry.emplace<SideBarController>(registry, channel);
  QWidget window;
};

}  // namespace zavix::app
