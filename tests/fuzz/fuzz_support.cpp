#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>

namespace zavix::fuzz {

namespace {

std::FILE* g_realStderr = stderr;

}  // namespace

std::FILE* devNull() {
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  return sink;
}

void silenceStderr() {
  g_realStderr = stderr;
  // The C library's stderr is an ordinary variable here (glibc documents it so); libFuzzer
  // took its copy of the old value before the target started.
  if (std::FILE* sink = devNull()) stderr = sink;
}

const std::string& scratchPath(const char* target) {
  static const std::string path = [target] {
    const char* dir = std::getenv("ZAVIX_FUZZ_SCRATCH");
    std::string p = std::string(dir && *dir ? dir : "/dev/shm") + "/zavix-fuzz-" + target + "-" +
                    std::to_string(::getpid());
    return p;
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] { ::unlink(path.c_str()); }) == 0;
  }();
  (void)removedAtExit;
  return path;
}

void fail(const std::string& failure) {
  std::fprintf(g_realStderr, "fuzz check failed: %s\n", failure.c_str());
  std::fflush(g_realStderr);
  __builtin_trap();
}

}  // namespace zavix::fuzz
