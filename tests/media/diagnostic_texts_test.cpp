// The lines the media code prints for given failures, word for word and in order, as zavix_cli's
// standard error shows them: the diagnostic sink and what goes to standard error straight away.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/diagnostics.h"
#include "media/drv_file.h"
#include "media/mp4_backup.h"
#include "media/rcv.h"
#include "media/rcv_convert.h"
#include "media/remux.h"
#include "media/subtitle_extract.h"
#include "tests/support/test_support.h"

namespace media = zavix::media;
using zavix::test::TempDir;

namespace {

// Standard error and the diagnostic sink, both into one file while it lives, as in zavix_cli.
class PrintedLines {
 public:
  PrintedLines() : previousSink_(media::diagnosticStream()), file_(std::tmpfile()) {
    // Flushes first, so that text buffered before the capture still reaches the real standard
    // error and not the file.
    std::fflush(stderr);
    savedStderr_ = dup(2);
    // Redirecting descriptor 2 itself also catches output that bypasses the C stream. The
    // duplicate saved above is what restore needs to undo this.
    dup2(fileno(file_), 2);
    // With the sink on stderr, diagnostics and direct prints share one stream and keep their
    // relative order in the file.
    media::setDiagnosticStream(stderr);
  }
  ~PrintedLines() {
    // Does nothing if lines() has already restored. Otherwise descriptor 2 and the sink are put
    // back here, before the file goes away.
    restore();
    std::fclose(file_);
  }
  PrintedLines(const PrintedLines&) = delete;
  PrintedLines& operator=(const PrintedLines&) = delete;

  std::vector<std::string> lines() {
    // Ends the capture, so output printed after the first call is not recorded. It also flushes
    // what is still buffered, without which the last lines could be missing.
    restore();
    std::rewind(file_);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      // A last line without a newline still counts, because npos is cut to the text size. "a\nb"
      // gives "a" with end 1, then "b" with end 3. Blank lines are kept, and a final newline adds
      // no empty entry.
      const size_t end = std::min(text.find('\n', at), text.size());
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

 private:
  void restore() {
    // A negative descriptor marks the capture as already undone, which lets both lines() and the
    // destructor call this.
    if (savedStderr_ < 0) return;
    // Must come before dup2: buffered text flushed later would go to the real standard error
    // instead of the file.
    std::fflush(stderr);
    dup2(savedStderr_, 2);
    close(savedStderr_);
    savedStderr_ = -1;
    media::setDiagnosticStream(previousSink_);
  }

  std::FILE* previousSink_;
  std::FILE* file_;
  int savedStderr_ = -1;
};

// Whether `expected` appear among `printed` as whole lines, in this order (FFmpeg's own log lines
// may come between them).
bool inOrder(const std::vector<std::string>& printed, const std::vector<std::string>& expected) {
  // Index of the next line to find; it moves only on an exact match. With A, x, B printed and A, B
  // expected it goes 1, 1, 2 and the result is true. An empty expectation is true for any output.
  size_t next = 0;
  for (const std::string& line : printed) {
    if (next < expected.size() && line == expected[next]) ++next;
  }
  return next == expected.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "  " + l + "\n";
  return text;
}

// Builds one input per kind of failure, then runs each row's action under its own capture and
// looks for the row's lines in the output. The rows share these files, so an action must leave its
// inputs usable for the rows after it.
TEST(DiagnosticTexts, EachFailurePrintsItsLines) {
  TempDir dir;
  const std::string missing = dir.file("missing.mp4");
  const std::string notes = dir.file("notes.mp4");
  // Plain text under an .mp4 name, so opening fails on the content and not on a missing file.
  zavix::test::writeFile(notes, "these are notes, not a recording\n");
  const std::string plain = dir.file("plain.mp4");
  // Made without a telemetry track, unlike the recording below, so decoding gets past opening and
  // stops at the search for the stream.
  zavix::test::samplegen({"mp4", plain, "--duration", "1", "--size", "160x90", "--no-subtitle"});
  const std::string recording = dir.file("drive.mp4");
  zavix::test::samplegen({"mp4", recording, "--duration", "1", "--size", "160x90"});
  const std::string rcv = dir.file("drive.rcv");
  zavix::test::samplegen({"rcv", rcv, "--duration", "1", "--size", "160x90"});
  const std::string shortDrv = dir.file("short-drv.rcv");
  zavix::test::samplegen({"rcv", shortDrv, "--duration", "1", "--size", "160x90", "--drv-size-at", "0", "100"});
  const std::string brokenExtended = dir.file("broken-extended.rcv");
  zavix::test::samplegen({"rcv", brokenExtended, "--duration", "1", "--size", "160x90", "--bad-descriptor", "3"});
  const std::string brokenBasic = dir.file("broken-basic.rcv");
  zavix::test::samplegen(
      {"rcv", brokenBasic, "--variant", "basic", "--duration", "1", "--size", "160x90", "--bad-descriptor", "3"});
  const std::string folder = dir.file("folder.mp4");
  std::filesystem::create_directory(folder);
  const std::string twice = dir.file("twice.mp4");
  const std::atomic<bool> running{true};

  struct Row {
    const char* name;
    std::function<void()> action;
    std::vector<std::string> lines;
  };
  // The actions capture the paths and the running flag by reference, so those locals must outlive
  // the table.
  const Row rows[] = {
      {"telemetry of a missing file", [&] { media::decodeSubtitleTrack(missing); },
       {"start decode : " + missing, "avformat_open_input failed : No such file or directory"}},
      {"telemetry of a file that is no recording", [&] { media::decodeSubtitleTrack(notes); },
       {"start decode : " + notes, "avformat_open_input failed : Invalid data found when processing input"}},
      {"telemetry of a recording without a telemetry track", [&] { media::decodeSubtitleTrack(plain); },
       {"start decode : " + plain, "subtitle stream is NULL"}},
      {"telemetry read to the end", [&] { media::decodeSubtitleTrack(recording); },
       {"start decode : " + recording, "read thread end"}},
      {"encoder tag of a missing file", [&] { media::readEncoderTag(missing); },
       {"start decode : " + missing, "avformat_open_input failed : No such file or directory"}},
      {"driving records of a missing RCV", [&] { media::buildRcvDrvDocument(dir.file("missing.rcv")); },
       {"file open error"}},
      {"a driving record of the wrong size", [&] { media::buildRcvDrvDocument(shortDrv); }, {"invalid drv size"}},
      {"an extended RCV with a broken record", [&] { media::buildRcvDrvDocument(brokenExtended); },
       {"rcve file system broken 52430003"}},
      {"a basic RCV with a broken record", [&] { media::buildRcvDrvDocument(brokenBasic); },
       {"rcv file system broken"}},
      {"start of a missing RCV", [&] { media::readRcvStartInfo(dir.file("missing.rcv")); },
       {"ERROR FOPEN " + dir.file("missing.rcv")}},
      {"a missing driving-record file", [&] { media::buildDrvFileDocument(dir.file("missing.drv")); },
       {"file open error"}},
      {"a repair over its own source", [&] { media::remuxFastStart(recording, recording); },
       {"restore: " + recording + " is the input " + recording + "; refusing to write over it"}},
      {"a repair onto a folder", [&] { media::remuxFastStart(recording, folder); },
       {"restore: " + folder + " is a folder"}},
      {"an RCV conversion with one file for both cameras",
       [&] {
         media::RcvBothResult result;
         media::rcvToMp4Both(rcv, twice, twice, 0, nullptr, result);
       },
       {"src " + rcv, "dst F " + twice, "dst R " + twice, twice + ": the front and rear files cannot be one file"}},
      {"an export over its own source",
       [&] { media::mp4BackupWithOsd(recording, recording, 0, [](int32_t, int32_t, int32_t) {}, running); },
       {"backup: " + recording + " is the input " + recording + "; refusing to write over it"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh capture for each row keeps the lines of one action from satisfying the expectations
    // of another.
    PrintedLines printed;
    row.action();
    // Taken before the expectation, so standard error is back in place when a mismatch is
    // reported. EXPECT_TRUE does not stop the loop, so the remaining rows still run.
    const std::vector<std::string> lines = printed.lines();
    EXPECT_TRUE(inOrder(lines, row.lines)) << "expected, in order:\n" << joined(row.lines) << "printed:\n" << joined(lines);
  }
}

}  // namespace
