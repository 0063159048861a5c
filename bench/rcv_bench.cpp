// Container reading against its floors. Start information: the bytes it reads as a share
// of the file. Driving-record document: its time against reading the whole file into
// memory once.
//
//   rcv_bench START_INFO_FILE DOCUMENT_FILE [benchmark options]

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_util.h"
#include "media/diagnostics.h"
#include "media/rcv.h"

namespace {

using zavix::bench::fileSize;
using zavix::bench::readChars;

// Set in main before the benchmarks run, because a registered benchmark function receives only its
// State and has no parameter for a path.
std::string g_startFile, g_docFile;

// The floor: the whole file into memory, front to back.
size_t readWholeFile(const std::string& path) {
  // A file that cannot be opened yields 0, the same result as an empty one.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  // The buffer is allocated and zero-filled within the timed call, so the floor includes that cost
  // as well as the reads.
  std::vector<char> bytes(static_cast<size_t>(fileSize(path)));
  size_t done = 0;
  while (done < bytes.size()) {
    // One read may deliver less than asked, so the next continues at done; 0 (end of file) or -1
    // (error) ends the loop with the bytes so far.
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done;
}

void BM_ReadWholeFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readWholeFile(g_docFile));
}
void BM_RcvDrvDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zavix::media::buildRcvDrvDocument(g_docFile));
}
void BM_RcvStartInfo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zavix::media::readRcvStartInfo(g_startFile));
}

BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcvDrvDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RcvStartInfo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rcv_bench START_INFO_FILE DOCUMENT_FILE [benchmark options]\n");
    return 2;
  }
  g_startFile = argv[1];
  g_docFile = argv[2];
  std::FILE* devnull = std::fopen("/dev/null", "w");
  // Diagnostic lines would otherwise land in stdout among the results. Should the open fail, the
  // null stream selects stdout again.
  zavix::media::setDiagnosticStream(devnull);

  long long before = readChars();
  zavix::media::RcvStartInfo info = zavix::media::readRcvStartInfo(g_startFile);
  // The cost of one call is the counter's growth across it, so nothing else that reads belongs
  // between the two samples.
  long long read = readChars() - before;
  long long size = fileSize(g_startFile);
  std::printf("start info (channels %d, mask %d) read %lld of %lld bytes = %.3f%% of the file\n", info.channelCount,
              info.channelMask, read, size, 100.0 * read / size);
  before = readChars();
  std::string doc = zavix::media::buildRcvDrvDocument(g_docFile);
  read = readChars() - before;
  size = fileSize(g_docFile);
  std::printf("document of %zu bytes read %lld of %lld bytes = %.3f%% of the file\n", doc.size(), read, size,
              100.0 * read / size);

  // The benchmark library expects a program name first, so the slot of DOCUMENT_FILE is reused for
  // it. With four arguments in argv, benchArgc is 2: the name and one option.
  int benchArgc = argc - 2;
  char** benchArgv = argv + 2;
  benchArgv[0] = argv[0];
  benchmark::Initialize(&benchArgc, benchArgv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
