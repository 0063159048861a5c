/*
 * Holds one process-wide output stream and writes whole lines to it, flushing each at once; a null
 * stream means stdout.
 */
#include "media/diagnostics.h"

#include <atomic>
#include <cstdarg>

namespace zavix::media {

namespace {
std::atomic<std::FILE*> g_stream{nullptr};
}

void setDiagnosticStream(std::FILE* stream) { g_stream.store(stream); }

std::FILE* diagnosticStream() {
  std::FILE* s = g_stream.load();
  return s ? s : stdout;
}

void diag(std::string_view text) {
  std::FILE* s = diagnosticStream();
  // One locked write per line so lines of concurrent workers never interleave.
  flockfile(s);
  std::fwrite(text.data(), 1, text.size(), s);
  std::fputc('\n', s);
  std::fflush(s);
  funlockfile(s);
}

void diagf(const char* format, ...) {
  // Fetched once per line, so lock and unlock act on the same stream even if another thread
  // switches it meanwhile.
  std::FILE* s = diagnosticStream();
  flockfile(s);
  va_list args;
  va_start(args, format);
  std::vfprintf(s, format, args);
  va_end(args);
  std::fputc('\n', s);
  std::fflush(s);
  funlockfile(s);
}

}  // namespace zavix::media
