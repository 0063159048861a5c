// Recovering MP4 recordings that the camera never closed (power lost while recording): which
// files need it, the reference recording of the same camera, the unique output names, the
// native recovery with its progress and cancel, and the recovered entry in the lists.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include "app/system/dialog/user_dialog.h"
#include "app/utils/global/key_temp_video_path.h"
#include "app/view/file_list/recover_dialog.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "runner/channel/method_channel.h"

namespace zavix::app {

namespace {

// Codes of the native recovery, and ours for a call it could not take.
constexpr int kCancelled = -5;
constexpr int kNotWritten = -4;
constexpr int kUnavailable = -100;

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// "x_recovered.mp4" and "x_recovered(2).mp4" name the recording "x.mp4": a recovered file is
// grouped and matched as the camera's own file.
QString originalName(const QString& path) {
  static const QRegularExpression suffix(QStringLiteral("_recovered(\\(\\d+\\))?(\\.[^./\\\\]*)$"));
  const QRegularExpressionMatch match = suffix.match(path);
  if (!match.hasMatch()) return path;
  return path.left(match.capturedStart()) + match.captured(2);
}

// Where a file stands among a camera's files: its role, and the form of its name, which tells
// camera families apart (a channel part, a letter after the time, or no camera name at all).
struct CameraFile {
  bool rear = false;
  qsizetype parts = 0;
  bool named = false;
  bool operator==(const CameraFile&) const = default;
};

CameraFile cameraFileOf(const QString& path) {
  const QString name = originalName(path);
  FileGroupMap map;
  SideBarController::getFileToMap(name, map, ExType::MP4);
  if (map.empty()) return {};
  const FileEntryMap& entry = map.entries().front().second;
  CameraFile file;
  file.rear = entry.filePathRear.has_value();
  file.named = entry.cameraType != CameraChannelType::UNKNOWN;
  file.parts = file.named ? SideBarController::_parseFileName(name).size() : 0;
  return file;
}

// Whether the file's top-level boxes include the index ("moov") a cut recording lacks; none
// when the file cannot be read. Only box headers are read, each checked against the file.
std::optional<bool> hasMovieBox(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const qint64 size = file.size();
  qint64 at = 0;
  uchar header[16];
  while (size - at >= 8) {
    if (!file.seek(at) || file.read(reinterpret_cast<char*>(header), 8) != 8) return std::nullopt;
    quint64 boxSize = qFromBigEndian<quint32>(header);
    quint64 headerSize = 8;
    if (boxSize == 1) {
      if (size - at < 16 || file.read(reinterpret_cast<char*>(header + 8), 8) != 8) return false;
      boxSize = qFromBigEndian<quint64>(header + 8);
      headerSize = 16;
    } else if (boxSize == 0) {
      boxSize = static_cast<quint64>(size - at);
    }
    if (std::memcmp(header + 4, "moov", 4) == 0) return true;
    // A box running past the end is where the writing stopped.
    if (boxSize < headerSize || boxSize > static_cast<quint64>(size - at)) return false;
    at += static_cast<qint64>(boxSize);
  }
  return false;
}

QString readString(const ChannelValue& map, const char* key) {
  const ChannelValue* v = findKey(map, key);
  const std::string* text = v ? v->get<std::string>() : nullptr;
  return text ? QString::fromStdString(*text) : QString();
}

QString durationText(int64_t ms) {
  const int64_t seconds = (std::max<int64_t>(ms, 0) + 500) / 1000;
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
}

QString failureText(int code) {
  switch (code) {
    case -1: return qtTrId("recover.error_source");
    case -2: return qtTrId("recover.error_reference");
    case -3: return qtTrId("recover.error_mismatch");
    case -4: return qtTrId("recover.error_write");
    case -6: return qtTrId("recover.error_nothing");
    default: return qtTrId("recover.error_unavailable");
  }
}

}  // namespace

struct SideBarController::RecoveryState {
  struct Outcome {
    RecoverJob job;
    int code = 0;
    QString written;
    int64_t durationMs = 0;
  };
  std::shared_ptr<FileListModel> entry;
  std::vector<RecoverJob> jobs;
  std::size_t index = 0;
  // Output and last progress of the job in flight.
  QString dst;
  int64_t progress = 0;
  int64_t max = 0;
  std::vector<Outcome> outcomes;
  bool cancelled = false;
  QPointer<QWidget> context;
  QPointer<RecoverProgressDialog> dialog;
  std::function<void(bool)> done;
};

void SideBarController::markCorruptedMP4(const FileListModel& entry) {
  if (entry.exType != ExType::MP4) return;
  for (const auto& path : {entry.filePath, entry.filePathRear})
    if (path && !path->isEmpty()) corruptedMP4Files_.insert(cleanAbsolute(*path));
}

bool SideBarController::isCorruptedMP4(const FileListModel& entry) const {
  if (entry.exType != ExType::MP4) return false;
  for (const auto& path : {entry.filePath, entry.filePathRear})
    if (path && !path->isEmpty() && corruptedMP4Files_.contains(cleanAbsolute(*path))) return true;
  return false;
}

std::vector<SideBarController::RecoverJob> SideBarController::recoverJobs(const FileListModel& entry) const {
  std::vector<RecoverJob> files;
  // A rear-only recording sits in the front slot; its name tells the role.
  if (entry.filePath && !entry.filePath->isEmpty())
    files.push_back({*entry.filePath, {}, cameraFileOf(*entry.filePath).rear});
  if (entry.filePathRear && !entry.filePathRear->isEmpty()) files.push_back({*entry.filePathRear, {}, true});
  if (files.size() == 2) {
    // Of a pair, only the files the cut left without an index; when neither lacks one, the
    // damage is something else and both are tried.
    std::vector<RecoverJob> cut;
    for (const RecoverJob& file : files)
      if (hasMovieBox(file.src) != true) cut.push_back(file);
    if (!cut.empty()) files = std::move(cut);
  }
  for (RecoverJob& file : files) file.ref = nearestReference(entry, file.src);
  return files;
}

std::optional<QString> SideBarController::nearestReference(const FileListModel& entry, const QString& src) const {
  const CameraFile wanted = cameraFileOf(src);
  const QString source = cleanAbsolute(src);
  std::optional<QString> best;
  qint64 bestDistance = std::numeric_limits<qint64>::max();
  for (const auto& other : fileList_) {
    if (!other || other.get() == &entry || other->exType != ExType::MP4 || other->playFailed) continue;
    const bool dated = other->dateTime.isValid() && entry.dateTime.isValid();
    const qint64 distance =
        dated ? std::abs(other->dateTime.msecsTo(entry.dateTime)) : std::numeric_limits<qint64>::max() - 1;
    if (distance >= bestDistance) continue;
    for (const auto& path : {other->filePath, other->filePathRear}) {
      if (!path || path->isEmpty()) continue;
      const QString clean = cleanAbsolute(*path);
      if (clean == source || corruptedMP4Files_.contains(clean) || !(cameraFileOf(*path) == wanted)) continue;
      if (!QFileInfo(*path).isFile()) continue;
      best = *path;
      bestDistance = distance;
      break;
    }
  }
  return best;
}

QString SideBarController::recoveredPath(const QString& src) {
  const QFileInfo source(src);
  const QString wanted = source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral("_recovered.mp4"));
  try {
    return KeyTempVideoPath::getUniqueFilePath(wanted, recoveredNames_);
  } catch (const FileExistenceError& e) {
    // A folder that cannot be searched cannot be written either: nothing is named there.
    qInfo().noquote() << e.what();
    return QString();
  }
}

void SideBarController::showRecoverDialog(QWidget* context, std::shared_ptr<FileListModel> entry,
                                          std::function<void(bool)> done) {
  std::vector<RecoverJob> jobs = entry && !recovery_ ? recoverJobs(*entry) : std::vector<RecoverJob>{};
  if (jobs.empty()) {
    if (done) done(false);
    return;
  }
  auto* dialog = new RecoverDialog(std::move(jobs), UserCustomDialog::_safeContext(context));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<SideBarController> self(this);
  QPointer<QWidget> where(context);
  connect(dialog, &QDialog::finished, dialog, [self, where, entry, dialog, done = std::move(done)](int result) {
    if (!self || result != QDialog::Accepted) {
      if (done) done(false);
      return;
    }
    self->recoverMP4(where, entry, dialog->jobs(), done);
  });
  dialog->open();
}

void SideBarController::recoverMP4(QWidget* context, std::shared_ptr<FileListModel> entry, std::vector<RecoverJob> jobs,
                                   std::function<void(bool)> done) {
  const bool referenced =
      std::all_of(jobs.begin(), jobs.end(), [](const RecoverJob& j) { return j.ref && !j.ref->isEmpty(); });
  if (recovery_ || !entry || jobs.empty() || !referenced) {
    if (done) done(false);
    return;
  }
  auto state = std::make_shared<RecoveryState>();
  state->entry = std::move(entry);
  state->jobs = std::move(jobs);
  state->context = context;
  state->done = std::move(done);
  recovery_ = state;

  std::weak_ptr<RecoveryState> weak = state;
  channel_.setAppHandler([weak](const std::string& method, const ChannelValue& arguments) {
    const auto running = weak.lock();
    if (method != "recoverProgress" || !running || running->index >= running->jobs.size()) return;
    if (readString(arguments, "src") != running->jobs[running->index].src) return;
    running->progress = findInteger(arguments, "progress").value_or(0);
    running->max = findInteger(arguments, "max").value_or(0);
    if (running->dialog) running->dialog->setProgress(running->progress, running->max);
  });
  // A short file is done before the dialog would show; only work that lasts gets one.
  QPointer<SideBarController> self(this);
  QTimer::singleShot(300, this, [self, weak] {
    const auto running = weak.lock();
    if (!self || !running || self->recovery_ != running || running->cancelled) return;
    auto* dialog = new RecoverProgressDialog(UserCustomDialog::_safeContext(running->context));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (running->index < running->jobs.size())
      dialog->setFile(QFileInfo(running->jobs[running->index].src).fileName(), static_cast<int>(running->index),
                      static_cast<int>(running->jobs.size()));
    dialog->setProgress(running->progress, running->max);
    connect(dialog, &RecoverProgressDialog::cancelRequested, self, [self] {
      if (self) self->cancelRecovery();
    });
    running->dialog = dialog;
    dialog->open();
  });
  recoverNext(state);
}

void SideBarController::recoverNext(std::shared_ptr<RecoveryState> state) {
  if (state->cancelled || state->index >= state->jobs.size()) return endRecovery(std::move(state));
  const RecoverJob& job = state->jobs[state->index];
  state->dst = recoveredPath(job.src);
  state->progress = state->max = 0;
  if (state->dst.isEmpty()) {
    state->outcomes.push_back({job, kNotWritten, {}, 0});
    ++state->index;
    return recoverNext(std::move(state));
  }
  if (state->dialog)
    state->dialog->setFile(QFileInfo(job.src).fileName(), static_cast<int>(state->index),
                           static_cast<int>(state->jobs.size()));
  QPointer<SideBarController> self(this);
  auto ended = [self, state](const MethodReply& reply) {
    if (!self) return;
    RecoveryState::Outcome outcome{state->jobs[state->index], kUnavailable, {}, 0};
    if (reply.kind == MethodReply::Kind::Success) {
      outcome.code = static_cast<int>(findInteger(reply.value, "result").value_or(kUnavailable));
      outcome.durationMs = findInteger(reply.value, "duration_ms").value_or(0);
    } else {
      qInfo().noquote() << "recoverMP4 refused:" << QString::fromStdString(reply.errorMessage);
    }
    outcome.written = state->dst;
    // The user said no to this file: one finished before the cancel arrived goes too.
    if (outcome.code == 0 && state->cancelled) {
      QFile::remove(state->dst);
      outcome.code = kCancelled;
    }
    if (outcome.code == 0 && !QFileInfo(state->dst).isFile()) outcome.code = kNotWritten;
    state->outcomes.push_back(std::move(outcome));
    ++state->index;
    self->recoverNext(state);
  };
  try {
    channel_.invokeMethod("recoverMP4",
                          ChannelMap{{"src", job.src.toStdString()},
                                     {"ref", job.ref.value_or(QString()).toStdString()},
                                     {"dst", state->dst.toStdString()}},
                          ended);
  } catch (const std::exception& e) {
    qInfo().noquote() << "recoverMP4:" << e.what();
    MethodReply refused;
    refused.kind = MethodReply::Kind::Error;
    refused.errorMessage = e.what();
    ended(refused);
  }
}

void SideBarController::cancelRecovery() {
  const auto state = recovery_;
  if (!state || state->cancelled) return;
  state->cancelled = true;
  if (state->index >= state->jobs.size()) return;
  try {
    channel_.invokeMethod("recoverCancel", ChannelMap{{"src", state->jobs[state->index].src.toStdString()}},
                          [](const MethodReply&) {});
  } catch (const std::exception& e) {
    qInfo().noquote() << "recoverCancel:" << e.what();
  }
}

std::shared_ptr<FileListModel> SideBarController::addRecoveredEntry(const RecoveryState& state) {
  // The entry's files as they now are: each recovered one in place of its source; a file that
  // was not recovered stays when it still has its index (the healthy half of a pair).
  QStringList paths;
  for (const auto& path : {state.entry->filePath, state.entry->filePathRear}) {
    if (!path || path->isEmpty()) continue;
    const auto recovered = std::find_if(state.outcomes.begin(), state.outcomes.end(),
                                        [&](const RecoveryState::Outcome& o) { return o.job.src == *path; });
    if (recovered != state.outcomes.end()) {
      if (recovered->code == 0) paths.append(recovered->written);
    } else if (hasMovieBox(*path) == true) {
      paths.append(*path);
    }
  }
  // Grouped by the names the camera gave, so that front and rear of one moment meet again.
  FileGroupMap map;
  for (const QString& path : paths) getFileToMap(originalName(path), map, ExType::MP4);
  std::shared_ptr<FileListModel> added;
  for (auto [key, grouped] : map.entries()) {
    for (std::optional<QString>* slot : {&grouped.filePath, &grouped.filePathRear}) {
      if (!*slot) continue;
      for (const QString& path : paths)
        if (originalName(path) == **slot) *slot = path;
    }
    addVideoFile(grouped, ExType::MP4);
    if (!added) added = fileList_.back();
  }
  rebuildTabLists(true);
  return added;
}

void SideBarController::endRecovery(std::shared_ptr<RecoveryState> state) {
  if (recovery_ == state) recovery_.reset();
  if (state->dialog) state->dialog->done(QDialog::Accepted);
  QWidget* where = state->context.data();
  auto done = std::move(state->done);
  if (state->cancelled) {
    // Cancelling a pair takes back the half already written as well.
    for (const RecoveryState::Outcome& outcome : state->outcomes)
      if (outcome.code == 0) QFile::remove(outcome.written);
    if (done) done(false);
    return;
  }
  // One line per file, named by camera when there were two.
  QStringList lines, files;
  bool any = false;
  for (const RecoveryState::Outcome& outcome : state->outcomes) {
    QString line =
        outcome.code == 0 ? qtTrId("recover.done").arg(durationText(outcome.durationMs)) : failureText(outcome.code);
    if (state->jobs.size() > 1)
      line = qtTrId(outcome.job.rear ? "recover.rear" : "recover.front") + QStringLiteral(": ") + line;
    lines.append(line);
    files.append(QFileInfo(outcome.code == 0 ? outcome.written : outcome.job.src).fileName());
    any = any || outcome.code == 0;
  }
  const QString message = lines.join(QLatin1Char('\n'));
  const QString detail = files.join(QLatin1Char('\n'));
  if (!any) {
    UserCustomDialog::instance().alertOkDialog(where, message, {}, detail);
    if (done) done(false);
    return;
  }
  const std::shared_ptr<FileListModel> added = addRecoveredEntry(*state);
  if (!added) {
    if (done) done(false);
    return;
  }
  setTabIndex(added->event);
  QPointer<QWidget> context(where);
  // A recovered file that still does not play says so through the player's own alert.
  playVideo(where, added, true, [context, message, detail, done = std::move(done)](bool played) {
    if (played) UserCustomDialog::instance().alertOkDialog(context.data(), message, {}, detail);
    if (done) done(played);
  });
}

}  // namespace zavix::app
