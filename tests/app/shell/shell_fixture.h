#pragma once
// The real main window with the application module in it and the real dispatcher behind the
// channel, as the viewer starts them.

#include <QAbstractButton>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/main.h"
#include "app/view/main/main_screen.h"
#include "runner/dispatcher.h"
#include "runner/main_window.h"
#include "runner/native_services.h"
#include "tests/runner/channel_test_util.h"

namespace zavix::app {

inline NativeServices servicesFor(QWidget& window) {
  NativeServices services = defaultNativeServices();
  addWindowServices(services, window);
  return services;
}

class ShellTest : public ::testing::Test {
 protected:
  // The remembered language and folders go to a folder of the test's own, never the user's.
  static void SetUpTestSuite() {
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  }

  void SetUp() override {
    dispatcher.install();
    start(startArguments);
  }

  // The screen and its controllers go before the channel they hold.
  void TearDown() override { delete screen; }

  void start(std::vector<std::string> arguments) {
    host = std::make_unique<AppHost>(AppHost{channel, window, std::move(arguments)});
    ASSERT_EQ(appMain(*host), 0);
    screen = window.findChild<MainScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isStartedUp(); }));
  }

  template <class T>
  T* find() {
    return screen->controllers().find<T>();
  }

  // A visible button anywhere in the application, by its accessible name.
  static QAbstractButton* buttonNamed(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (auto* b : top->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->accessibleName() == name) return b;
      }
    }
    return nullptr;
  }

  std::vector<std::string> startArguments;
  MainWindow window;
  MethodChannel channel{kChannelName};
  Dispatcher dispatcher{channel, servicesFor(window)};
  std::unique_ptr<AppHost> host;
  MainScreen* screen = nullptr;
};

}  // namespace zavix::app
