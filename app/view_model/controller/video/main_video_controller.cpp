/*
 * Builds one or two video players for a recording, hands them to the overlay and steers them as a
 * pair from then on. A load goes from initVideo through setVideo, which waits for the players to
 * initialise, to setVideoController, which gives them to the overlay and starts the position
 * timer. Play, pause, seek and speed requests go to both players and report back through one
 * shared completion. Two counters let late callbacks see that they were overtaken: loadGeneration_
 * for loads and restartGeneration_ for speed restarts. With two players, frame-change listeners
 * collect timing samples, and the timer compares them to nudge the rear player back into step with
 * the front.
 */
#include "app/view_model/controller/video/main_video_controller.h"

#include <QPointer>

#include <algorithm>
#include <exception>

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include "app/system/dialog/blur_dialog.h"
#include "app/system/dialog/user_dialog.h"
#include "app/view_model/controller/controller_registry.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"
#include "app/utils/global/join.h"
#include "app/utils/global/temp_video_files.h"

namespace zavix::app {

using platform::VideoPlayer;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kInitTimeout{30'000};
constexpr milliseconds kSkip{15'000};
// Drift must show on two polls in a row, so a correction starts one interval, 250 ms, after the
// first sighting at the earliest.
constexpr int kPollMs = 250;
// Frame changes needed before an origin is trusted, and how many are kept.
constexpr std::size_t kSyncMinSamples = 6;
// Older samples drop out, so the minimum taken over the window follows a drift instead of sticking
// to an early value.
constexpr std::size_t kSyncWindow = 12;
// Drift that is corrected: most of a frame at 30 fps, seen on two polls in a row. The correction
// runs the rear a little faster or slower for kSyncSpanMs, which no viewer notices on a muted
// picture, unlike a seek.
constexpr double kSyncThresholdMs = 25.0;
constexpr double kSyncSpanMs = 500.0;
// Caps one correction at half the play speed, which works off at most 250 ms of drift in a 500 ms
// span at speed 1.0; the rest is left to later rounds.
constexpr double kSyncMaxNudge = 0.5;
// libmpv's positions jump for a moment after a start, a seek or a rate change; no drift is
// judged until they have settled.
constexpr double kSyncSettleMs = 1500.0;

// Milliseconds on the steady clock, which setting the system time does not move. The zero point
// does not matter, as results are compared only with one another.
double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Players made by setVideo, held until they are handed to the overlay or given up.
struct PendingPlayers {
  std::unique_ptr<VideoPlayer> front;
  std::unique_ptr<VideoPlayer> rear;
  void discard() {
    discardPlayer(std::move(front));
    discardPlayer(std::move(rear));
  }
};

}  // namespace

MainVideoController::MainVideoController(ControllerRegistry& controllers, MethodChannel& channel, QObject* parent)
    : QObject(parent), controllers_(controllers), channel_(channel) {
  positionSyncTimer_.setInterval(kPollMs);
  connect(&positionSyncTimer_, &QTimer::timeout, this, [this]() { pollPosition(); });
}

MainVideoController::~MainVideoController() = default;

// --- loading -------------------------------------------------------------------------------

void MainVideoController::initVideo(QWidget* context, std::shared_ptr<FileListModel> entry, bool initChannel,
                                    std::function<void(bool)> done) {
  // A callback may have reported already when an exception reaches the handler below; the wrapper
  // keeps done from being called a second time.
  auto finish = once(std::move(done));
  try {
    if (!entry) {
      finish(false);
      return;
    }
    // Kept as a QPointer, so an alert raised after the widget is destroyed gets null instead of a
    // dangling pointer.
    context_ = context;
    if (auto* side = controllers_.find<SideBarController>()) side->selectPlayListItemByElement(entry);
    if (auto* main = controllers_.find<MainController>()) main->setSelectedFile(entry);
    // Every type other than RCV takes the MP4 path.
    if (entry->exType == ExType::RCV) {
      initVideoRCV(entry, initChannel, [finish](bool ok) {
        if (!ok) qInfo().noquote() << "start video rcv failed";
        finish(ok);
      });
    } else {
      initVideoMP4(context, entry, [finish](bool ok) {
        if (!ok) qInfo().noquote() << "start video mp4 failed";
        finish(ok);
      });
    }
  } catch (const std::exception& e) {
    // Catches what is thrown before initVideo returns; callbacks that run later from the event
    // loop are outside this try block.
    qInfo().noquote() << "initVideo:" << e.what();
    finish(false);
  }
}

// Two-channel entries use the screen type held by the main controller, or DUAL when it has none.
// Other entries are judged by filePath alone: missing or empty means REAR, otherwise FRONT.
VideoScreenType MainVideoController::resolveScreenType(const FileListModel& entry) const {
  if (entry.channel == 2) {
    const auto* main = controllers_.find<MainController>();
    if (main && main->screenType()) return *main->screenType();
    return VideoScreenType::DUAL;
  }
  const bool noFront = !entry.filePath || entry.filePath->isEmpty();
  return noFront ? VideoScreenType::REAR : VideoScreenType::FRONT;
}

void MainVideoController::setVideo(std::shared_ptr<FileListModel> entry, QString frontFile, QString rearFile,
                                   std::function<void(bool)> done) {
  auto finish = once(std::move(done));
  // Both delayed steps below compare this number with the current one, so a disposeVideo in
  // between makes the load discard its players and report false.
  const uint64_t load = loadGeneration_;
  // The listener id belongs to the old front player, so it has to be removed there before the new
  // player's id takes its place. -1 means no listener is registered.
  if (VideoPlayer* old = frontPlayer(); old && old->value().isInitialized && subtitleListener_ >= 0) {
    old->removeListener(subtitleListener_);
    subtitleListener_ = -1;
  }
  if (!entry) {
    finish(false);
    return;
  }
  const bool dual = entry->channel == 2;
  if (dual && (frontFile.isEmpty() || rearFile.isEmpty())) {
    finish(false);
    return;
  }
  // Shared because the callbacks are stored in copyable function objects, which cannot hold the
  // unique_ptrs themselves.
  auto pending = std::make_shared<PendingPlayers>();
  // A single player always takes the front slot, even for a rear recording: with an empty
  // frontFile and rearFile "r.mp4", the front player reads r.mp4.
  pending->front = std::make_unique<VideoPlayer>(dual || !frontFile.isEmpty() ? frontFile : rearFile);
  if (dual) pending->rear = std::make_unique<VideoPlayer>(rearFile);
  setVideoScreenType(resolveScreenType(*entry));

  VideoPlayer* front = pending->front.get();
  VideoPlayer* rear = pending->rear.get();
  // Players already deleted leave null entries; dropping them here keeps the list from growing
  // with each load.
  std::erase_if(madePlayers_, [](const QPointer<VideoPlayer>& p) { return p.isNull(); });
  // Recorded before initialisation, so playerReads also protects the files of a load that is still
  // running.
  madePlayers_.emplace_back(front);
  if (rear) madePlayers_.emplace_back(rear);
  emit playersCreated(front, rear);
  auto frontOk = std::make_shared<bool>(false);
  auto rearOk = std::make_shared<bool>(false);
  // The players stay alive while their callbacks run: the pending holder only hands them on or
  // discards them (deleting later).
  // The players' answers can outlive us: the pending holder and the players keep each other alive.
  QPointer<MainVideoController> self(this);
  // self is tested first: isCurrentLoad reads a member, which is gone once the controller is
  // destroyed.
  auto initialised = [this, self, load, pending, front, rear, frontOk, rearOk, finish]() {
    if (!self || !isCurrentLoad(load)) {
      pending->discard();
      finish(false);
      return;
    }
    // Either the answer or the player's own state counts as ready. One player that fails gives up
    // both, so a dual recording does not go on with half its picture.
    const bool frontReady = *frontOk || front->value().isInitialized;
    const bool rearReady = !rear || *rearOk || rear->value().isInitialized;
    if (!frontReady || !rearReady) {
      if (rear) {
        qInfo().noquote() << "con2 init :" << front->value().isInitialized << rear->value().isInitialized;
      } else {
        qInfo().noquote() << "con1 init :" << front->value().isInitialized;
      }
      pending->discard();
      finish(false);
      return;
    }
    subtitleListener_ = front->addListener([this]() { _listenSubtitle(); });
    resetSync();
    // Position samples are divided by these rates, so they have to match the speed the players are
    // given below.
    rearRate_ = playSpeed_;
    playersRate_ = playSpeed_;
    if (rear) {
      // Only a pair has drift to measure. These listener ids are not kept, so the listeners stay
      // for as long as the players do.
      front->addListener([this, front]() { trackSync(front, frontSync_); });
      rear->addListener([this, rear]() { trackSync(rear, rearSync_); });
    }
    // The load is checked again after the wait, because disposeVideo may have run during these 100
    // ms.
    QTimer::singleShot(100, this, [this, load, pending, front, rear, finish]() {
      if (!isCurrentLoad(load)) {
        pending->discard();
        finish(false);
        return;
      }
      setFrontVolume(*front, isMute_ ? 0.0 : volume_);
      // Sound comes from the front player only.
      if (rear) rear->setVolume(0.0);
      // The speed outlives a recording, so new players have to be given one chosen earlier.
      if (playSpeed_ != 1.0) {
        front->setPlaybackSpeed(playSpeed_);
        if (rear) rear->setPlaybackSpeed(playSpeed_);
      }
      emit loadStep(QStringLiteral("players"));
      // Ownership moves to the overlay here; the raw front pointer is still used below, for the
      // duration.
      setVideoController(rear ? 2 : 1, std::move(pending->front), std::move(pending->rear));
      if (auto* info = controllers_.find<InfoDataController>()) {
        // Whole seconds, rounded down: 61,900 ms becomes 61.
        info->setVideoDurationSec(front->value().duration.count() / 1000);
      }
      finish(true);
    });
  };
  // Both initialisations are issued before either is answered.
  Join join(rear ? 2 : 1, initialised);
  auto part = join.part();
  front->initialize(kInitTimeout, [frontOk, part](bool ok) {
    *frontOk = ok;
    part();
  });
  if (rear) {
    auto rearPart = join.part();
    rear->initialize(kInitTimeout, [rearOk, rearPart](bool ok) {
      *rearOk = ok;
      rearPart();
    });
  }
}

// count has to match the players passed: seeks and drift correction leave the rear alone unless
// the overlay reports two.
void MainVideoController::setVideoController(int count, std::unique_ptr<VideoPlayer> front,
                                             std::unique_ptr<VideoPlayer> rear) {
  overlayController_.set(count, std::move(front), std::move(rear));
  reapplySpeedLater(milliseconds(100));
  _startPositionSync();
}

// --- playing -------------------------------------------------------------------------------

bool MainVideoController::hasFrontPlayer() const { return frontPlayer() != nullptr; }

bool MainVideoController::isPlaying() const { return overlayController_.isPlaying(); }

bool MainVideoController::willBePlaying() const {
  const VideoPlayer* front = frontPlayer();
  return front != nullptr && front->willBePlaying();
}

void MainVideoController::playVideo() { playVideo(nullptr); }

// Without a front player done is called at once, so callers need not check first.
void MainVideoController::playVideo(std::function<void()> done) {
  if (!frontPlayer()) {
    if (done) done();
    return;
  }
  overlayController_.play(std::move(done));
  reapplySpeedLater(milliseconds(100));
}

void MainVideoController::pauseVideo() { pauseVideo(nullptr); }

void MainVideoController::pauseVideo(std::function<void()> done) {
  // Bumped before the players are asked, so a speed restart waiting for its own answers finds
  // itself overtaken and does not start them again.
  ++restartGeneration_;
  VideoPlayer* front = frontPlayer();
  VideoPlayer* rear = rearPlayer();
  // Parts to wait for: 0 without a front player, 1 for the front alone, 2 for both. A rear player
  // without a front one is not commanded.
  Join join((front ? 1 : 0) + (front && rear ? 1 : 0), std::move(done));
  if (!front) return;
  front->pause(join.part());
  if (rear) rear->pause(join.part());
}

void MainVideoController::seekPlayers(milliseconds target, std::function<void()> done) {
  VideoPlayer* front = frontPlayer();
  VideoPlayer* rear = overlayController_.playerCount() == 2 ? rearPlayer() : nullptr;
  Join join((front ? 1 : 0) + (front && rear ? 1 : 0), std::move(done));
  if (!front) return;
  front->seekTo(target, join.part());
  if (rear) rear->seekTo(target, join.part());
}

void MainVideoController::skipBack() { skipBack(nullptr); }

void MainVideoController::skipBack(std::function<void()> done) {
  VideoPlayer* front = frontPlayer();
  if (!front) {
    if (done) done();
    return;
  }
  // Held at the start: from 9,000 ms the target would be -6,000 and becomes 0.
  skipTo(std::max(milliseconds(0), front->value().position - kSkip), std::move(done));
}

void MainVideoController::skipForward() { skipForward(nullptr); }

void MainVideoController::skipForward(std::function<void()> done) {
  VideoPlayer* front = frontPlayer();
  if (!front) {
    if (done) done();
    return;
  }
  // Held at the end: with a duration of 60,000 ms, a skip from 50,000 goes to 60,000, not 65,000.
  skipTo(std::min(front->value().duration, front->value().position + kSkip), std::move(done));
}

// A playing pair is paused, moved and started again in three chained steps, each begun when the
// one before is answered. A single player or a paused pair is just moved and keeps its play state.
// The front player is used without a check, so callers must have made sure it exists.
void MainVideoController::skipTo(milliseconds target, std::function<void()> done) {
  // The players answer from the event loop, where this controller may be gone already (the
  // window closed during a skip).
  QPointer<MainVideoController> self(this);
  auto afterSeek = [self, done = std::move(done)]() {
    // Forced, so the rate is sent again even at 1.0.
    if (self) self->reapplySpeedLater(milliseconds(1000), true);
    if (done) done();
  };
  VideoPlayer* rear = overlayController_.playerCount() == 2 ? rearPlayer() : nullptr;
  if (rear && frontPlayer()->value().isPlaying) {
    // Paused while seeking so that neither runs ahead of the other (seeking while playing leaves
    // the slower decoder a frame or two behind), then started together.
    pauseVideo([self, target, afterSeek]() {
      if (!self) return afterSeek();
      self->seekPlayers(target, [self, afterSeek]() {
        if (!self) return afterSeek();
        self->overlayController_.play(afterSeek);
      });
    });
    return;
  }
  seekPlayers(target, afterSeek);
}

void MainVideoController::changeSpeed(double rate, std::function<void()> done) {
  if (playSpeed_ != rate) {
    playSpeed_ = rate;
    emit playSpeedChanged(rate);
  }
  qInfo().noquote() << "change speed to" << rate;
  // Compared with what the players were last given, not with playSpeed_, because setSpeedDefault
  // changes playSpeed_ alone. After a drop from 2.0 that way, changeSpeed(1.0) emits no signal but
  // still counts as a new rate for the players. Has to be read before playersRate_ is overwritten.
  const bool rateChanges = rate != playersRate_;
  playersRate_ = rate;
  rearRate_ = rate;
  // Samples taken at the old rate would give wrong origins when mixed with new ones.
  resetSync();
  VideoPlayer* front = frontPlayer();
  VideoPlayer* rear = rearPlayer();
  // A repeated rate, as sent by reapplySpeedLater, skips the restart and so does not interrupt the
  // picture.
  if (rateChanges && rearSyncEnabled_ && overlayController_.playerCount() == 2 && front && rear &&
      front->value().isPlaying && rear->value().isPlaying) {
    restartAtRate(rate, std::move(done));
    return;
  }
  Join join((front ? 1 : 0) + (front && rear ? 1 : 0), std::move(done));
  if (!front) return;
  front->setPlaybackSpeed(rate, join.part());
  if (rear) rear->setPlaybackSpeed(rate, join.part());
}

// libmpv's clocks take a new rate at slightly different moments in two playing players, which
// leaves them frames apart for seconds. Paused, given the rate and started again from the same
// frame, they go on together; the picture stops only as long as the seek takes.
void MainVideoController::restartAtRate(double rate, std::function<void()> done) {
  auto finish = once(std::move(done));
  // Taking a new number also overtakes an earlier restart that is still waiting.
  const uint64_t restart = ++restartGeneration_;
  QPointer<VideoPlayer> front(frontPlayer());
  QPointer<VideoPlayer> rear(rearPlayer());
  // Still the same players and not paused meanwhile (a skip pauses too, and starts them itself).
  auto current = [this, restart, front, rear]() {
    return restart == restartGeneration_ && front && rear && front == frontPlayer() && rear == rearPlayer();
  };
  Join paused(2, [this, rate, front, rear, current, finish]() {
    if (!current()) {
      // Overtaken by a pause, a skip or a newer rate: the rate still holds, starting is theirs.
      Join rated((front ? 1 : 0) + (rear ? 1 : 0), finish);
      if (front) front->setPlaybackSpeed(rate, rated.part());
      if (rear) rear->setPlaybackSpeed(rate, rated.part());
      return;
    }
    // Read after both pauses are answered, so it is where the front stopped; the rear is brought
    // to the same time.
    const milliseconds at = front->value().position;
    // Four answers: a rate and a seek for each player. The check is repeated because a pause may
    // arrive while they are outstanding, and playing would then undo it.
    Join ready(4, [this, current, finish]() {
      if (!current()) {
        finish();
        return;
      }
      overlayController_.play(finish);
    });
    front->setPlaybackSpeed(rate, ready.part());
    rear->setPlaybackSpeed(rate, ready.part());
    front->seekTo(at, ready.part());
    rear->seekTo(at, ready.part());
  });
  // Paused directly, not through pauseVideo, which would bump restartGeneration_ and make this
  // restart overtake itself.
  front->pause(paused.part());
  rear->pause(paused.part());
}

void MainVideoController::reapplySpeedLater(milliseconds delay, bool always) {
  // playSpeed_ is read when the timer fires, so a speed chosen during the delay is the one
  // applied.
  QTimer::singleShot(delay, this, [this, always]() {
    if (always || playSpeed_ != 1.0) changeSpeed(playSpeed_);
  });
}

// Changes the stored speed and tells listeners; the players keep their rate until something sends
// them the new one.
void MainVideoController::setSpeedDefault() {
  if (playSpeed_ == 1.0) return;
  playSpeed_ = 1.0;
  emit playSpeedChanged(1.0);
}

// The signals go out once every field is set, so listeners read a consistent state.
void MainVideoController::setMute(double level) {
  // Flips on each call whatever level is, and leaves volume_ alone: from unmuted, setMute(0.6)
  // gives the front 0.0, and a second call gives it 0.6.
  isMute_ = !isMute_;
  if (VideoPlayer* front = frontPlayer()) setFrontVolume(*front, isMute_ ? 0.0 : level);
  emit isMuteChanged(isMute_);
}

void MainVideoController::setVolume(double level) {
  // Both decisions are taken from the old values, before the fields change. A level of 0.0 while
  // muted leaves the mute on.
  const bool volumeChanges = volume_ != level;
  const bool unmutes = level != 0.0 && isMute_;
  volume_ = level;
  if (unmutes) isMute_ = false;
  if (VideoPlayer* front = frontPlayer()) setFrontVolume(*front, level);
  if (volumeChanges) emit volumeChanged(level);
  if (unmutes) emit isMuteChanged(false);
}

void MainVideoController::setFrontVolume(VideoPlayer& player, double level) {
  frontVolume_ = level;
  player.setVolume(level);
}

void MainVideoController::setVideoScreenType(VideoScreenType type) {
  if (type == videoScreenType_) return;
  videoScreenType_ = type;
  emit videoScreenTypeChanged(type);
}

// --- disposal ------------------------------------------------------------------------------

void MainVideoController::dropPlayers() {
  // The listener has to go while the front player is still in its slot. The rear slot is cleared
  // even when there is no front.
  if (VideoPlayer* front = frontPlayer()) {
    if (subtitleListener_ >= 0) front->removeListener(subtitleListener_);
    subtitleListener_ = -1;
    overlayController_.clearController();
  }
  overlayController_.clearControllerRear();
}

void MainVideoController::disposeVideo() {
  // A load still running gives up at its next step.
  ++loadGeneration_;
  // Keeps a speed restart in progress from calling play after the players are dropped.
  ++restartGeneration_;
  _stopPositionSync();
  try {
    // Reported before the slots are emptied, and only if there was a front player.
    if (frontPlayer()) setIsVideoLoaded(false);
    dropPlayers();
  } catch (const std::exception& e) {
    qInfo().noquote() << "disposeVideo:" << e.what();
  }
  // The dropped players are disposed from the event loop; their files go after that.
  QTimer::singleShot(0, this, [this] { TempVideoFiles::removeUnused([this](const QString& p) { return playerReads(p); }); });
}

// Looks at every player still alive, including those of a load that has not reached the overlay;
// deleted and disposed ones no longer hold a file.
bool MainVideoController::playerReads(const QString& path) const {
  return std::any_of(madePlayers_.begin(), madePlayers_.end(), [&path](const QPointer<VideoPlayer>& p) {
    return p && !p->isDisposed() && p->filePath() == path;
  });
}

void MainVideoController::releaseTempVideos() {
  TempVideoFiles::beginLoad();
  TempVideoFiles::removeUnused([this](const QString& p) { return playerReads(p); });
}

// --- position polling ----------------------------------------------------------------------

void MainVideoController::_startPositionSync() {
  // A timer already running starts over, so the first poll comes a full interval from now.
  positionSyncTimer_.stop();
  positionSyncTimer_.start();
}

void MainVideoController::_stopPositionSync() { positionSyncTimer_.stop(); }

void MainVideoController::_listenSubtitle() {
  auto* info = controllers_.find<InfoDataController>();
  if (!info) return;
  VideoPlayer* front = frontPlayer();
  const milliseconds position = front ? front->value().position : milliseconds(0);
  // The subtitle position is in microseconds: 1,500 ms is passed as 1,500,000.
  info->showSubtitle(std::chrono::duration_cast<std::chrono::microseconds>(position));
}

void MainVideoController::pollPosition() {
  VideoPlayer* front = frontPlayer();
  // A completed recording is not polled, so drift correction rests as well.
  if (!front || !front->value().isInitialized || front->value().isCompleted) return;
  // The answer itself is dropped; the sync code works from the samples its listeners take.
  front->position([](milliseconds) {});
  syncRear();
}

void MainVideoController::SyncTrack::add(const VideoPlayer& player, double rate) {
  const auto& v = player.value();
  if (!v.isPlaying || rate <= 0) {
    reset();
    return;
  }
  // Listeners may also fire without a new frame; an unchanged position would yield a later origin
  // each time.
  if (v.position == lastPosition) return;
  // A jump (seek, skip) starts the track afresh.
  if (lastPosition.count() >= 0 && std::abs((v.position - lastPosition).count()) > 250 * rate) origins.clear();
  // A step of more than 250 ms of play time, scaled by the rate (500 ms at 2.0), has cleared the
  // older samples above. -1 stands for no earlier position and skips that test.
  lastPosition = v.position;
  // Now minus the real time needed to play up to this position: at 10,000 ms, position 4,000 and
  // rate 2.0, the origin is 10,000 - 2,000 = 8,000.
  origins.push_back(nowMs() - static_cast<double>(v.position.count()) / rate);
  if (origins.size() > kSyncWindow) origins.pop_front();
}

// Needs at least one sample, as the minimum of an empty deque cannot be read; syncRear checks the
// sample counts before calling.
double MainVideoController::SyncTrack::origin() const { return *std::min_element(origins.begin(), origins.end()); }

// One player stopping clears both tracks, because origins from before and after a pause cannot be
// compared.
void MainVideoController::trackSync(VideoPlayer* player, SyncTrack& track) {
  if (!player->value().isPlaying) {
    resetSync();
    return;
  }
  if (nowMs() < syncQuietUntilMs_) return;
  // The rear's samples use its nudged rate while a correction runs, the front's the plain play
  // speed.
  track.add(*player, player == rearPlayer() ? rearRate_ : playSpeed_);
}

void MainVideoController::resetSync() {
  frontSync_.reset();
  rearSync_.reset();
  syncDriftSign_ = 0;
  syncQuietUntilMs_ = nowMs() + kSyncSettleMs;
}

// Acts only on a playing pair with enough samples on both sides and no correction under way. The
// origins differ in real time, so the gap is multiplied by the speed to give recording time: rear
// 1,040 against front 1,000 is 40 ms behind at 1.0 and 80 ms at 2.0.
void MainVideoController::syncRear() {
  VideoPlayer* front = frontPlayer();
  VideoPlayer* rear = rearPlayer();
  if (!rearSyncEnabled_ || rearSyncPending_ || overlayController_.playerCount() != 2 || !front || !rear) return;
  if (!front->value().isPlaying || !rear->value().isPlaying) return;
  if (frontSync_.origins.size() < kSyncMinSamples || rearSync_.origins.size() < kSyncMinSamples) return;
  // Positive: the rear shows an earlier time than the front.
  const double behind = (rearSync_.origin() - frontSync_.origin()) * playSpeed_;
  if (std::abs(behind) <= kSyncThresholdMs) {
    // A poll within the threshold breaks the run, so the next sighting counts as the first again.
    syncDriftSign_ = 0;
    return;
  }
  // One estimate may still hold a late frame change; act when the next one agrees.
  const int sign = behind > 0 ? 1 : -1;
  if (syncDriftSign_ != sign) {
    syncDriftSign_ = sign;
    return;
  }
  syncDriftSign_ = 0;
  // 40 ms behind at speed 1.0 gives 0.08: the rear runs at 1.08 for 500 ms and gains 40 ms. A rear
  // that is ahead gives a negative value and is slowed.
  const double nudge = std::clamp(behind / kSyncSpanMs, -kSyncMaxNudge, kSyncMaxNudge);
  const double speed = playSpeed_;
  rearSyncPending_ = true;
  ++rearSyncCorrections_;
  rearRate_ = speed * (1.0 + nudge);
  rearSync_.reset();
  QPointer<VideoPlayer> target(rear);
  rear->setPlaybackSpeed(rearRate_);
  // The span is shortened by the speed: 80 ms behind at 2.0 means 2.32 for 250 ms, and the extra
  // 0.32 gains 80 ms.
  QTimer::singleShot(static_cast<int>(kSyncSpanMs / speed), this, [this, target]() {
    rearSyncPending_ = false;
    // Returns to the speed valid now, not the one captured at the start, so a change made during
    // the nudge holds.
    rearRate_ = playSpeed_;
    resetSync();
    // The rear may have been deleted or replaced by another load meanwhile; the new one is left
    // alone.
    if (target && target == rearPlayer()) target->setPlaybackSpeed(playSpeed_);
  });
}

// --- alerts and the veil -------------------------------------------------------------------

void MainVideoController::alert(const QString& message, const QString& fileName) {
  qInfo().noquote() << "alert:" << message << fileName;
  emit alertShown(message);
  UserCustomDialog::instance().alertOkDialog(context_.data(), message, {}, fileName);
}

void MainVideoController::markPlayFailed(const std::shared_ptr<FileListModel>& entry) {
  if (!entry) return;
  entry->playFailed = true;
  if (auto* main = controllers_.find<MainController>()) {
    // The selection is cleared only if it is still this entry, so a recording chosen since stays
    // selected.
    if (main->selectedFile() == entry) main->setSelectedFile(nullptr);
    main->refreshAll();
  }
}

void MainVideoController::closeVeil() { BlurDialog::closeBlurLoadingDialog(); }

namespace {
// The prefix keeps the front and rear files of one recording apart in the shared temp folder.
QString tempVideoPath(QLatin1String prefix) {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
      .filePath(prefix + tempVideoId() + QStringLiteral(".mp4"));
}
}  // namespace

QString MainVideoController::frontTempVideoPath() { return tempVideoPath(QLatin1String("front_video_")); }

QString MainVideoController::rearTempVideoPath() { return tempVideoPath(QLatin1String("rear_video_")); }

}  // namespace zavix::app
