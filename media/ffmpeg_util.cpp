#include "media/ffmpeg_util.h"

#include <json-c/json.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace zavix::media {

void OutputContextDeleter::operator()(AVFormatContext* ctx) const {
  if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
  avformat_free_context(ctx);
}

void JsonDeleter::operator()(json_object* obj) const { json_object_put(obj); }

std::string errorText(int code) {
  char buf[64] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

void quietLibraryLogs() { av_log_set_level(AV_LOG_ERROR); }

}  // namespace zavix::media
