#include "runner/cli/error_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace zavix::cli {

namespace {
constexpr int kBarWidth = 30;
// Starts a relayed line that is a command to the relay rather than text: "B" draws the bar
// with the rest of the line, "E" ends it.
constexpr char kCommand = '\x01';
}

std::string clockText(double seconds) {
  const auto total = static_cast<long long>(std::max(0.0, seconds));
  char text[48];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string progressLine(int64_t progress, int64_t max, double elapsedSeconds) {
  max = std::max<int64_t>(max, 1);
  progress = std::clamp<int64_t>(progress, 0, max);
  const double done = static_cast<double>(progress) / static_cast<double>(max);
  const int filled = static_cast<int>(done * kBarWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100));
  line += percent;
  line += "  " + clockText(elapsedSeconds) + " elapsed  ";
  // The rate so far, carried over what remains; nothing to go on before the first step.
  if (progress == max) {
    line += "0:00";
  } else if (progress == 0) {
    line += "-:--";
  } else {
    line += clockText(elapsedSeconds * static_cast<double>(max - progress) / static_cast<double>(progress));
  }
  return line + " left";
}

ErrorOutput::~ErrorOutput() { stop(); }

bool ErrorOutput::silenceOthers() {
  const int own = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 2) < 0) {
    if (null >= 0) close(null);
    close(own);
    return false;
  }
  close(null);
  ownFd_ = own;
  ownFdIsDup_ = true;
  return true;
}

bool ErrorOutput::relayAroundBar() {
  const int own = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(own);
    return false;
  }
  std::fflush(stderr);
  if (dup2(fds[1], 2) < 0) {
    close(fds[0]);
    close(fds[1]);
    close(own);
    return false;
  }
  // fd 2 is now the only write end: once it goes back to the terminal, the relay sees the end.
  close(fds[1]);
  ownFd_ = own;
  ownFdIsDup_ = true;
  relayRead_ = fds[0];
  relaying_ = true;
  relay_ = std::thread([this] { relayLoop(); });
  return true;
}

void ErrorOutput::stop() {
  if (!ownFdIsDup_) return;
  std::fflush(stderr);
  dup2(ownFd_, 2);
  if (relay_.joinable()) relay_.join();
  if (relayRead_ >= 0) close(relayRead_);
  relayRead_ = -1;
  relaying_ = false;
  endBarNow();
  close(ownFd_);
  ownFd_ = 2;
  ownFdIsDup_ = false;
}

void ErrorOutput::relayLoop() {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(relayRead_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string text = pending.substr(0, end);
      pending.erase(0, end + 1);
      // A command behind text that had no newline of its own: the text is a line first.
      const size_t command = text.find(kCommand);
      if (command == std::string::npos) {
        lineNow(text);
        continue;
      }
      if (command > 0) lineNow(text.substr(0, command));
      if (text.size() > command + 1 && text[command + 1] == 'B') showBarNow(text.substr(command + 2));
      if (text.size() > command + 1 && text[command + 1] == 'E') endBarNow();
    }
  }
  if (!pending.empty()) lineNow(pending);
}

void ErrorOutput::sendToRelay(const std::string& frame) {
  // The stream's lock keeps the frame whole among the lines other threads print.
  flockfile(stderr);
  std::fwrite(frame.data(), 1, frame.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

void ErrorOutput::writeAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(ownFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void ErrorOutput::clearBarLocked(std::string& out) const {
  if (barShown_) out += "\r" + std::string(bar_.size(), ' ') + "\r";
}

void ErrorOutput::line(const std::string& text) {
  if (relaying_) {
    sendToRelay(text + "\n");
  } else {
    lineNow(text);
  }
}

void ErrorOutput::showBar(const std::string& text) {
  if (!relaying_) return showBarNow(text);
  if (text == lastSentBar_) return;
  lastSentBar_ = text;
  sendToRelay(std::string(1, kCommand) + "B" + text + "\n");
}

void ErrorOutput::endBar() {
  if (!relaying_) return endBarNow();
  lastSentBar_.clear();
  sendToRelay(std::string(1, kCommand) + "E\n");
}

void ErrorOutput::lineNow(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::string out;
  clearBarLocked(out);
  out += text + "\n";
  if (barShown_) out += bar_;
  writeAll(out);
}

void ErrorOutput::showBarNow(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (barShown_ && text == bar_) return;
  std::string out = "\r" + text;
  // A shorter line must not leave the end of the longer one behind.
  if (barShown_ && bar_.size() > text.size()) {
    out += std::string(bar_.size() - text.size(), ' ') + "\r" + text;
  }
  bar_ = text;
  barShown_ = true;
  writeAll(out);
}

void ErrorOutput::endBarNow() {
  std::lock_guard lock(mutex_);
  if (!barShown_) return;
  writeAll("\n");
  barShown_ = false;
  bar_.clear();
}

}  // namespace zavix::cli
