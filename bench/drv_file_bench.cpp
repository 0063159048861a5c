// A day's driving-record file (86,400 records, one a second) turned into its day document:
// time per file, and the process's peak memory against the file's size.
//
// The files are written once into the temporary folder; the peak is reset just before the
// timed loop (clear_refs 5), so it holds what the builds add to the resident baseline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/diagnostics.h"
#include "media/drv_file.h"

namespace {

constexpr int kRecords = 86400;
constexpr uint32_t kStart = 1714519800;  // 2024-05-01 08:30:00 +09:00

// Writes the low byte first: 256 in two bytes becomes 00 01. Higher bytes beyond the width are cut
// off, and the string must already reach at + width, since the index is not checked.
void put(std::string& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void putDouble(std::string& b, size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put(b, at, bits, 8);
}

// A plausible drive: speed and position change every second, a driver event every ten minutes.
std::string record(int i) {
  // Bytes that are not set below stay zero.
  std::string r(256, '\0');
  put(r, 4, 256, 2);
  put(r, 6, kStart + static_cast<uint32_t>(i), 4);
  put(r, 10, 540, 2);
  r[15] = 1;
  // The sine keeps the value between 3000 and 9000, so it is never negative before the unsigned
  // cast and fits two bytes.
  put(r, 16, static_cast<uint64_t>(6000 + 3000 * std::sin(i / 300.0)), 2);
  r[18] = 1;
  r[19] = 1;
  for (size_t at : {35, 36, 37, 38, 39, 49, 50, 51, 52, 53}) r[at] = 3;
  // Record 599 is the first with a 1 here, then every 600th after it: 144 in the file.
  r[48] = i % 600 == 599 ? 1 : 3;
  r[64] = 1;
  putDouble(r, 72, 37.5052 + i * 1e-5);
  putDouble(r, 80, 127.0505 + i * 1e-5);
  put(r, 88, static_cast<uint64_t>(i % 3600), 2);
  // Runs from -20 to 19. The 16-bit cast gives the two's complement form: -20 becomes 65516,
  // stored as EC FF.
  put(r, 96, static_cast<uint64_t>(static_cast<uint16_t>(i % 40 - 20)), 2);
  put(r, 128, 12600, 2);
  put(r, 132, 1500 + static_cast<uint64_t>(i % 700), 2);
  // Grows by one a minute, from 123450 to 124889 in the last record.
  put(r, 138, 123450 + static_cast<uint64_t>(i / 60), 4);
  return r;
}

// Both layouts carry the same 86,400 records of 256 bytes, 22,118,400 bytes in all, so the two
// benchmarks differ only in the head. The stream closes on return, so the caller sees the full
// file size.
std::string writeFile(const std::string& name, bool nameBlock) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (nameBlock) {
    std::string head(80, '\0');
    head.replace(0, 4, "2024");
    put(head, 40, 1, 4);
    put(head, 44, kRecords, 4);
    put(head, 58, 1, 4);
    out << head;
  } else {
    // Three blocks of 583, 72 and 87 bytes, starting at 0, 583 and 655; the offsets below count
    // from those starts.
    std::string head(583 + 72 + 87, '\0');
    put(head, 0, 0x52430010, 4);
    head.replace(6, 6, "DEV-01");
    put(head, 583, 0x52430030, 4);
    put(head, 655, 0x52430030, 4);
    head[655 + 18] = 30;
    put(head, 655 + 19, kRecords, 4);
    head.replace(655 + 27, 3, "Kim");
    out << head;
  }
  for (int i = 0; i < kRecords; ++i) out << record(i);
  return path;
}

// The key needs its colon, because strtol starts right after it; it skips the padding and stops at
// the unit. A file that does not open or a key that is not found gives 0.
long statusKiB(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  const size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, keyLength) == 0) value = std::strtol(line + keyLength, nullptr, 10);
  }
  std::fclose(f);
  return value;
}

// If the reset fails, nothing is reported and the peak still includes whatever the process used
// earlier.
void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void dayFile(benchmark::State& state, bool nameBlock) {
  static std::FILE* const sink = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    zavix::media::setDiagnosticStream(f);
    return f;
  }();
  (void)sink;
  const std::string path = writeFile(nameBlock ? "zavix-bench-day.names.drv" : "zavix-bench-day.ktl.drv", nameBlock);
  const double fileMiB = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  // Comes after the file is written, so the memory used for writing it does not count towards the
  // peak. The baseline is read next, before the first build.
  resetPeak();
  const long baseKiB = statusKiB("VmRSS:");
  size_t replyBytes = 0;
  for (auto _ : state) {
    std::string reply = zavix::media::buildDrvFileDocument(path);
    replyBytes = reply.size();
    // Keeps the compiler from dropping a reply that nothing else reads.
    benchmark::DoNotOptimize(reply.data());
  }
  const double peakMiB = statusKiB("VmHWM:") / 1024.0;
  // The peak covers all iterations, not one. A baseline of 20,480 KiB and a peak of 61,440 KiB
  // give 60 - 20 = 40 MiB added, about 1.9 times a 21.1 MiB file.
  const double addedMiB = peakMiB - baseKiB / 1024.0;
  state.counters["file_MiB"] = fileMiB;
  state.counters["reply_MiB"] = static_cast<double>(replyBytes) / (1 << 20);
  state.counters["peak_MiB"] = peakMiB;
  state.counters["added_MiB"] = addedMiB;
  state.counters["added_per_file"] = addedMiB / fileMiB;
  // Reads the size from disk again, so the file may only be removed after this.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  std::filesystem::remove(path);
}

void BM_DrvFileDayBinary(benchmark::State& state) { dayFile(state, false); }
void BM_DrvFileDayNameBlock(benchmark::State& state) { dayFile(state, true); }

}  // namespace

BENCHMARK(BM_DrvFileDayBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrvFileDayNameBlock)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
