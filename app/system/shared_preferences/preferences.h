#pragma once
// The user's remembered folders and language, kept in the per-user settings store (QSettings,
// organisation "Zavix", application "Zavix Viewer"). QSettings is synchronous, so these are plain
// synchronous functions: a value written is read back at once. Lives on the UI thread.

#include <memory>

#include <QString>

class QSettings;

namespace zavix::app {

class UserPreferences {
 public:
  inline static constexpr const char* kBackupPathKey = "KEY_BACKUP_PATH";
  inline static constexpr const char* kMp4FolderPathKey = "KEY_MP4_FOLDER_PATH";
  inline static constexpr const char* kRcvFolderPathKey = "KEY_RCV_FOLDER_PATH";
  inline static constexpr const char* kAppLocaleKey = "KEY_APP_LOCALE";
  inline static constexpr const char* kSnapshotFolderPathKey = "KEY_SNAPSHOT_FOLDER_PATH";
  // The track export's last format: "gpx", "kml", "geojson" or "csv".
  inline static constexpr const char* kTrackFormatKey = "KEY_TRACK_FORMAT";

  // The store, opened fresh: callers keep it only as long as they use it.
  static std::unique_ptr<QSettings> init();

  // Each value, or "" when it was never stored.
  static QString getBackupPath();
  static QString getMP4FolderPath();
  static QString getRCVFolderPath();
  static QString getAppLocale();
  static QString getSnapshotFolderPath();
  static QString getTrackFormat();

  // Stores the value, replacing an earlier one.
  static void setBackupPath(const QString& path);
  static void setMP4FolderPath(const QString& path);
  static void setRCVFolderPath(const QString& path);
  static void setAppLocale(const QString& locale);
  static void setSnapshotFolderPath(const QString& path);
  static void setTrackFormat(const QString& format);
};

}  // namespace zavix::app
