#pragma once
// RAII owners for the FFmpeg and json-c objects the media code uses, and small helpers.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

struct json_object;

namespace zavix::media {

struct InputContextDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;

struct OutputContextDeleter {
  void operator()(AVFormatContext* ctx) const;  // closes the output file, then frees the context
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct DictionaryDeleter {
  void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

struct JsonDeleter {
  void operator()(json_object* obj) const;
};
using JsonPtr = std::unique_ptr<json_object, JsonDeleter>;

// Writes the trailer and closes the output's file. True only when every byte reached the
// file: a full disk or a size limit shows up here at the latest.
bool finishOutput(AVFormatContext* out);

// True once the output's file has seen a write error; further work on it is wasted.
inline bool outputFailed(const AVFormatContext* out) { return out->pb && out->pb->error < 0; }

// The library's text for an error code, cut to at most 63 characters.
std::string errorText(int code);

// Lowers FFmpeg's own log output to errors: its warnings about streams this program
// deliberately leaves unread would otherwise drown the diagnostics.
void quietLibraryLogs();

}  // namespace zavix::media
