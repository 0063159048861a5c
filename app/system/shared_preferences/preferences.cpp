/*
 * Reads and writes the user's remembered settings as strings, one key per value. The getters and
 * setters pass through read and write, which each open the store through init, use it for one call
 * and let it go; no settings object is held between calls.
 */
#include "app/system/shared_preferences/preferences.h"

#include <QSettings>

namespace zavix::app {

namespace {

// A key never stored gives an invalid QVariant, whose toString is an empty string, so callers
// cannot tell it from a stored empty value.
QString read(const char* key) { return UserPreferences::init()->value(QLatin1String(key)).toString(); }

void write(const char* key, const QString& value) {
  auto store = UserPreferences::init();
  store->setValue(QLatin1String(key), value);
  // Written through at once, so another process (or a crash) does not lose it.
  store->sync();
}

}  // namespace

// Both names locate the store; changing either would leave the values saved so far unread.
std::unique_ptr<QSettings> UserPreferences::init() {
  return std::make_unique<QSettings>(QStringLiteral("Zavix"), QStringLiteral("Zavix Viewer"));
}

QString UserPreferences::getBackupPath() { return read(kBackupPathKey); }
QString UserPreferences::getMP4FolderPath() { return read(kMp4FolderPathKey); }
QString UserPreferences::getRCVFolderPath() { return read(kRcvFolderPathKey); }
QString UserPreferences::getAppLocale() { return read(kAppLocaleKey); }
QString UserPreferences::getSnapshotFolderPath() { return read(kSnapshotFolderPathKey); }
QString UserPreferences::getTrackFormat() { return read(kTrackFormatKey); }

void UserPreferences::setBackupPath(const QString& path) { write(kBackupPathKey, path); }
void UserPreferences::setMP4FolderPath(const QString& path) { write(kMp4FolderPathKey, path); }
void UserPreferences::setRCVFolderPath(const QString& path) { write(kRcvFolderPathKey, path); }
void UserPreferences::setAppLocale(const QString& locale) { write(kAppLocaleKey, locale); }
void UserPreferences::setSnapshotFolderPath(const QString& path) { write(kSnapshotFolderPathKey, path); }
void UserPreferences::setTrackFormat(const QString& format) { write(kTrackFormatKey, format); }

}  // namespace zavix::app
