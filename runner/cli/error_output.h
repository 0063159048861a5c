#pragma once
// zavix_cli's standard error: the tool's own lines (a failure's reason), the diagnostics of the
// media layer, and on a terminal the progress bar of an export, which stays the last line.
//
// Thread-safe: lines may come from any thread; the bar is drawn from the UI thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zavix::cli {

// One line of an export's progress: bar, percent, time so far and the estimate of what remains.
std::string progressLine(int64_t progress, int64_t max, double elapsedSeconds);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(double seconds);

class ErrorOutput {
 public:
  ErrorOutput() = default;
  ~ErrorOutput();
  ErrorOutput(const ErrorOutput&) = delete;
  ErrorOutput& operator=(const ErrorOutput&) = delete;

  // Everything else written to standard error (media diagnostics, library messages) goes to
  // /dev/null from now on; the tool's own lines still reach the original standard error.
  bool silenceOthers();
  // Standard error becomes a pipe whose lines are written above the bar, so that the media
  // layer's prints never break it. The tool's own lines and the bar go through the same pipe,
  // so everything shows in the order it was written. False (and nothing changed) when it
  // cannot be set up.
  bool relayAroundBar();
  // Restores standard error and writes out what is still in the relay.
  void stop();

  // The tool's own line; a newline is added.
  void line(const std::string& text);
  // Draws text as the bar, in place of the previous one.
  void showBar(const std::string& text);
  // Ends the bar's line, leaving it as last drawn.
  void endBar();

 private:
  // Into the relay, in order with every other writer of standard error.
  void sendToRelay(const std::string& frame);
  void writeAll(const std::string& bytes);
  void clearBarLocked(std::string& out) const;
  void lineNow(const std::string& text);
  void showBarNow(const std::string& text);
  void endBarNow();
  void relayLoop();

  std::mutex mutex_;
  int ownFd_ = 2;        // where the tool's own lines and the bar go
  bool ownFdIsDup_ = false;
  int relayRead_ = -1;   // the pipe end the relay thread reads
  std::thread relay_;
  bool relaying_ = false;
  std::string lastSentBar_;  // UI thread only
  std::string bar_;
  bool barShown_ = false;
};

}  // namespace zavix::cli
