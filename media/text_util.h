#pragma once
// Small text helpers shared by the document writers.

#include <cstdint>
#include <string>

namespace zavix::media {

// printf-style append, of any length.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Seconds as "HH:MM:SS" (hours not limited to two digits).
std::string clockText(int64_t seconds);

}  // namespace zavix::media
