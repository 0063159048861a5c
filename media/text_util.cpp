/*
 * Formats printf-style text onto the end of a caller's string, and seconds as a clock.
 */
#include "media/text_util.h"

#include <cstdarg>
#include <cstdio>

namespace zavix::media {

void appendf(std::string& out, const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
    return;
  }
  const size_t at = out.size();
  // The extra byte holds vsnprintf's NUL and is trimmed below. Growing can move the buffer, so no
  // argument may point into out.
  out.resize(at + static_cast<size_t>(n) + 1);
  va_start(args, format);
  std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  out.resize(at + static_cast<size_t>(n));
}

std::string clockText(int64_t seconds) {
  char buf[48];
  // Hours don't wrap at a day: 90061 gives 25:01:01.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace zavix::media
