#pragma once
// The version the app bar shows: the application's version and the build number.

#include <QString>

namespace zavix::app {

class AppVersionInfo {
 public:
  // Set once at start-up; until then the version the build was made with.
  static void setAppVersion(const QString& version);
  static QString appVersion();
  // The number of commits the build's source tree had when it was configured ("0" outside a
  // repository).
  static QString buildNumber();
  // appVersion() + "." + buildNumber().
  static QString getAppVersionName();
};

}  // namespace zavix::app
