#pragma once
// Owning handles for libmpv's core and render context. The render context must go before the core
// it belongs to; the player keeps them in that order.

#include <memory>

#include <mpv/client.h>
#include <mpv/render.h>

namespace zavix::platform {

struct MpvHandleDeleter {
  void operator()(mpv_handle* handle) const noexcept {
    // Also joins libmpv's threads, so no callback of this core runs afterwards.
    if (handle) mpv_terminate_destroy(handle);
  }
};
using MpvHandle = std::unique_ptr<mpv_handle, MpvHandleDeleter>;

struct MpvRenderContextDeleter {
  void operator()(mpv_render_context* context) const noexcept {
    if (context) mpv_render_context_free(context);
  }
};
using MpvRenderContext = std::unique_ptr<mpv_render_context, MpvRenderContextDeleter>;

}  // namespace zavix::platform
