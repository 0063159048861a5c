#include "platform/mpv_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zavix::platform {

namespace {

constexpr int kBytesPerPixel = 4;
// libmpv's software renderer takes fast SIMD paths when rows and buffer start on 64 bytes.
constexpr std::size_t kRowAlign = 64;
// Without a view the frames still have to be taken from libmpv, or its output waits for us; a
// thumbnail keeps that cheap.
constexpr QSize kThumbnailSize{64, 36};

// A QImage over a 64-byte aligned buffer that it frees itself; libmpv's "rgb0" is RGBX8888.
QImage alignedImage(QSize size) {
  const auto stride =
      (static_cast<std::size_t>(size.width()) * kBytesPerPixel + kRowAlign - 1) / kRowAlign * kRowAlign;
  void* data = std::aligned_alloc(kRowAlign, stride * static_cast<std::size_t>(size.height()));
  if (!data) return {};
  return QImage(static_cast<uchar*>(data), size.width(), size.height(), static_cast<qsizetype>(stride),
                QImage::Format_RGBX8888, [](void* p) { std::free(p); }, data);
}

// libmpv leaves the "0" byte of "rgb0" undefined (often 0), while Qt takes RGBX8888's fourth byte
// for alpha 255: copies into ARGB32 surfaces (a window grab, a blur) keep the byte, and a zero
// there turns the picture into invalid premultiplied pixels whose blending wraps into false
// colours. Setting it after every render keeps the picture what its format says it is.
void makeOpaque(QImage& image) {
  std::uint32_t mask = 0;
  const unsigned char alphaByte[kBytesPerPixel] = {0, 0, 0, 0xFF};
  std::memcpy(&mask, alphaByte, sizeof mask);
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    // Rows start on 64 bytes (alignedImage), so each is a run of whole 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] |= mask;
  }
}

}  // namespace

std::unique_ptr<MpvRenderer> MpvRenderer::create(mpv_handle* core, std::function<void()> ready, QString& error) {
  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, apiType},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context* raw = nullptr;
  if (const int rc = mpv_render_context_create(&raw, core, params); rc < 0) {
    error = QString::fromUtf8(mpv_error_string(rc));
    return nullptr;
  }
  return std::unique_ptr<MpvRenderer>(new MpvRenderer(MpvRenderContext(raw), std::move(ready)));
}

MpvRenderer::MpvRenderer(MpvRenderContext context, std::function<void()> ready)
    : context_(std::move(context)), ready_(std::move(ready)) {
  mpv_render_context_set_update_callback(context_.get(), &MpvRenderer::onUpdate, this);
  thread_ = std::thread([this] { run(); });
}

MpvRenderer::~MpvRenderer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The thread is gone, so no render call runs beside these; once the callback is cleared libmpv's
  // threads no longer reach onUpdate.
  mpv_render_context_set_update_callback(context_.get(), nullptr, nullptr);
  context_.reset();
}

void MpvRenderer::onUpdate(void* data) {
  // libmpv's thread; no render call allowed here, only a wake-up.
  auto* self = static_cast<MpvRenderer*>(data);
  {
    std::lock_guard lock(self->mutex_);
    self->updatePending_ = true;
  }
  self->wake_.notify_one();
}

void MpvRenderer::setSize(QSize size) {
  {
    std::lock_guard lock(mutex_);
    if (size == size_) return;
    size_ = size;
    redraw_ = true;
  }
  wake_.notify_one();
}

QImage MpvRenderer::takePicture() {
  std::lock_guard lock(mutex_);
  if (!fresh_) return {};
  fresh_ = false;
  return mailbox_;
}

bool MpvRenderer::render(QImage& target, QSize size) {
  if (target.isNull() || target.size() != size) target = alignedImage(size);
  if (target.isNull()) return false;
  int sw[2] = {size.width(), size.height()};
  char format[] = "rgb0";
  auto stride = static_cast<std::size_t>(target.bytesPerLine());
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, sw},
      {MPV_RENDER_PARAM_SW_FORMAT, format},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, target.bits()},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  if (mpv_render_context_render(context_.get(), params) < 0) return false;
  mpv_render_context_report_swap(context_.get());
  makeOpaque(target);
  return true;
}

void MpvRenderer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || updatePending_ || redraw_; });
    if (stop_) return;
    const bool update = std::exchange(updatePending_, false);
    const bool redraw = std::exchange(redraw_, false);
    const QSize size = size_.isEmpty() ? kThumbnailSize : size_;
    QImage target = std::move(back_);
    lock.unlock();

    bool drawn = false;
    const bool frame = update && (mpv_render_context_update(context_.get()) & MPV_RENDER_UPDATE_FRAME);
    // A redraw before the first frame would only show black.
    if (frame || (redraw && haveFrame_)) drawn = render(target, size);
    haveFrame_ = haveFrame_ || drawn;

    lock.lock();
    if (!drawn) {
      back_ = std::move(target);
      continue;
    }
    QImage previous = std::exchange(mailbox_, std::move(target));
    if (previous.isDetached()) {
      back_ = std::move(previous);
    } else {
      // The player shows it, so it must not be drawn over; the one it showed before is free by now
      // (or soon is), which saves allocating a picture for every frame.
      if (spare_.isDetached()) back_ = std::move(spare_);
      spare_ = std::move(previous);
    }
    fresh_ = true;
    lock.unlock();
    if (ready_) ready_();
    lock.lock();
  }
}

}  // namespace zavix::platform
