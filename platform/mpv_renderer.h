#pragma once
// Renders one libmpv core's video into memory pictures with the software renderer, on a thread of
// its own. libmpv's core can wait for a frame to be rendered; since this thread waits for nothing
// but libmpv's render calls, the player's thread may make synchronous libmpv calls without ever
// deadlocking against it, and the scaling work stays off the UI thread.
// Threading: setSize and takePicture from any thread; ready() runs on the rendering thread and
// must only post.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/mpv_handles.h"

namespace zavix::platform {

class MpvRenderer {
 public:
  // Null with error set when libmpv refuses the render context.
  static std::unique_ptr<MpvRenderer> create(mpv_handle* core, std::function<void()> ready, QString& error);
  ~MpvRenderer();  // stops the thread, then frees the render context: no callback after this
  MpvRenderer(const MpvRenderer&) = delete;
  MpvRenderer& operator=(const MpvRenderer&) = delete;

  // Device pixels; an empty size renders thumbnails. A change redraws the current frame.
  void setSize(QSize size);
  // The newest finished picture if one came since the last call, else a null image.
  QImage takePicture();

 private:
  MpvRenderer(MpvRenderContext context, std::function<void()> ready);
  static void onUpdate(void* data);
  void run();
  bool render(QImage& target, QSize size);

  MpvRenderContext context_;
  std::function<void()> ready_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool updatePending_ = false;
  bool redraw_ = false;
  bool haveFrame_ = false;  // rendering thread only
  bool fresh_ = false;
  QSize size_;
  QImage back_;     // being rendered into; never shared
  QImage mailbox_;  // finished, waiting for takePicture
  QImage spare_;    // taken by the player; drawn into again once the player let go of it
  std::thread thread_;
};

}  // namespace zavix::platform
