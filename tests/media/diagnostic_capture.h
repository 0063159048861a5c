/*
 * Redirects the process-wide media diagnostic stream into a temporary file, so nested captures
 * must end in reverse order.
 */
#pragma once
// Captures the media diagnostic lines written while it lives.

#include <cstdio>
#include <string>

#include "media/diagnostics.h"

namespace zavix::test {

class DiagnosticCapture {
 public:
  DiagnosticCapture() : previous_(media::diagnosticStream()), file_(std::tmpfile()) {
    media::setDiagnosticStream(file_);
  }
  ~DiagnosticCapture() {
    // The previous stream returns before the file closes, so diagnostics never point at a closed
    // file.
    media::setDiagnosticStream(previous_);
    std::fclose(file_);
  }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  std::string text() {
    std::fflush(file_);
    // Reading restarts at the beginning, so repeated calls return everything so far.
    std::rewind(file_);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  std::FILE* previous_;
  std::FILE* file_;
};

}  // namespace zavix::test
