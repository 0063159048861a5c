#pragma once
// What every fuzz target shares: quiet output, a scratch file for the entry points that take a
// path, and the trap on a failed check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zavix::fuzz {

// /dev/null, opened once.
std::FILE* devNull();

// From here on, what the code under test prints through stderr goes nowhere. libFuzzer keeps
// its own handle on the real standard error and the sanitizers write to its descriptor, so
// their reports still show.
void silenceStderr();

// A file of this process for the bytes of one input: in $ZAVIX_FUZZ_SCRATCH (scripts/fuzz makes
// one folder per run and removes it), else in /dev/shm; removed at exit.
const std::string& scratchPath(const char* target);

// Reports the failure on the real standard error and traps, so that libFuzzer saves the input.
[[noreturn]] void fail(const std::string& failure);

template <class Check>
int runCheck(Check check, const char* target, const uint8_t* data, size_t size) {
  const std::string failure = check(std::string_view(reinterpret_cast<const char*>(data), size), scratchPath(target));
  if (!failure.empty()) fail(failure);
  return 0;
}

}  // namespace zavix::fuzz
