/*
 * Keeps the application's version in one function-local string that starts as ZAVIX_VERSION, and
 * joins it with the compiled-in build number.
 */
#include "app/utils/global/app_version_info.h"

#include "zavix/build_number.h"
#include "zavix/version.h"

namespace zavix::app {

namespace {

QString& version() {
  static QString v = QStringLiteral(ZAVIX_VERSION);
  return v;
}

}  // namespace

void AppVersionInfo::setAppVersion(const QString& v) {
  // An empty v is ignored, so the earlier version stays.
  if (!v.isEmpty()) version() = v;
}

QString AppVersionInfo::appVersion() { return version(); }

QString AppVersionInfo::buildNumber() { return QStringLiteral(ZAVIX_BUILD_NUMBER); }

QString AppVersionInfo::getAppVersionName() { return appVersion() + QLatin1Char('.') + buildNumber(); }

}  // namespace zavix::app
