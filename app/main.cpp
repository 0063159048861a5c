#include "app/main.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "app/system/app/app_accessibility.h"
#include "app/system/app/app_locale.h"
#include "app/system/app/app_palette.h"
#include "app/system/app/app_resources.h"
#include "app/utils/global/app_version_info.h"
#include "app/utils/global/temp_video_files.h"
#include "app/view/main/main_screen.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/route/app_route.h"
#include "platform/window_frame.h"
#include "runner/channel/method_channel.h"
#include "zavix/version.h"

namespace zavix::app {

namespace {

constexpr int kResizeBorder = 4;
constexpr QSize kMinimumSize(740, 420);

void centreOnScreen(QWidget& window) {
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace

QStringList absolutePaths(const std::vector<std::string>& arguments) {
  QStringList paths;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    paths << QDir::cleanPath(QFileInfo(QString::fromStdString(argument)).absoluteFilePath());
  }
  return paths;
}

void quitApp(QWidget& window, int exitCode) {
  if (auto* screen = window.findChild<MainScreen*>()) {
    if (auto* main = screen->controllers().find<MainController>()) main->close();
    // Nothing asks again on the way out.
    if (platform::CloseGuard* guard = screen->closeGuard()) guard->setPreventClose(false);
  }
  cleanUpApp();
  QCoreApplication::exit(exitCode);
}

void cleanUpApp() { TempVideoFiles::removeAll(); }

int appMain(AppHost& host) {
  QWidget& window = host.window;

  // Before anything asks for the application's accessible interface, which is then kept.
  installAccessibility();
  // Pictures and translations first: every text and icon below is built from them.
  initAppResources();
  AppVersionInfo::setAppVersion(QStringLiteral(ZAVIX_VERSION));
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    loadAppLocale(*application);
    // Before any widget exists, so that all of them, and the pickers later, start dark.
    applyAppPalette();
  }

  auto* layout = new QVBoxLayout(&window);
  // A thin margin that the window itself receives, so its edges can be grabbed for resizing.
  layout->setContentsMargins(kResizeBorder, kResizeBorder, kResizeBorder, kResizeBorder);
  layout->setSpacing(0);
  QWidget* root = buildRoute(AppRoute::initial, host.channel, &window);
  auto* screen = qobject_cast<MainScreen*>(root);
  if (screen == nullptr) return 1;
  layout->addWidget(screen);

  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(0x1B, 0x1E, 0x23));
  window.setPalette(pal);
  platform::makeResizeBorder(&window, kResizeBorder);

  window.setMinimumSize(kMinimumSize);
  centreOnScreen(window);
  window.setWindowTitle(QStringLiteral("Zavix Viewer"));

  // Paths given on the command line open as a drop on the video area does, once the screen is up.
  const QStringList paths = absolutePaths(host.arguments);
  if (!paths.isEmpty()) {
    QObject::connect(screen, &MainScreen::startedUp, screen, [screen, paths] {
      if (auto* sideBar = screen->controllers().find<SideBarController>()) {
        sideBar->checkDragFiles(screen->videoArea(), paths, true);
      }
    });
  }

  window.show();
  return 0;
}

}  // namespace zavix::app
