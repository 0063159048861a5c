#pragma once
// The one sink for the native side's diagnostic lines. The viewer sends them to
// standard output, the command-line tool to standard error so its stdout stays JSON.

#include <cstdio>
#include <string_view>

namespace zavix::media {

void setDiagnosticStream(std::FILE* stream);
std::FILE* diagnosticStream();

// Writes text followed by a newline.
void diag(std::string_view text);
// printf-style line; a newline is appended.
void diagf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zavix::media
