#include "media/remux.h"

#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "media/ffmpeg_util.h"

namespace zavix::media {

int remuxFastStart(const std::string& source, const std::string& destination) {
  AVFormatContext* rawIn = nullptr;
  if (avformat_open_input(&rawIn, source.c_str(), nullptr, nullptr) < 0) return -1;
  InputContextPtr in(rawIn);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return -1;
  if (in->pb) in->pb->eof_reached = 0;
  av_dump_format(in.get(), 0, source.c_str(), 0);

  AVFormatContext* rawOut = nullptr;
  if (avformat_alloc_output_context2(&rawOut, nullptr, nullptr, destination.c_str()) < 0 || !rawOut) return -2;
  OutputContextPtr out(rawOut);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) < 0) return -2;
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[i]->time_base;
  }
  av_dump_format(out.get(), 0, destination.c_str(), 1);
  if (!(out->oformat->flags & AVFMT_NOFILE) && avio_open(&out->pb, destination.c_str(), AVIO_FLAG_WRITE) < 0) {
    return -3;
  }
  AVDictionary* rawOptions = nullptr;
  av_dict_set(&rawOptions, "movflags", "faststart", 0);
  int ret = avformat_write_header(out.get(), &rawOptions);
  DictionaryPtr options(rawOptions);
  if (ret < 0) return -4;

  PacketPtr pkt(av_packet_alloc());
  bool writeFailed = !pkt;
  while (!writeFailed && av_read_frame(in.get(), pkt.get()) >= 0) {
    const unsigned index = static_cast<unsigned>(pkt->stream_index);
    if (index >= out->nb_streams) {  // a stream that appeared after probing has no output
      av_packet_unref(pkt.get());
      continue;
    }
    const AVRational from = in->streams[index]->time_base;
    const AVRational to = out->streams[index]->time_base;
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    pkt->pts = av_rescale_q_rnd(pkt->pts, from, to, rounding);
    pkt->dts = av_rescale_q_rnd(pkt->dts, from, to, rounding);
    pkt->duration = av_rescale_q(pkt->duration, from, to);
    pkt->pos = -1;
    // Takes the packet's reference whether or not it succeeds.
    if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) writeFailed = true;
  }
  if (av_write_trailer(out.get()) < 0) writeFailed = true;
  in.reset();
  out.reset();  // closes the destination
  if (writeFailed) {
    // A copy with packets missing would pass for the recording; leave none.
    std::remove(destination.c_str());
    return -5;
  }
  return 0;
}

}  // namespace zavix::media
