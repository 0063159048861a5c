// Formatting helpers, unique output names on a real folder, preferences and the banner.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/system/shared_preferences/preferences.h"
#include "app/utils/global/app_version_info.h"
#include "app/utils/global/key_temp_video_path.h"
#include "app/utils/global/utils.h"
#include "tests/app/system/settings_sandbox.h"
#include "tests/support/test_support.h"
#include "zavix/version.h"

namespace zavix::app {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(Util, FormatDurationRoundsUpToATenthAndDropsZeroHours) {
  struct Case {
    microseconds duration;
    const char* text;
  };
  // The time is rounded up to a tenth of a second, then the tenths are cut off. 59.899 s becomes
  // 59.9 and shows 00:59, while 59.901 s becomes 60.0 and shows 01:00. Hours appear only when they
  // are not zero, with at least two digits, and a negative duration shows as zero.
  const Case cases[] = {
      {milliseconds(0), "00:00"},
      {milliseconds(59'950), "01:00"},
      {milliseconds(59'899), "00:59"},
      {microseconds(59'900'999), "00:59"},  // microseconds are truncated to milliseconds first
      {milliseconds(59'901), "01:00"},
      {milliseconds(3'599'999), "01:00:00"},
      {milliseconds(3'725'000), "01:02:05"},
      {milliseconds(36'000'000), "10:00:00"},
      {std::chrono::hours(123), "123:00:00"},
      {milliseconds(-5'000), "00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::formatDuration(c.duration).toStdString(), c.text) << c.duration.count() << " us";
  }
}

TEST(Util, KmToMphRoundsHalvesAwayFromZero) {
  // Kilometres in a mile. Multiplying by it gives inputs that convert to exact halves, such as 2.5
  // mph.
  constexpr double kMile = 1.609344;
  struct Case {
    double kmh;
    double mph;
  };
  // 0.8 km/h is about 0.497 mph and goes down to 0. The halves settle the rounding rule: 2.5 gives
  // 3, where rounding to even would give 2, and -0.5 gives -1, not 0.
  const Case cases[] = {
      {100, 62}, {1, 1}, {0.8, 0}, {0, 0}, {0.5 * kMile, 1}, {2.5 * kMile, 3}, {-0.5 * kMile, -1}, {-100, -62},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::kmToMph(c.kmh), c.mph) << c.kmh;
}

TEST(Util, DateTimeAndTrailingSeparator) {
  EXPECT_EQ(Util::dateTimeToString(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2))), "2024-03-07 09:05:02");
  EXPECT_EQ(Util::dateTimeToString(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))), "2024-12-31 23:59:59");
  struct Case {
    const char* in;
    const char* out;
  };
  // Both kinds of separator are removed on every platform, but at most one: "/media/card//" keeps
  // its first slash. A lone separator becomes empty, and empty input stays empty.
  const Case cases[] = {
      {"C:\\videos\\", "C:\\videos"}, {"C:\\videos", "C:\\videos"}, {"/media/card/", "/media/card"},
      {"/media/card//", "/media/card/"}, {"", ""}, {"\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::removeTrailingBackslash(c.in).toStdString(), c.out) << c.in;
}

TEST(AppVersionInfo, VersionNameIsTheVersionAndTheBuildNumber) {
  const QString name = AppVersionInfo::getAppVersionName();
  EXPECT_TRUE(name.startsWith(QStringLiteral(ZAVIX_VERSION ".")));
  // sizeof counts the terminating null of the literal, which makes up for the dot after the
  // version. With "1.2.3" it is 6, and the text from index 6 on is the build number, which needs
  // at least one digit.
  EXPECT_TRUE(QRegularExpression("^\\d+$").match(name.mid(int(sizeof(ZAVIX_VERSION)))).hasMatch()) << name.toStdString();
}

// Each test gets its own empty folder. at() only builds a path in it, while touch() creates the
// file, so a test decides which names are really taken.
class UniquePath : public ::testing::Test {
 protected:
  QString at(const std::string& name) const { return QString::fromStdString(dir_.file(name)); }
  void touch(const std::string& name) const { std::ofstream(dir_.file(name)) << "x"; }
  zavix::test::TempDir dir_;
};

TEST_F(UniquePath, CountsOnlyFilesAndNumbersTheBaseName) {
  touch("a.mp4");
  touch("a(1).mp4");
  touch("noext");
  touch("two.dots.mp4");
  // A folder with the wanted name does not make the name taken, so folder.mp4 comes back
  // unchanged.
  std::filesystem::create_directory(dir_.path() / "folder.mp4");
  struct Case {
    const char* name;
    const char* expected;
  };
  // The number goes before the last dot, or at the end when there is none. For a.mp4 both the name
  // and a(1).mp4 exist, so counting goes on to a(2).mp4.
  const Case cases[] = {
      {"a.mp4", "a(2).mp4"},          {"free.mp4", "free.mp4"},         {"noext", "noext(1)"},
      {"two.dots.mp4", "two.dots(1).mp4"}, {"folder.mp4", "folder.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyTempVideoPath::getUniqueFilePath(at(c.name)), at(c.expected)) << c.name;
  }
}

TEST_F(UniquePath, NamesHandedOutInOneRunStayDistinctBeforeAnyIsWritten) {
  touch("rec.mp4");
  // Each call adds the name it hands out to this set. That is why the second request for rec.mp4
  // gets (2), although rec(1).mp4 was never written.
  std::set<QString> reserved;
  const QString first = KeyTempVideoPath::getUniqueFilePath(at("rec.mp4"), reserved);
  const QString second = KeyTempVideoPath::getUniqueFilePath(at("rec.mp4"), reserved);
  const QString other = KeyTempVideoPath::getUniqueFilePath(at("other.mp4"), reserved);
  // Another spelling of a path already handed out still counts as taken, but the result keeps the
  // caller's "./" form.
  const QString otherAgain = KeyTempVideoPath::getUniqueFilePath(at("./other.mp4"), reserved);
  EXPECT_EQ(first, at("rec(1).mp4"));
  EXPECT_EQ(second, at("rec(2).mp4"));
  EXPECT_EQ(other, at("other.mp4"));
  EXPECT_EQ(otherAgain, at("./other(1).mp4"));
  // Without the run's names the file system alone gives the same name twice.
  EXPECT_EQ(KeyTempVideoPath::getUniqueFilePath(at("rec.mp4")), KeyTempVideoPath::getUniqueFilePath(at("rec.mp4")));
}

TEST_F(UniquePath, FileSystemFailureIsReportedWithThePath) {
  // A name of over 300 characters exceeds the usual file system limit of 255, so the existence
  // check itself fails instead of answering that the file is absent.
  const QString tooLong = at(std::string(300, 'n') + ".mp4");
  try {
    KeyTempVideoPath::getUniqueFilePath(tooLong);
    FAIL() << "no error";
  } catch (const FileExistenceError& e) {
    EXPECT_EQ(e.path(), tooLong);
    EXPECT_EQ(std::string(e.what()), "Cannot check existence of file: " + tooLong.toStdString());
  }
}

TEST(UserPreferences, AbsentReadsEmptyAndValuesPersistUnderTheirKeys) {
  test::SettingsSandbox sandbox;
  EXPECT_EQ(UserPreferences::getBackupPath(), "");
  EXPECT_EQ(UserPreferences::getMP4FolderPath(), "");
  EXPECT_EQ(UserPreferences::getRCVFolderPath(), "");
  UserPreferences::setBackupPath("/out/");
  UserPreferences::setMP4FolderPath("/media/card/MP4");
  UserPreferences::setRCVFolderPath("/media/card/RCV");
  // A second write under the same key replaces the first, and the other two keys must keep their
  // values.
  UserPreferences::setMP4FolderPath("/media/card/MP4b");
  EXPECT_EQ(UserPreferences::getBackupPath(), "/out/");
  EXPECT_EQ(UserPreferences::getMP4FolderPath(), "/media/card/MP4b");
  EXPECT_EQ(UserPreferences::getRCVFolderPath(), "/media/card/RCV");

  // What another run reads: the store's file in the sandbox, with the keys as named.
  const QString file = sandbox.folder() + "/Zavix/Zavix Viewer.conf";
  ASSERT_TRUE(QFile::exists(file));
  // Reading the file directly, without UserPreferences, pins the literal key names. Renaming a key
  // would lose the settings that users have already saved.
  QSettings stored(file, QSettings::IniFormat);
  EXPECT_EQ(stored.value("KEY_BACKUP_PATH").toString(), "/out/");
  EXPECT_EQ(stored.value("KEY_MP4_FOLDER_PATH").toString(), "/media/card/MP4b");
  EXPECT_EQ(stored.value("KEY_RCV_FOLDER_PATH").toString(), "/media/card/RCV");
}

TEST(Util, SecondBannerWhileOneShowsIsDropped) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  EXPECT_TRUE(Util::snackBar("SD card", "SD card detected", &window));
  // The result tells whether the banner was shown. A refused one is not queued: the checks below
  // find a single bar that still has the first message.
  EXPECT_FALSE(Util::snackBar("Second", "dropped", &window));
  const auto bars = window.findChildren<QWidget*>("snackBar");
  ASSERT_EQ(bars.size(), 1);
  EXPECT_TRUE(bars[0]->isVisible());
  EXPECT_EQ(bars[0]->findChild<QLabel*>("snackBarMessage")->text(), "SD card detected");
  // The bar is a child of the window, so its geometry is in the window's coordinates and can be
  // compared with rect() directly.
  EXPECT_TRUE(window.rect().contains(bars[0]->geometry()));
  // Once it has gone, the next one shows.
  bars[0]->close();
  EXPECT_TRUE(Util::snackBar("Third", "shown", &window));
}

}  // namespace
}  // namespace zavix::app
