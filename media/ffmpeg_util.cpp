/*
 * Ends the life of FFmpeg outputs and json-c objects: finishOutput reports write errors while the
 * output context still exists, and the deleter later frees what remains.
 */
#include "media/ffmpeg_util.h"

#include <json-c/json.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace zavix::media {

void OutputContextDeleter::operator()(AVFormatContext* ctx) const {
  // Freeing the context does not close its file, so this comes first; after finishOutput the
  // pointer is already null and the close does nothing.
  if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
  avformat_free_context(ctx);
}

bool finishOutput(AVFormatContext* out) {
  bool ok = av_write_trailer(out) >= 0;
  if (out->pb) {
    avio_flush(out->pb);
    // The trailer may still sit in the buffer when its call succeeds, so the error is read only
    // after the flush.
    if (out->pb->error < 0) ok = false;
    if (!(out->oformat->flags & AVFMT_NOFILE) && avio_closep(&out->pb) < 0) ok = false;
  }
  return ok;
}

void JsonDeleter::operator()(json_object* obj) const { json_object_put(obj); }

std::string errorText(int code) {
  char buf[64] = {0};
  // Unknown codes still leave a generic text in the buffer, so the result needs no check.
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void quietLibraryLogs() { av_log_set_level(AV_LOG_ERROR); }

}  // namespace zavix::media
