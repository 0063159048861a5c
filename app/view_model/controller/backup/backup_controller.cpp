/*
 * Turns the choices made in a backup dialog into export requests and starts native exports over
 * the method channel. An init call fills in the file name and folder, a picker may change them,
 * and a prepare call then reads both together with the channel and OSD choices. Output names pass
 * through a set that lives for one prepare call, so names picked earlier in the batch are taken
 * into account. A start call installs a message handler before it invokes the native method, and
 * progress and errors come back through the callback it was given.
 */
#include "app/view_model/controller/backup/backup_controller.h"

#include <sys/statvfs.h>

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include "app/system/shared_preferences/preferences.h"
#include "app/utils/global/key_temp_video_path.h"
#include "app/utils/global/utils.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/video/main_video_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

QString backupTypeText(BackupType type) {
  return type == BackupType::mp4ToMp4 ? QStringLiteral("BackupType.mp4ToMp4") : QStringLiteral("BackupType.rcvToMp4");
}

namespace {

// Names come from Windows recorders as well as from here.
QString lastPart(const QString& path) {
  // Without a separator both searches give -1, so cut + 1 is 0 and the whole text is kept. With
  // "C:\rec\a.mp4" the cut is 6 and "a.mp4" remains.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// Cuts at the first dot, not the last: "a.b.mp4" gives "a".
QString stemOf(const QString& name) { return name.section(QLatin1Char('.'), 0, 0); }

// An empty folder gives the bare name, not a path under the root. Either kind of separator at the
// end counts, so none is doubled.
QString inFolder(const QString& folder, const QString& name) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

QString withSlash(const QString& folder) { return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'); }

// Unique against the disk and against every output named earlier in the same backup.
QString unique(const QString& path, std::set<QString>& reserved) {
  // A failed existence test must not stop the preparation, so the exception ends here and the
  // wanted path is used as it stands.
  try {
    return KeyTempVideoPath::getUniqueFilePath(path, reserved);
  } catch (const FileExistenceError& e) {
    // The folder check before the run reports a folder that cannot be searched.
    qInfo().noquote() << e.what();
    // Reserved in absolute, cleaned form, so that two spellings of one path make a single entry.
    reserved.insert(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return path;
  }
}

// Which channel a name without the three-part form tells, and the name with it spelt out.
int _selectChannel(const QString& name, QString& renamed) {
  // CH0 is tested first and so wins when a name holds both marks. "rec_CH1.mp4" gives 1 and
  // "rec_CH_2.mp4". A name already spelt out contains neither "CH0" nor "CH1" because of the
  // underscore, so it comes back unchanged with -1.
  const QString upper = name.toUpper();
  renamed = name;
  if (upper.contains(QLatin1String("CH0"))) {
    renamed.replace(QLatin1String("CH0"), QLatin1String("CH_1"));
    return 0;
  }
  if (upper.contains(QLatin1String("CH1"))) {
    renamed.replace(QLatin1String("CH1"), QLatin1String("CH_2"));
    return 1;
  }
  return -1;
}

}  // namespace

// Both references are kept, not copied, so the registry and the channel must outlive this
// controller.
BackupController::BackupController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {}

// Emits only when the value really changes, so a widget that writes back what the signal just told
// it cannot start a loop. The other setters keep the same rule.
void BackupController::setUseOsd(bool value) {
  if (value == useOsd_) return;
  useOsd_ = value;
  emit useOsdChanged(value);
}
void BackupController::setFolderPath(const QString& value) {
  if (value == folderPath_) return;
  folderPath_ = value;
  emit folderPathChanged(value);
}
void BackupController::setFileName(const QString& value) {
  if (value == fileName_) return;
  fileName_ = value;
  emit fileNameChanged(value);
}
void BackupController::setIsCheckCamera0(bool value) {
  if (value == isCheckCamera0_) return;
  isCheckCamera0_ = value;
  emit isCheckCamera0Changed(value);
}
void BackupController::setIsCheckCamera1(bool value) {
  if (value == isCheckCamera1_) return;
  isCheckCamera1_ = value;
  emit isCheckCamera1Changed(value);
}
void BackupController::setIsOpenFolder(bool value) {
  if (value == isOpenFolder_) return;
  isOpenFolder_ = value;
  emit isOpenFolderChanged(value);
}

// With no video controller registered there is nothing to pause, and the dialogs open all the
// same.
void BackupController::pauseVideo() {
  if (auto* video = controllers_.find<MainVideoController>()) video->pauseVideo();
}

// For MP4 entries done runs before this returns; for RCV entries it runs from the reply to a
// channel call. Callers must cope with both orders.
void BackupController::initSingleDialog(FileListModel& entry, std::function<void()> done) {
  if (entry.exType == ExType::RCV) {
    initSingleDialogRCV(entry, std::move(done));
    return;
  }
  // The front file names the output when there is one, otherwise the rear file does.
  const QString path = entry.filePath.value_or(entry.filePathRear.value_or(QString()));
  setFileName(stemOf(lastPart(path)) + QStringLiteral(".mp4"));
  setFolderPath(getDefaultPath());
  if (done) done();
}

void BackupController::initSingleDialogRCV(FileListModel& entry, std::function<void()> done) {
  // The reply can arrive after the controller is gone, and the guarded pointer lets the handler
  // notice that.
  QPointer<BackupController> self(this);
  // The entry is held by plain pointer and written to in the reply, so the caller must keep it
  // alive until then.
  FileListModel* target = &entry;
  const QString rcvPath = entry.rcvPath;
  channel_.invokeMethod(
      "getRCVStartInfo", ChannelMap{{"src", rcvPath.toStdString()}},
      [self, target, rcvPath, done = std::move(done)](const MethodReply& reply) {
        // This is the one path on which done is not run.
        if (!self) return;
        // Failed or unusable replies also end in done, so a dialog waiting for it goes on. The
        // name, folder and ticks then keep their earlier values.
        auto finish = [&] {
          if (done) done();
        };
        if (reply.kind != MethodReply::Kind::Success) return finish();
        // A missing field reads as 0 and is turned away below, just like a reported 0.
        const int64_t channels = findInteger(reply.value, "channel").value_or(0);
        const int64_t mask = findInteger(reply.value, "type").value_or(0);
        if (channels == 0 || mask == 0 || mask > 3) return finish();
        if (const ChannelValue* time = findKey(reply.value, "time")) {
          if (const auto* text = time->get<std::string>())
            target->dateTime = QDateTime::fromString(QString::fromStdString(*text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        // The mask has one bit per camera: 1 is front, 2 is rear, 3 is both. The ticks follow from
        // it: mask 2 clears camera 0 and sets camera 1, while mask 3 sets both.
        target->cameraType = mask == 1 ? CameraChannelType::CH_1 : mask == 2 ? CameraChannelType::CH_2 : CameraChannelType::ALL;
        self->setIsCheckCamera0(mask != 2);
        self->setIsCheckCamera1(mask != 1);
        self->setFileName(stemOf(lastPart(rcvPath)) + QStringLiteral(".mp4"));
        self->setFolderPath(self->getDefaultPath());
        finish();
      });
}

// The list holds shared pointers, so the ticks are cleared in the entries themselves and not in
// copies.
void BackupController::initListDialog(std::vector<std::shared_ptr<FileListModel>>& list) {
  isCheckAll = isCheckAllCamera0 = isCheckAllCamera1 = false;
  for (const auto& entry : list) {
    if (!entry) continue;
    entry->isChecked = entry->isCheckCamera0 = entry->isCheckCamera1 = false;
  }
}

// The remembered folder counts only while it still exists as a directory; after a removed drive or
// a deleted folder the documents folder takes its place.
QString BackupController::getDefaultPath() const {
  const QString stored = UserPreferences::getBackupPath();
  if (!stored.isEmpty() && QFileInfo(stored).isDir()) return stored;
  return withSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Changes the folder, the file name and the stored preference together, and only after a choice; a
// cancel leaves all three alone.
bool BackupController::getFilePath(QWidget* context) {
  const QString suggested = inFolder(folderPath_, fileName_);
  std::optional<QString> chosen;
  if (filePicker) {
    chosen = filePicker(context, suggested);
  } else {
    const QString path = QFileDialog::getSaveFileName(context, QString(), suggested, QStringLiteral("mp4 (*.mp4)"));
    if (!path.isEmpty()) chosen = path;
  }
  // An injected picker may answer with an empty string, which counts as a cancel just like no
  // value.
  if (!chosen || chosen->isEmpty()) return false;
  QString path = *chosen;
  if (!path.contains(QLatin1String(".mp4"))) path += QStringLiteral(".mp4");
  // Split back into folder and name because the prepare methods join the two again. The folder is
  // stored with a closing slash.
  setFolderPath(withSlash(QFileInfo(path).absolutePath()));
  setFileName(lastPart(path));
  // Remembered for getDefaultPath, so the next dialog begins in this folder.
  UserPreferences::setBackupPath(folderPath_);
  return true;
}

// Unlike getFilePath this leaves the file name alone, as the list exports name each output after
// its source.
bool BackupController::getFolderPath(QWidget* context) {
  const QString start = Util::removeTrailingBackslash(getDefaultPath());
  std::optional<QString> chosen;
  if (folderPicker) {
    chosen = folderPicker(context, start);
  } else {
    const QString path = QFileDialog::getExistingDirectory(context, QStringLiteral("Folder"), start);
    if (!path.isEmpty()) chosen = path;
  }
  if (!chosen || chosen->isEmpty()) return false;
  setFolderPath(withSlash(*chosen));
  UserPreferences::setBackupPath(folderPath_);
  return true;
}

// Only a stem of exactly three underscore parts is rebuilt, from the letter that ends the second
// part: F becomes CH_1 and R becomes CH_2. A name that already went through here has five parts,
// takes the other branch and stays as it is, so a second pass does no harm.
QString BackupController::_checkFullName(const QString& name) {
  const QStringList parts = stemOf(name).split(QLatin1Char('_'));
  if (parts.size() != 3) {
    QString renamed;
    _selectChannel(name, renamed);
    return renamed;
  }
  // A name such as "a__b.mp4" has three parts with an empty middle one, and back() must not be
  // called on an empty string.
  if (parts[1].isEmpty()) {
    qInfo().noquote() << "_checkFullName: no time part in" << name;
    return name;
  }
  const QChar side = parts[1].back().toUpper();
  QString channel;
  if (side == QLatin1Char('F')) {
    channel = QStringLiteral("CH_1");
  } else if (side == QLatin1Char('R')) {
    channel = QStringLiteral("CH_2");
  } else {
    // With any other letter the channel is unknown, so the name is kept whole.
    return name;
  }
  // chopped(1) drops the channel letter, since the suffix now tells the channel.
  return parts[0] + QLatin1Char('_') + parts[1].chopped(1) + QLatin1Char('_') + parts[2] + QLatin1Char('_') + channel +
         QStringLiteral(".mp4");
}

// Gives one request per ticked channel for a two-channel entry and exactly one request otherwise.
// Both outputs share the reserved set, so the rear name is chosen with the front name already
// taken.
std::optional<PreparedBackup> BackupController::prepareSingleBackup(const FileListModel& entry) {
  if (entry.exType == ExType::RCV) return prepareSingleBackupRCV(entry);
  if (!isCheckCamera0_ && !isCheckCamera1_) return std::nullopt;
  std::set<QString> reserved;
  const QString& F = folderPath_;
  const QString& N = fileName_;
  // A choice kept from an earlier dialog may name a channel this entry has no file for: take
  // the file it has rather than send a request without a source.
  const std::optional<QString> frontSrc = entry.filePath ? entry.filePath : entry.filePathRear;
  const std::optional<QString> rearSrc = entry.filePathRear ? entry.filePathRear : entry.filePath;
  PreparedBackup out{BackupType::mp4ToMp4, {}};
  if (entry.cameraType == CameraChannelType::ALL) {
    // The channel is filled in only when both files are saved; a lone request leaves it empty.
    const bool both = isCheckCamera0_ && isCheckCamera1_;
    if (isCheckCamera0_) {
      if (!frontSrc) return std::nullopt;
      BackupRequest r{*frontSrc, unique(inFolder(F, _checkFullName(N)), reserved), useOsd_, std::nullopt};
      if (both) r.channel = 0;
      out.data.push_back(r);
    }
    if (isCheckCamera1_) {
      if (!rearSrc) return std::nullopt;
      // The edited name belongs to the front output. The rear one is named after its own source
      // file and falls back to the edited name when the entry has no rear file.
      const QString rearName = entry.filePathRear ? lastPart(*entry.filePathRear) : N;
      BackupRequest r{*rearSrc, unique(inFolder(F, _checkFullName(rearName)), reserved), useOsd_, std::nullopt};
      if (both) r.channel = 1;
      out.data.push_back(r);
    }
  } else {
    // With both boxes ticked the front choice wins, because a one-channel entry yields a single
    // file.
    const std::optional<QString> src = isCheckCamera0_ ? frontSrc : rearSrc;
    if (!src) return std::nullopt;
    out.data.push_back({*src, unique(inFolder(F, _checkFullName(N)), reserved), useOsd_, std::nullopt});
  }
  return out;
}

// Both channels sit in one RCV file, so the requests share a source and differ in channel and
// output name.
std::optional<PreparedBackup> BackupController::prepareSingleBackupRCV(const FileListModel& entry) {
  if (!isCheckCamera0_ && !isCheckCamera1_) return std::nullopt;
  std::set<QString> reserved;
  const QString& F = folderPath_;
  const QString& N = fileName_;
  const QString stem = N.section(QLatin1Char('.'), 0, 0);
  // A name typed without a dot gets mp4 as its extension.
  const QString ext = N.contains(QLatin1Char('.')) ? N.section(QLatin1Char('.'), 1, 1) : QStringLiteral("mp4");
  // With the name "rec.mp4" this gives "rec_CH_1.mp4" or "rec_CH_2.mp4" in the chosen folder,
  // before the check for uniqueness.
  auto named = [&](const char* channel) {
    return unique(inFolder(F, stem + QLatin1Char('_') + QLatin1String(channel) + QLatin1Char('.') + ext), reserved);
  };
  PreparedBackup out{BackupType::rcvToMp4, {}};
  if (entry.cameraType == CameraChannelType::ALL) {
    if (isCheckCamera0_) out.data.push_back({entry.rcvPath, named("CH_1"), useOsd_, 0});
    if (isCheckCamera1_) out.data.push_back({entry.rcvPath, named("CH_2"), useOsd_, 1});
  } else {
    // A one-channel recording needs no suffix to tell outputs apart, so the name stays as entered.
    out.data.push_back({entry.rcvPath, unique(inFolder(F, N), reserved), useOsd_, isCheckCamera0_ ? 0 : 1});
  }
  return out;
}

PreparedBackup BackupController::prepareMultipleBackup(const std::vector<std::shared_ptr<FileListModel>>& list,
                                                       BackupType type) {
  return type == BackupType::rcvToMp4 ? prepareMultipleBackupRCV(list) : prepareMultipleBackupMp4(list);
}

// The ticks are read from each entry here, not from the controller; only the folder and the OSD
// choice are common to the batch.
PreparedBackup BackupController::prepareMultipleBackupMp4(const std::vector<std::shared_ptr<FileListModel>>& list) {
  std::set<QString> reserved;
  PreparedBackup out{BackupType::mp4ToMp4, {}};
  auto add = [&](const std::optional<QString>& path) {
    // A ticked channel without a file adds no request, so the result can be shorter than the
    // number of ticks, or empty.
    if (!path || path->isEmpty()) return;
    out.data.push_back({*path, unique(inFolder(folderPath_, _checkFullName(lastPart(*path))), reserved), useOsd_,
                        std::nullopt});
  };
  for (const auto& entry : list) {
    if (!entry || !entry->isChecked) continue;
    if (entry->cameraType == CameraChannelType::ALL) {
      if (entry->isCheckCamera0) add(entry->filePath);
      if (entry->isCheckCamera1) add(entry->filePathRear);
    } else if (entry->isCheckCamera0) {
      add(entry->filePath);
    } else if (entry->isCheckCamera1) {
      // A one-channel entry may keep its only file under filePath even when it is the rear camera.
      add(entry->filePathRear ? entry->filePathRear : entry->filePath);
    }
  }
  return out;
}

// The controller's two channel choices apply to each checked entry, and the entries' own camera
// ticks are not read. With both set, "a.rcv" gives "a_CH_1.mp4" for channel 0 and "a_CH_2.mp4" for
// channel 1.
PreparedBackup BackupController::prepareMultipleBackupRCV(const std::vector<std::shared_ptr<FileListModel>>& list) {
  std::set<QString> reserved;
  PreparedBackup out{BackupType::rcvToMp4, {}};
  for (const auto& entry : list) {
    if (!entry || !entry->isChecked) continue;
    const QString stem = stemOf(lastPart(entry->rcvPath));
    if (isCheckCamera0_)
      out.data.push_back({entry->rcvPath, unique(inFolder(folderPath_, stem + QStringLiteral("_CH_1.mp4")), reserved),
                          useOsd_, 0});
    if (isCheckCamera1_)
      out.data.push_back({entry->rcvPath, unique(inFolder(folderPath_, stem + QStringLiteral("_CH_2.mp4")), reserved),
                          useOsd_, 1});
  }
  return out;
}

// The tests run from the plainest cause to the least specific, so the user reads the most exact
// reason. Writing a real file comes last.
QString BackupController::folderProblem(const QString& folder) {
  if (folder.isEmpty()) return QStringLiteral("No output folder has been chosen.");
  const QString shown = QDir::toNativeSeparators(folder);
  const QFileInfo info(folder);
  if (!info.exists()) return QStringLiteral("The folder %1 does not exist.").arg(shown);
  if (!info.isDir()) return QStringLiteral("%1 is not a folder.").arg(shown);
  struct statvfs fs {};
  // A failing statvfs is no verdict by itself; the write test below then decides.
  if (statvfs(QFile::encodeName(info.absoluteFilePath()).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
    return QStringLiteral("The folder %1 is on a read-only medium.").arg(shown);
  // Permission bits do not tell everything (root, ACLs, network shares): try it.
  QTemporaryFile probe(QDir(info.absoluteFilePath()).filePath(QStringLiteral(".zavix-write-check-XXXXXX")));
  // The probe file is deleted when probe goes out of scope, so nothing stays behind in the folder.
  if (!probe.open()) return QStringLiteral("The folder %1 cannot be written to.").arg(shown);
  return QString();
}

void BackupController::startExport(const std::string& method, const BackupStruct& args, bool dropMaxOne,
                                   ProgressCallback callback) {
  // Messages reach the handler only after the native side took this call: whatever a worker of
  // an earlier export still sends before that belongs to that export, not to this one.
  auto armed = std::make_shared<bool>(false);
  // The flag is shared by the message handler and the reply handler, both of which outlive this
  // call; hence the shared pointer instead of a local.
  channel_.setAppHandler([armed, dropMaxOne, callback](const std::string& name, const ChannelValue& arguments) {
    if (name != "backupUpdateProgress" || !*armed) return;
    const int progress = static_cast<int>(findInteger(arguments, "progress").value_or(0));
    const int max = static_cast<int>(findInteger(arguments, "max").value_or(0));
    // A message without an error field counts as error 0, that is, as no failure.
    const int error = static_cast<int>(findInteger(arguments, "error").value_or(0));
    // RCV exports set dropMaxOne, so their messages with a max of 1 do not reach the callback.
    if (dropMaxOne && max == 1) return;
    callback(progress, max, error);
  });
  ChannelMap map{{"src", args.src.toStdString()}, {"dst", args.dst.toStdString()}, {"osd", int32_t{args.osd}}};
  // Only the RCV method is sent a channel; the MP4 call goes out without that key.
  if (method == "rcv2mp4Backup") map.emplace("channel", int32_t{args.channel});
  channel_.invokeMethod(method, std::move(map), [armed, callback](const MethodReply& reply) {
    if (reply.kind == MethodReply::Kind::Success) {
      *armed = true;
      return;
    }
    // No worker was started, so no final message will come: the file has failed.
    qInfo().noquote() << "backup start refused:" << QString::fromStdString(reply.errorMessage);
    // The negative error makes BackupRun treat this like an export that failed midway, so the run
    // moves on or ends.
    callback(0, 0, -1);
  });
}

// The final 0 only fills the record, as startExport sends no channel for this method.
void BackupController::startBackupMp4(const BackupRequest& r, ProgressCallback callback) {
  startExport("mp4BackupWithOSD", BackupStruct{r.src, r.dst, r.osd ? 1 : 0, 0}, false, std::move(callback));
}

// A request without a channel exports channel 0, the front camera.
void BackupController::startBackupRCV(const BackupRequest& r, ProgressCallback callback) {
  startExport("rcv2mp4Backup", BackupStruct{r.src, r.dst, r.osd ? 1 : 0, r.channel.value_or(0)}, true,
              std::move(callback));
}

// The reply is ignored because it does not show that the export has stopped; BackupRun learns that
// from a later progress message.
void BackupController::setBackupCancel() {
  channel_.invokeMethod("backupCancel", ChannelValue{}, [](const MethodReply&) {});
}

}  // namespace zavix::app
