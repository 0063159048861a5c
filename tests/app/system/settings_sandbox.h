#pragma once
// Points the per-user settings store at a temporary folder, so that tests never read or write
// the real user's preferences.

#include <QSettings>
#include <QString>

#include "tests/support/test_support.h"

namespace zavix::app::test {

class SettingsSandbox {
 public:
  SettingsSandbox() {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder());
  }
  QString folder() const { return QString::fromStdString(dir_.path().string()); }

 private:
  zavix::test::TempDir dir_;
};

}  // namespace zavix::app::test
