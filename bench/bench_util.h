#pragma once
// Small measurements shared by the benchmarks.

#include <fstream>
#include <string>

namespace zavix::bench {

// Bytes this process has read through system calls so far (/proc/self/io "rchar").
inline long long readChars() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

inline long long fileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<long long>(f.tellg());
}

}  // namespace zavix::bench
