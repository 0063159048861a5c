#include <gtest/gtest.h>

#include "app/utils/global/app_version_info.h"
#include "zavix/version.h"

namespace {

// The menu builds its text from the build number the application module configures; the package
// and --version take the one the top of the build configures. Two counts of one tree must agree.
TEST(PackagingVersion, MenuShowsThePackagesVersion) {
  EXPECT_EQ(zavix::app::AppVersionInfo::getAppVersionName().toStdString(), std::string(ZAVIX_VERSION_FULL));
}

}  // namespace
