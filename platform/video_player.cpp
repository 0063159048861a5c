#include "platform/video_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "platform/mpv_handles.h"
#include "platform/mpv_renderer.h"

namespace zavix::platform {

namespace {

std::chrono::milliseconds toMs(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::chrono::milliseconds{0};
  return std::chrono::milliseconds{std::llround(seconds * 1000.0)};
}

}  // namespace

struct VideoPlayer::Impl {
  using Callback = std::function<void()>;

  // What we observe of libmpv, with how each change lands in the player. The index in the table is
  // the observation's reply id.
  struct ObservedProperty {
    const char* name;
    mpv_format format;
    // Returns true when value() changed.
    bool (*apply)(Impl& impl, const mpv_event_property& property);
  };

  static double asDouble(const mpv_event_property& p, double fallback) {
    return p.format == MPV_FORMAT_DOUBLE && p.data ? *static_cast<const double*>(p.data) : fallback;
  }
  static bool asFlag(const mpv_event_property& p) {
    return p.format == MPV_FORMAT_FLAG && p.data && *static_cast<const int*>(p.data) != 0;
  }
  static std::int64_t asInt(const mpv_event_property& p) {
    return p.format == MPV_FORMAT_INT64 && p.data ? *static_cast<const std::int64_t*>(p.data) : 0;
  }

  static const std::vector<ObservedProperty>& observed() {
    static const std::vector<ObservedProperty> table{
        {"duration", MPV_FORMAT_DOUBLE,
         [](Impl& i, const mpv_event_property& p) {
           const double seconds = asDouble(p, -1);
           i.durationKnown = seconds > 0;
           const auto d = toMs(seconds);
           if (d == i.value.duration) return false;
           i.value.duration = d;
           return true;
         }},
        {"time-pos", MPV_FORMAT_DOUBLE,
         [](Impl& i, const mpv_event_property& p) {
           if (p.format != MPV_FORMAT_DOUBLE) return false;  // unavailable while loading or seeking
           return i.setPosition(toMs(asDouble(p, 0)));
         }},
        {"pause", MPV_FORMAT_FLAG, [](Impl& i, const mpv_event_property& p) {
           i.paused = asFlag(p);
           return i.refreshPlaying();
         }},
        {"eof-reached", MPV_FORMAT_FLAG, [](Impl& i, const mpv_event_property& p) {
           const bool eof = asFlag(p);
           const bool changed = eof != i.value.isCompleted;
           i.value.isCompleted = eof;
           return i.refreshPlaying() || changed;
         }},
        {"paused-for-cache", MPV_FORMAT_FLAG, [](Impl& i, const mpv_event_property& p) {
           const bool buffering = asFlag(p);
           const bool changed = buffering != i.value.isBuffering;
           i.value.isBuffering = buffering;
           return changed;
         }},
        {"frame-drop-count", MPV_FORMAT_INT64, [](Impl& i, const mpv_event_property& p) {
           i.outputDrops = asInt(p);
           return false;
         }},
        {"decoder-frame-drop-count", MPV_FORMAT_INT64, [](Impl& i, const mpv_event_property& p) {
           i.decoderDrops = asInt(p);
           return false;
         }},
    };
    return table;
  }

  explicit Impl(VideoPlayer& owner) : self(owner) {
    stepPoll.setInterval(5);
    QObject::connect(&stepPoll, &QTimer::timeout, &self, [this] { checkForwardStep(); });
  }

  VideoPlayer& self;
  MpvHandle mpv;
  std::unique_ptr<MpvRenderer> renderer;  // declared after mpv: destroyed first, as libmpv requires
  VideoPlayerValue value;
  bool disposed = false;
  bool paused = true;
  // The last play or pause asked for while an answer is still owed.
  std::optional<bool> requestedPause;
  int pauseRequests = 0;
  bool loaded = false;
  // The first frame is decoded and shown: a play from here starts at once, not after decoding.
  bool restarted = false;
  bool durationKnown = false;
  std::int64_t outputDrops = 0;
  std::int64_t decoderDrops = 0;

  std::function<void(bool)> initDone;
  std::uint64_t nextReplyId = 1;
  std::map<std::uint64_t, Callback> replies;
  std::map<std::uint64_t, std::function<void(std::chrono::milliseconds)>> positionReplies;
  // Seeks whose command was accepted and that finish when playback restarts at the new place.
  std::vector<Callback> seeksAwaitingRestart;
  std::map<std::uint64_t, Callback> seekReplies;

  std::map<int, std::function<void()>> listeners;
  int nextListenerId = 1;

  // Frame steps run one after the other: libmpv ignores a backward step while another one's seek
  // is still running, so quick key presses would otherwise be lost.
  struct Step {
    bool backwards;
    Callback done;
  };
  std::deque<Step> steps;  // the front one runs while stepRunning
  bool stepRunning = false;
  std::uint64_t forwardStepReply = 0;  // the running forward step's command, until answered
  // A forward step unpauses libmpv for one frame and pauses again; libmpv announces no end of
  // it, and the two pause changes may reach us as none, so the flag is read until it is back.
  QTimer stepPoll;
  std::chrono::steady_clock::time_point stepDeadline;

  // Set by libmpv's threads; one queued call at a time drains everything.
  std::atomic<bool> eventsPosted{false};
  std::atomic<bool> picturePosted{false};

  QImage picture;  // the one shown; the renderer never draws into it
  QSize renderSize;

  bool setPosition(std::chrono::milliseconds position) {
    if (position == value.position) return false;
    value.position = position;
    return true;
  }

  bool steppingForward() const { return stepRunning && !steps.empty() && !steps.front().backwards; }

  bool refreshPlaying() {
    // The one frame a forward step plays is no playing.
    const bool playing = value.isInitialized && !paused && !value.isCompleted && !steppingForward();
    if (playing == value.isPlaying) return false;
    value.isPlaying = playing;
    return true;
  }

  // Runs a caller's completion on the player's thread after the current call returned. Posted to
  // the application, not to the player, so that it still runs when the player is deleted first.
  void later(std::function<void()> fn) {
    if (!fn) return;
    QObject* context = QCoreApplication::instance();
    QMetaObject::invokeMethod(context ? context : &self, std::move(fn), Qt::QueuedConnection);
  }

  void notify() {
    // Copies: a listener may add or remove listeners, and one removed meanwhile is not called.
    std::vector<int> ids;
    ids.reserve(listeners.size());
    for (const auto& entry : listeners) ids.push_back(entry.first);
    QPointer<VideoPlayer> alive(&self);
    for (int id : ids) {
      if (!alive) return;
      auto it = listeners.find(id);
      if (it == listeners.end()) continue;
      auto listener = it->second;
      if (listener) listener();
    }
  }

  static void onWakeup(void* data) {
    // libmpv's thread: only post.
    auto* impl = static_cast<Impl*>(data);
    if (!impl->eventsPosted.exchange(true)) {
      QMetaObject::invokeMethod(&impl->self, [impl] { impl->drainEvents(); }, Qt::QueuedConnection);
    }
  }

  // The renderer's thread: only post.
  void onPictureReady() {
    if (!picturePosted.exchange(true)) {
      QMetaObject::invokeMethod(&self, [this] { takePicture(); }, Qt::QueuedConnection);
    }
  }

  void takePicture() {
    picturePosted = false;
    if (!renderer) return;
    QImage next = renderer->takePicture();
    if (next.isNull()) return;
    picture = std::move(next);
    emit self.frameReady();
  }

  void drainEvents() {
    eventsPosted = false;
    QPointer<VideoPlayer> alive(&self);
    while (alive && mpv) {
      mpv_event* event = mpv_wait_event(mpv.get(), 0);
      if (!event || event->event_id == MPV_EVENT_NONE) break;
      handleEvent(*event);
    }
  }

  void handleEvent(const mpv_event& event) {
    switch (event.event_id) {
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto& table = observed();
        if (event.reply_userdata < table.size() && event.data) {
          const auto& property = *static_cast<const mpv_event_property*>(event.data);
          const bool changed = table[event.reply_userdata].apply(*this, property);
          if (readyToFinishInit()) {
            finishInit(true);  // notifies as well
          } else if (changed) {
            notify();
          }
        }
        break;
      }
      case MPV_EVENT_FILE_LOADED:
        loaded = true;
        maybeFinishInit();
        break;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (end && end->reason == MPV_END_FILE_REASON_ERROR) {
          value.hasError = true;
          value.errorDescription = QString::fromUtf8(mpv_error_string(end->error));
          if (initDone) {
            finishInit(false);
          } else {
            refreshPlaying();
            notify();
          }
        }
        break;
      }
      case MPV_EVENT_PLAYBACK_RESTART: {
        // Callbacks below may delete the player: after the first, only locals and the guard.
        QPointer<VideoPlayer> alive(&self);
        auto done = std::exchange(seeksAwaitingRestart, {});
        if (!restarted) {
          restarted = true;
          if (readyToFinishInit()) finishInit(true);
        }
        // time-pos is reported after this event; read it now so the seek's caller sees the new place.
        double seconds = 0;
        if (alive && mpv && mpv_get_property(mpv.get(), "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0 &&
            setPosition(toMs(seconds))) {
          notify();
        }
        for (auto& fn : done) {
          if (fn) fn();
        }
        break;
      }
      case MPV_EVENT_COMMAND_REPLY:
      case MPV_EVENT_SET_PROPERTY_REPLY: {
        if (forwardStepReply != 0 && event.reply_userdata == forwardStepReply) {
          forwardStepReply = 0;
          if (event.error < 0) {
            finishStep();
          } else {
            stepDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            stepPoll.start();
            checkForwardStep();
          }
          break;
        }
        if (auto seek = seekReplies.find(event.reply_userdata); seek != seekReplies.end()) {
          auto fn = std::move(seek->second);
          seekReplies.erase(seek);
          if (event.error < 0) {
            if (fn) fn();
          } else {
            seeksAwaitingRestart.push_back(std::move(fn));
          }
          break;
        }
        if (auto it = replies.find(event.reply_userdata); it != replies.end()) {
          auto fn = std::move(it->second);
          replies.erase(it);
          if (fn) fn();
        }
        break;
      }
      case MPV_EVENT_GET_PROPERTY_REPLY: {
        auto it = positionReplies.find(event.reply_userdata);
        if (it == positionReplies.end()) break;
        auto fn = std::move(it->second);
        positionReplies.erase(it);
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        if (event.error >= 0 && property && property->format == MPV_FORMAT_DOUBLE && property->data) {
          setPosition(toMs(*static_cast<const double*>(property->data)));
        }
        const auto position = value.position;
        QPointer<VideoPlayer> alive(&self);
        notify();
        if (alive && fn) fn(position);
        break;
      }
      default:
        break;
    }
  }

  void queueStep(bool backwards, Callback done) {
    if (!mpv || disposed) {
      later(std::move(done));
      return;
    }
    steps.push_back({backwards, std::move(done)});
    if (!stepRunning) startStep();
  }

  void startStep() {
    while (!stepRunning && !steps.empty() && mpv && !disposed) {
      setPaused(true, {});
      const bool backwards = steps.front().backwards;
      const char* args[] = {backwards ? "frame-back-step" : "frame-step", nullptr};
      const auto id = nextReplyId++;
      if (mpv_command_async(mpv.get(), id, args) < 0) {
        later(std::move(steps.front().done));
        steps.pop_front();
        continue;
      }
      stepRunning = true;
      if (backwards) {
        // A backward step is an exact seek to the frame before: it ends when playback restarts.
        seekReplies.emplace(id, [this, alive = QPointer<VideoPlayer>(&self)] {
          if (alive && !disposed) finishStep();
        });
      } else {
        forwardStepReply = id;
      }
    }
  }

  void checkForwardStep() {
    if (!mpv || disposed || !steppingForward() || forwardStepReply != 0) {
      stepPoll.stop();
      return;
    }
    int flag = 0;
    const bool pausedAgain = mpv_get_property(mpv.get(), "pause", MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
    // The deadline only keeps a step that libmpv never ends from holding up the ones after it.
    if (!pausedAgain && std::chrono::steady_clock::now() < stepDeadline) return;
    if (pausedAgain) paused = true;
    double seconds = 0;
    if (mpv_get_property(mpv.get(), "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0) setPosition(toMs(seconds));
    finishStep();
  }

  // Ends the running step: the listeners hear the new place, then its caller, then the next
  // step starts.
  void finishStep() {
    stepPoll.stop();
    forwardStepReply = 0;
    if (!stepRunning || steps.empty()) return;
    stepRunning = false;
    Callback done = std::move(steps.front().done);
    steps.pop_front();
    refreshPlaying();
    QPointer<VideoPlayer> alive(&self);
    notify();
    if (alive && done) done();
    if (alive && !stepRunning) startStep();
  }

  bool readyToFinishInit() const { return initDone && loaded && durationKnown && restarted; }

  void maybeFinishInit() {
    if (readyToFinishInit()) finishInit(true);
  }

  void finishInit(bool ok) {
    auto done = std::exchange(initDone, {});
    if (ok) {
      value.isInitialized = true;
      refreshPlaying();
    } else if (mpv) {
      // Whatever is still loading must not turn the player into a playing one later.
      const char* stop[] = {"stop", nullptr};
      mpv_command_async(mpv.get(), 0, stop);
    }
    QPointer<VideoPlayer> alive(&self);
    notify();
    if (alive && done) done(ok);
  }

  // Queues a property change; done runs when libmpv has applied it.
  void setAsync(const char* name, mpv_format format, void* data, Callback done) {
    if (!mpv || disposed) {
      later(std::move(done));
      return;
    }
    const auto id = nextReplyId++;
    if (mpv_set_property_async(mpv.get(), id, name, format, data) < 0) {
      later(std::move(done));
      return;
    }
    replies.emplace(id, std::move(done));
  }

  // libmpv reports the new pause state only after its reply; a caller that awaited play or pause
  // must already see it in value().
  void setPaused(bool pause, Callback done) {
    int flag = pause ? 1 : 0;
    // libmpv answers in the order it was asked; until the last answer is in, the last request
    // is what the player is about to do.
    requestedPause = pause;
    ++pauseRequests;
    // The answer may come after the player is gone (owed answers outlive it): check before use.
    setAsync("pause", MPV_FORMAT_FLAG, &flag, [this, alive = QPointer<VideoPlayer>(&self), pause, done = std::move(done)] {
      if (alive) {
        if (--pauseRequests == 0) requestedPause.reset();
        if (!disposed) {
          paused = pause;
          if (refreshPlaying()) notify();
        }
      }
      if (done) done();
    });
  }

  bool start(QString& error) {
    mpv.reset(mpv_create());
    if (!mpv) {
      error = QStringLiteral("libmpv could not be created");
      return false;
    }
    mpv_handle* h = mpv.get();
    // Embedded: no terminal, no user configuration, no on-screen controls, scripts or key bindings,
    // and no subtitles (the telemetry track is not for the eyes). Audio outputs are named because
    // libmpv would also probe SDL's, whose global state two players opening at once corrupt
    // (crashes and hangs in SDL); without a sound server or card the null output keeps the clock.
    const std::pair<const char*, const char*> options[] = {
        {"vo", "libmpv"},           {"ao", "pipewire,pulse,alsa"},           {"hwdec", "no"},          {"hr-seek", "yes"},
        {"keep-open", "yes"},       {"pause", "yes"},         {"idle", "yes"},
        {"terminal", "no"},         {"config", "no"},         {"osc", "no"},
        {"load-scripts", "no"},     {"ytdl", "no"},           {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"}, {"osd-level", "0"},      {"sid", "no"},
        {"sub-auto", "no"},         {"audio-file-auto", "no"}, {"audio-display", "no"},
        {"audio-fallback-to-null", "yes"}, {"load-stats-overlay", "no"}, {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
    };
    for (const auto& [name, text] : options) {
      if (mpv_set_option_string(h, name, text) < 0) qWarning() << "libmpv refused option" << name;
    }
    // Software decoding suits every machine; where a GPU is known to work it can be asked for.
    const QByteArray hwdec = qgetenv("ZAVIX_HWDEC");
    if (!hwdec.isEmpty() && mpv_set_option_string(h, "hwdec", hwdec.constData()) < 0) {
      qWarning() << "libmpv refused hwdec" << hwdec;
    }
    if (const int rc = mpv_initialize(h); rc < 0) {
      error = QString::fromUtf8(mpv_error_string(rc));
      mpv.reset();
      return false;
    }
    const auto& table = observed();
    for (std::size_t i = 0; i < table.size(); ++i) mpv_observe_property(h, i, table[i].name, table[i].format);

    renderer = MpvRenderer::create(h, [this] { onPictureReady(); }, error);
    if (!renderer) {
      mpv.reset();
      return false;
    }
    renderer->setSize(renderSize);
    mpv_set_wakeup_callback(h, &Impl::onWakeup, this);
    return true;
  }

  // destroying: the player is going away, so answers still owed are posted to the application.
  void shutdown(bool destroying) {
    if (disposed) return;
    disposed = true;
    // After these no other thread can reach us; calls they had posted find nothing to do.
    renderer.reset();
    if (mpv) mpv_set_wakeup_callback(mpv.get(), nullptr, nullptr);
    mpv.reset();
    picture = QImage();
    value.isInitialized = false;
    value.isPlaying = false;
    value.isBuffering = false;
    listeners.clear();

    // Whoever waits for an answer gets one.
    std::vector<Callback> pending;
    for (auto& [id, fn] : replies) pending.push_back(std::move(fn));
    for (auto& [id, fn] : seekReplies) pending.push_back(std::move(fn));
    for (auto& fn : seeksAwaitingRestart) pending.push_back(std::move(fn));
    for (auto& step : steps) pending.push_back(std::move(step.done));
    steps.clear();
    stepRunning = false;
    forwardStepReply = 0;
    stepPoll.stop();
    replies.clear();
    seekReplies.clear();
    seeksAwaitingRestart.clear();
    const auto position = value.position;
    for (auto& [id, fn] : positionReplies) {
      pending.push_back([fn = std::move(fn), position] {
        if (fn) fn(position);
      });
    }
    positionReplies.clear();
    if (auto done = std::exchange(initDone, {})) {
      pending.push_back([done = std::move(done)] { done(false); });
    }
    if (destroying && !QCoreApplication::instance()) return;  // no event loop left to run them on
    for (auto& fn : pending) later(std::move(fn));
  }
};

VideoPlayer::VideoPlayer(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), impl_(std::make_unique<Impl>(*this)) {}

VideoPlayer::~VideoPlayer() {
  impl_->shutdown(true);
}

const VideoPlayerValue& VideoPlayer::value() const { return impl_->value; }

bool VideoPlayer::isDisposed() const { return impl_->disposed; }

bool VideoPlayer::willBePlaying() const {
  const Impl& d = *impl_;
  return d.requestedPause ? !*d.requestedPause : d.value.isPlaying;
}

void VideoPlayer::initialize(std::chrono::milliseconds timeout, std::function<void(bool ok)> done) {
  Impl& d = *impl_;
  auto fail = [&d, &done](const QString& why) {
    d.value.hasError = true;
    d.value.errorDescription = why;
    d.later([done = std::move(done)] {
      if (done) done(false);
    });
  };
  if (d.disposed) return fail(QStringLiteral("player disposed"));
  if (d.mpv || d.initDone) {
    // Refused without a mark: the player may well be playing.
    d.later([done = std::move(done)] {
      if (done) done(false);
    });
    return;
  }

  QString error;
  if (!d.start(error)) return fail(error);

  d.initDone = std::move(done);
  const QByteArray path = filePath_.toUtf8();
  const char* args[] = {"loadfile", path.constData(), nullptr};
  if (const int rc = mpv_command_async(d.mpv.get(), 0, args); rc < 0) {
    d.value.hasError = true;
    d.value.errorDescription = QString::fromUtf8(mpv_error_string(rc));
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (impl_->initDone) impl_->finishInit(false);
        },
        Qt::QueuedConnection);
    return;
  }
  QTimer::singleShot(timeout, this, [this] {
    Impl& i = *impl_;
    if (!i.initDone) return;
    i.value.hasError = true;
    i.value.errorDescription = QStringLiteral("timed out opening the video");
    i.finishInit(false);
  });
}

void VideoPlayer::play(std::function<void()> done) { impl_->setPaused(false, std::move(done)); }

void VideoPlayer::pause(std::function<void()> done) { impl_->setPaused(true, std::move(done)); }

void VideoPlayer::seekTo(std::chrono::milliseconds position, std::function<void()> done) {
  Impl& d = *impl_;
  if (!d.mpv || d.disposed) {
    d.later(std::move(done));
    return;
  }
  const auto ms = std::max<std::int64_t>(0, position.count());
  // 'f' formatting never uses the user's locale.
  const QByteArray seconds = QByteArray::number(static_cast<double>(ms) / 1000.0, 'f', 3);
  const char* args[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
  const auto id = d.nextReplyId++;
  if (mpv_command_async(d.mpv.get(), id, args) < 0) {
    d.later(std::move(done));
    return;
  }
  d.seekReplies.emplace(id, std::move(done));
}

void VideoPlayer::setPlaybackSpeed(double rate, std::function<void()> done) {
  impl_->setAsync("speed", MPV_FORMAT_DOUBLE, &rate, std::move(done));
}

void VideoPlayer::setVolume(double volume, std::function<void()> done) {
  double level = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) * 100.0 : 0.0;
  impl_->setAsync("volume", MPV_FORMAT_DOUBLE, &level, std::move(done));
}

void VideoPlayer::position(std::function<void(std::chrono::milliseconds)> done) {
  Impl& d = *impl_;
  const auto id = d.nextReplyId++;
  if (!d.mpv || d.disposed || mpv_get_property_async(d.mpv.get(), id, "time-pos", MPV_FORMAT_DOUBLE) < 0) {
    d.later([done = std::move(done), position = d.value.position] {
      if (done) done(position);
    });
    return;
  }
  d.positionReplies.emplace(id, std::move(done));
}

int VideoPlayer::addListener(std::function<void()> listener) {
  if (impl_->disposed) return 0;
  const int id = impl_->nextListenerId++;
  impl_->listeners.emplace(id, std::move(listener));
  return id;
}

void VideoPlayer::removeListener(int id) { impl_->listeners.erase(id); }

long long VideoPlayer::droppedFrames() const {
  Impl& d = *impl_;
  if (d.mpv) {
    // Read now rather than from the last notification, which may lag behind.
    std::int64_t output = 0, decoder = 0;
    if (mpv_get_property(d.mpv.get(), "frame-drop-count", MPV_FORMAT_INT64, &output) >= 0) d.outputDrops = output;
    if (mpv_get_property(d.mpv.get(), "decoder-frame-drop-count", MPV_FORMAT_INT64, &decoder) >= 0) {
      d.decoderDrops = decoder;
    }
  }
  return d.outputDrops + d.decoderDrops;
}

void VideoPlayer::frameStep(bool backwards, std::function<void()> done) {
  impl_->queueStep(backwards, std::move(done));
}

namespace {

struct MpvNodeContents {
  mpv_node node{};
  ~MpvNodeContents() { mpv_free_node_contents(&node); }
};

const mpv_node* mapValue(const mpv_node& map, const char* key, mpv_format format) {
  if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return nullptr;
  const mpv_node_list& list = *map.u.list;
  for (int i = 0; i < list.num; ++i) {
    if (list.keys && list.keys[i] && std::strcmp(list.keys[i], key) == 0) {
      return list.values[i].format == format ? &list.values[i] : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

QImage VideoPlayer::videoFrame() const {
  const Impl& d = *impl_;
  if (!d.mpv || d.disposed || !d.restarted) return {};
  mpv_node words[2];
  words[0].format = MPV_FORMAT_STRING;
  words[0].u.string = const_cast<char*>("screenshot-raw");
  words[1].format = MPV_FORMAT_STRING;
  words[1].u.string = const_cast<char*>("video");
  mpv_node_list list{2, words, nullptr};
  mpv_node command;
  command.format = MPV_FORMAT_NODE_ARRAY;
  command.u.list = &list;
  MpvNodeContents result;
  if (mpv_command_node(d.mpv.get(), &command, &result.node) < 0) return {};

  const mpv_node* w = mapValue(result.node, "w", MPV_FORMAT_INT64);
  const mpv_node* h = mapValue(result.node, "h", MPV_FORMAT_INT64);
  const mpv_node* stride = mapValue(result.node, "stride", MPV_FORMAT_INT64);
  const mpv_node* format = mapValue(result.node, "format", MPV_FORMAT_STRING);
  const mpv_node* data = mapValue(result.node, "data", MPV_FORMAT_BYTE_ARRAY);
  if (!w || !h || !stride || !format || !data || !data->u.ba || !format->u.string) return {};
  const std::int64_t width = w->u.int64, height = h->u.int64, rowBytes = stride->u.int64;
  // Byte order of the four bytes of a pixel; libmpv gives "bgr0" unless asked otherwise.
  int red = 0, blue = 0;
  const std::string_view layout(format->u.string);
  if (layout == "bgr0" || layout == "bgra") {
    red = 2;
  } else if (layout == "rgb0" || layout == "rgba") {
    blue = 2;
  } else {
    return {};
  }
  constexpr std::int64_t kMaxSide = 1 << 15;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || rowBytes < width * 4) return {};
  const auto* bytes = static_cast<const unsigned char*>(data->u.ba->data);
  if (!bytes || static_cast<std::uint64_t>(data->u.ba->size) <
                    static_cast<std::uint64_t>(rowBytes * (height - 1) + width * 4)) {
    return {};
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < image.height(); ++y) {
    const unsigned char* in = bytes + rowBytes * y;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x, in += 4) out[x] = qRgb(in[red], in[1], in[blue]);
  }
  return image;
}

long long VideoPlayer::frameNumber() const {
  const Impl& d = *impl_;
  std::int64_t number = -1;
  if (!d.mpv || d.disposed || mpv_get_property(d.mpv.get(), "estimated-frame-number", MPV_FORMAT_INT64, &number) < 0) {
    return -1;
  }
  return number;
}

void VideoPlayer::dispose() {
  if (impl_->disposed) return;
  impl_->shutdown(false);
  emit frameReady();
}

const QImage& VideoPlayer::picture() const { return impl_->picture; }

void VideoPlayer::setRenderSize(QSize devicePixels) {
  Impl& d = *impl_;
  if (devicePixels == d.renderSize) return;
  d.renderSize = devicePixels;
  // A paused video sends no new frame: the renderer redraws the one it has at the new size.
  if (d.renderer) d.renderer->setSize(devicePixels);
}

QString VideoPlayer::mpvProperty(const char* name) const {
  if (!impl_->mpv || !name) return {};
  char* text = mpv_get_property_string(impl_->mpv.get(), name);
  if (!text) return {};
  QString result = QString::fromUtf8(text);
  mpv_free(text);
  return result;
}

VideoView::VideoView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

VideoView::~VideoView() { setPlayer(nullptr); }

void VideoView::setPlayer(VideoPlayer* player) {
  if (player == player_) return;
  disconnect(frameConnection_);
  // Nobody shows the old player's pictures any more: back to thumbnails.
  if (player_) player_->setRenderSize(QSize());
  player_ = player;
  if (player_) {
    frameConnection_ = connect(player_, &VideoPlayer::frameReady, this, qOverload<>(&QWidget::update));
    updateRenderSize();
  }
  update();
}

void VideoView::updateRenderSize() {
  if (!player_) return;
  const qreal ratio = devicePixelRatioF();
  player_->setRenderSize(QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio))));
}

void VideoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateRenderSize();
}

void VideoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!player_ || player_->isDisposed()) return;
  const QImage& picture = player_->picture();
  if (picture.isNull()) return;
  // Rendered at our size the picture fills us 1:1; while a resize is on its way it is fitted.
  QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  QRectF target(QPointF(0, 0), fitted);
  target.moveCenter(QRectF(rect()).center());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, picture.size() != (target.size() * devicePixelRatioF()).toSize());
  painter.drawImage(target, picture);
}

}  // namespace zavix::platform
