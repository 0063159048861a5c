// Telemetry extraction against the floor: a bare demuxer loop that reads only the
// subtitle packets of the same file. Also reports the bytes the extraction reads
// (the process's rchar) as a share of the file size.
//
//   subtitle_bench FILE [benchmark options]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "bench/bench_util.h"
#include "media/diagnostics.h"
#include "media/subtitle_extract.h"

namespace {

using zavix::bench::fileSize;
using zavix::bench::readChars;

std::string g_file;

// The floor: open, leave every other stream unread, read the subtitle packets.
size_t bareSubtitleLoop(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  // On failure the library frees the context itself and leaves fmt null, so the early return has
  // nothing to release.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
  // Without a subtitle stream this is a negative error code that matches no index: all streams are
  // then discarded and the sum stays 0.
  int sub = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    fmt->streams[i]->discard = static_cast<int>(i) == sub ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  AVPacket* pkt = av_packet_alloc();
  size_t bytes = 0;
  // End of file and a read error both come back negative and end the loop alike.
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == sub) bytes += static_cast<size_t>(pkt->size);
    // The packet is reused, so its payload reference must be dropped before the next read,
    // including for packets that were not counted.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return bytes;
}

void BM_BareSubtitleLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bareSubtitleLoop(g_file));
}

void BM_DecodeSubtitleTrack(benchmark::State& state) {
  for (auto _ : state) {
    // The result is built and destroyed in each pass, so the timing includes freeing its memory.
    zavix::media::SubtitleTrackText t = zavix::media::decodeSubtitleTrack(g_file);
    benchmark::DoNotOptimize(t.records.data());
  }
}

BENCHMARK(BM_BareSubtitleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSubtitleTrack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: subtitle_bench FILE [benchmark options]\n");
    return 2;
  }
  g_file = argv[1];
  std::FILE* devnull = std::fopen("/dev/null", "w");
  zavix::media::setDiagnosticStream(devnull);
  // FFmpeg logs through its own channel, which the diagnostic stream does not govern, so it is
  // quietened separately; errors still show.
  av_log_set_level(AV_LOG_ERROR);

  long long size = fileSize(g_file);
  // Each of the two readers gets its own pair of samples. rchar counts bytes handed over by read
  // calls even when the page cache serves them, so running second does not make the bare loop look
  // cheaper.
  long long before = readChars();
  zavix::media::SubtitleTrackText t = zavix::media::decodeSubtitleTrack(g_file);
  long long read = readChars() - before;
  long long before2 = readChars();
  bareSubtitleLoop(g_file);
  long long readBare = readChars() - before2;
  std::printf("file %lld bytes; records text %zu bytes\n", size, t.records.size());
  std::printf("decodeSubtitleTrack read %lld bytes = %.3f%% of the file\n", read, 100.0 * read / size);
  std::printf("bare loop read %lld bytes = %.3f%% of the file\n", readBare, 100.0 * readBare / size);

  // Drops FILE and puts the program name in its slot; g_file already holds its own copy of the
  // path.
  int benchArgc = argc - 1;
  char** benchArgv = argv + 1;
  benchArgv[0] = argv[0];
  benchmark::Initialize(&benchArgc, benchArgv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
