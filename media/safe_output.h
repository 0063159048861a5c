#pragma once
// Writing an output without ever damaging an input or leaving half a file: the destination
// is checked against the call's inputs by device and inode, the work goes to a hidden
// temporary file beside the destination, and only a complete file is renamed onto it.
//
// Thread-safe: any number of outputs may be open on any threads; removeTemporaryOutputsNow
// may be called from a signal handler.

#include <atomic>
#include <initializer_list>
#include <string>

namespace zavix::media {

// Empty when destination may be written by a call that reads inputs; otherwise the reason.
// Refused: a destination that is one of the inputs (the same file however it is named:
// "./", symbolic or hard links), a folder, or anything else that is not a regular file.
std::string destinationConflict(const std::string& destination, std::initializer_list<std::string> inputs);

// True when a and b name one file: the same device and inode where both exist, else the same
// name in the same folder. Lets two destinations of one call be told apart before either exists.
bool sameDestination(const std::string& a, const std::string& b);

// A hidden temporary file in the destination's folder, moved onto the destination by commit.
// Removed when destroyed without a commit. Move-only.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput();
  TemporaryOutput(TemporaryOutput&& other) noexcept;
  TemporaryOutput& operator=(TemporaryOutput&& other) noexcept;
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Creates the temporary file, so a folder that cannot be written fails before any work.
  // False with the reason in error(). A destination that is a symbolic link is written
  // through: the file it points to is the one replaced.
  bool create(const std::string& destination);

  bool isOpen() const { return !temporary_.empty(); }
  // Where the writer writes.
  const std::string& path() const { return temporary_; }
  // The same path as FFmpeg's I/O layer must see it: always a plain file, whatever the name holds.
  std::string ffmpegUrl() const { return "file:" + temporary_; }
  const std::string& destination() const { return destination_; }
  const std::string& error() const { return error_; }

  // Flushes the finished file to disk and renames it onto the destination. On failure, or
  // once the process is ending on a signal, the temporary file is removed and the destination
  // is left as it was.
  bool commit();
  // Removes the temporary file; the destination is not touched.
  void discard();

 private:
  std::string destination_;
  std::string temporary_;
  std::string error_;
  int slot_ = -1;  // place in the table that signal handlers clean up from
};

// Unlinks every temporary file that is being written now, including one another thread is
// creating at this moment, and lets no new one be made. Async-signal-safe: for handlers and exit
// paths that end the process without unwinding.
void removeTemporaryOutputsNow();

// Set once the process is ending on a signal: every conversion stops at its next packet or
// record and leaves nothing behind, whatever its own cancel flag says. Async-signal-safe.
void requestAbandon();
bool abandonRequested();

}  // namespace zavix::media
