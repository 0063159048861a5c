/*
 * Copies the streams of a media file into a new container without encoding them again, with the
 * index moved to the front. remuxFastStart checks the destination, creates the temporary output,
 * lets remuxFastStartInto fill it and commits only when that returns 0.
 */
#include "media/remux.h"

#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "media/ffmpeg_util.h"
#include "media/safe_output.h"

namespace zavix::media {

// Leaves the commit to the caller. Returns -1 if the source can't be opened or probed, -2 if no
// output format or stream can be set up, -3 if the output can't be opened, -4 if the header fails
// and -5 if the copy is abandoned or incomplete.
int remuxFastStartInto(const std::string& source, const TemporaryOutput& output) {
  // The format comes from the destination's name and is passed on explicitly, so the temporary
  // path's name does not decide it.
  const AVOutputFormat* format = av_guess_format(nullptr, output.destination().c_str(), nullptr);
  if (!format) return -2;
  AVFormatContext* rawIn = nullptr;
  if (avformat_open_input(&rawIn, source.c_str(), nullptr, nullptr) < 0) return -1;
  InputContextPtr in(rawIn);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return -1;
  // Probing a short file may already have reached its end; the flag is cleared before packets are
  // read.
  if (in->pb) in->pb->eof_reached = 0;
  av_dump_format(in.get(), 0, source.c_str(), 0);

  // The muxer reopens its own file to move the index to the front: it must see the
  // temporary path, not the destination.
  const std::string url = output.ffmpegUrl();
  AVFormatContext* rawOut = nullptr;
  if (avformat_alloc_output_context2(&rawOut, format, nullptr, url.c_str()) < 0 || !rawOut) return -2;
  OutputContextPtr out(rawOut);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) < 0) return -2;
    // Zero lets the muxer pick its own tag; one from the source container may not be accepted in
    // this one.
    stream->codecpar->codec_tag = 0;
    // Only a hint: writing the header may change it, which is why the loop reads the output time
    // base afterwards.
    stream->time_base = in->streams[i]->time_base;
  }
  av_dump_format(out.get(), 0, output.destination().c_str(), 1);
  if (!(out->oformat->flags & AVFMT_NOFILE) && avio_open(&out->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
    return -3;
  }
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "movflags", "faststart", 0);
  int ret = avformat_write_header(out.get(), &rawOptions);
  // Ownership is taken only after the header call, because that call replaces the dictionary with
  // the options it did not use.
  DictionaryPtr options(rawOptions);
  if (ret < 0) return -4;

  PacketPtr pkt(av_packet_alloc());
  bool writeFailed = !pkt;
  while (!writeFailed && av_read_frame(in.get(), pkt.get()) >= 0) {
    if (abandonRequested()) {
      av_packet_unref(pkt.get());
      return -5;
    }
    const unsigned index = static_cast<unsigned>(pkt->stream_index);
    if (index >= out->nb_streams) {  // a stream that appeared after probing has no output
      av_packet_unref(pkt.get());
      continue;
    }
    const AVRational from = in->streams[index]->time_base;
    const AVRational to = out->streams[index]->time_base;
    // Missing timestamps are the smallest 64-bit value, and PASS_MINMAX lets them through
    // unscaled. A pts of 3000 at 1/30000 becomes 9000 at 1/90000.
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    pkt->pts = av_rescale_q_rnd(pkt->pts, from, to, rounding);
    pkt->dts = av_rescale_q_rnd(pkt->dts, from, to, rounding);
    pkt->duration = av_rescale_q(pkt->duration, from, to);
    // The byte offset in the source means nothing in the new file, so it is marked unknown.
    pkt->pos = -1;
    // Takes the packet's reference whether or not it succeeds.
    if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) writeFailed = true;
  }
  // A copy with packets missing would pass for the recording: it is never committed.
  if (!finishOutput(out.get())) writeFailed = true;
  return writeFailed ? -5 : 0;
}

int remuxFastStart(const std::string& source, const std::string& destination) {
  // Tested before anything is created, so a name without a known format leaves no temporary output
  // behind.
  if (!av_guess_format(nullptr, destination.c_str(), nullptr)) return -2;
  if (const std::string conflict = destinationConflict(destination, {source}); !conflict.empty()) {
    std::fprintf(stderr, "restore: %s\n", conflict.c_str());
    return -6;
  }
  TemporaryOutput output;
  if (!output.create(destination)) {
    std::fprintf(stderr, "restore: %s\n", output.error().c_str());
    return -3;
  }
  const int rc = remuxFastStartInto(source, output);
  if (rc == -5) std::fprintf(stderr, "restore: %s could not be written whole\n", destination.c_str());
  if (rc < 0) return rc;
  if (!output.commit()) {
    std::fprintf(stderr, "restore: %s\n", output.error().c_str());
    return -5;
  }
  return 0;
}

}  // namespace zavix::media
