// zavix_cli recover on a card folder: which recording serves as the model, how outputs are
// named, and that a source without a model fails alone.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/cli/recover_command.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using zavix::test::TempDir;

namespace {

TEST(RecoverCommand, ReadsTheMomentAndCameraOfEachNamingForm) {
  struct Row {
    const char* name;
    const char* time;
    const char* camera;
  };
  // The camera comes out in one form whatever the spelling: "ch1" gives CH1, "CH_2" gives CH2 and
  // a small "r" gives R. "CHURCH" starts with CH but has no number, so it names no camera. A date
  // of seven digits leaves both fields empty, even with CH0 in the name.
  const Row rows[] = {
      {"20240315_142530_N_CH0.mp4", "20240315_142530", "CH0"},
      {"20240315_142530_EVT_ch1.MP4", "20240315_142530", "CH1"},
      {"20240315_142530_N_CH_2.mp4", "20240315_142530", "CH2"},
      {"20240315_142530F_N.mp4", "20240315_142530", "F"},
      {"20240315_142530r_ldw.mp4", "20240315_142530", "R"},
      {"20240315_142530_N_F.mp4", "20240315_142530", "F"},
      {"20240315_142530_CHURCH.mp4", "20240315_142530", ""},
      {"20240315_142530_N.mp4", "20240315_142530", ""},
      {"holiday.mp4", "", ""},
      {"2024031_142530_N_CH0.mp4", "", ""},
  };
  for (const Row& row : rows) {
    const zavix::cli::RecordingName n = zavix::cli::parseRecordingName(row.name);
    EXPECT_EQ(n.time, row.time) << row.name;
    EXPECT_EQ(n.camera, row.camera) << row.name;
  }
}

// A copy of the recording as the camera leaves it when power fails at the given share of
// its media data: no index, the media data box's size field still 0.
void cutRecording(const std::string& path, double share) {
  std::string bytes = zavix::test::readFile(path);
  size_t at = 0;
  // Steps from box to box by the big-endian size in front of each type, and stops on the media
  // data box or at the end of the file.
  while (at + 8 <= bytes.size() && bytes.compare(at + 4, 4, "mdat") != 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    at += static_cast<size_t>(b[0]) << 24 | static_cast<size_t>(b[1]) << 16 | static_cast<size_t>(b[2]) << 8 | b[3];
  }
  // Without a media data box, at would stand at or past the end, and the size read below would lie
  // outside the string.
  ASSERT_LT(at + 8, bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  const size_t size = static_cast<size_t>(b[0]) << 24 | static_cast<size_t>(b[1]) << 16 | static_cast<size_t>(b[2]) << 8 | b[3];
  bytes.replace(at, 4, std::string(4, '\0'));
  // Keeps the 8 header bytes plus the share of the payload and cuts off everything behind: a box
  // of 1008 bytes at 0.5 leaves 508. The file is then overwritten in place, so callers who need
  // the old bytes must read them first.
  bytes.resize(at + 8 + static_cast<size_t>(static_cast<double>(size - 8) * share));
  zavix::test::writeFile(path, bytes);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // Without a last newline end is npos, and substr limits the huge length to what is left.
    // "a\\nb" and "a\\nb\\n" both give two lines, with no empty one at the end.
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Makes the recordings of one moment in the folder. The form decides how the camera is named: "ch"
// gives names ending in CH0 and CH1, "fr" puts F or R right after the time.
void pair(const TempDir& dir, const char* time, const char* form, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"pair", dir.path().string(), "--time", time, "--trigger", "N", "--form", form,
                                "--duration", "2", "--size", "320x180"};
  args.insert(args.end(), extra.begin(), extra.end());
  zavix::test::samplegen(args);
}

TEST(RecoverCommand, TakesTheNearestHealthyRecordingOfTheSameCamera) {
  TempDir dir;
  pair(dir, "20240315_120000", "ch");
  pair(dir, "20240315_142500", "ch");
  pair(dir, "20240315_143000", "ch");
  pair(dir, "20240315_143000", "fr", {"--front-only"});
  const std::string damaged = dir.file("20240315_143000_N_CH0.mp4");
  cutRecording(damaged, 0.5);
  cutRecording(dir.file("20240315_142500_N_CH1.mp4"), 0.5);
  // A healthy file only one second away from the damaged one. It would be the nearest model if
  // recovered copies counted, so its absence from the list shows that they are passed over.
  zavix::test::writeFile(dir.file("20240315_142959_N_CH0_recovered.mp4"), zavix::test::readFile(dir.file("20240315_120000_N_CH0.mp4")));
  // Nearest first: 14:25 is five minutes from the damaged recording, 12:00 is two and a half
  // hours. The damaged file itself is not listed.
  const std::vector<std::string> want{dir.file("20240315_142500_N_CH0.mp4"), dir.file("20240315_120000_N_CH0.mp4")};
  EXPECT_EQ(zavix::cli::referenceCandidates(damaged), want);
  // The rear camera's nearer recording is damaged itself; the front-only one is another camera.
  EXPECT_EQ(zavix::cli::referenceCandidates(dir.file("20240315_143000_N_CH1.mp4")),
            std::vector<std::string>{dir.file("20240315_120000_N_CH1.mp4")});
  // The folder holds no other recording of camera F, and those of CH0 do not stand in for it.
  EXPECT_TRUE(zavix::cli::referenceCandidates(dir.file("20240315_143000F_N.mp4")).empty());
}

TEST(RecoverCommand, RecoversACardAndCountsASourceWithoutAModelAsFailed) {
  ZAVIX_REQUIRE_PROGRAMS("ffmpeg");
  TempDir dir;
  pair(dir, "20240315_142500", "ch");
  pair(dir, "20240315_143000", "ch");
  pair(dir, "20240315_150000", "fr", {"--front-only"});
  const std::string front = dir.file("20240315_143000_N_CH0.mp4"), rear = dir.file("20240315_143000_N_CH1.mp4"),
                    lone = dir.file("20240315_150000F_N.mp4");
  // Front and rear still have the intact 14:25 pair as models, while the lone F recording has none
  // of its own camera.
  for (const std::string& f : {front, rear, lone}) cutRecording(f, 0.7);
  const std::string frontBefore = zavix::test::readFile(front);

  // The source that must fail stands between two that can succeed, so the third line of output
  // shows that the run goes on after a failure.
  auto r = zavix::test::run({ZAVIX_CLI, "recover", front, lone, rear});
  // One failed source is enough for exit code 1, although the other two were recovered.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  const std::string frontOut = dir.file("20240315_143000_N_CH0_recovered.mp4");
  const std::string rearOut = dir.file("20240315_143000_N_CH1_recovered.mp4");
  // Each source gives one line of JSON, in the order of the arguments.
  EXPECT_NE(out[0].find("\"result\":0"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("\"dst\":\"" + frontOut + "\""), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("\"src\":\"" + front + "\""), std::string::npos) << out[0];
  EXPECT_NE(out[1].find("\"result\":-2"), std::string::npos) << out[1];
  EXPECT_NE(out[2].find("\"result\":0"), std::string::npos) << out[2];
  EXPECT_NE(r.err.find(lone), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("20240315_150000F_N_recovered.mp4")));
  for (const std::string& f : {frontOut, rearOut}) {
    // Decodes the whole copy and throws the frames away. At this log level ffmpeg prints only
    // errors, so empty error output means that every frame could be read.
    auto check = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", f, "-f", "null", "-"});
    EXPECT_EQ(check.exitCode, 0) << f << check.err;
    EXPECT_EQ(check.err, "") << f;
  }
  // The damaged source must keep its exact bytes.
  EXPECT_EQ(zavix::test::readFile(front), frontBefore);

  // A taken name is never overwritten; -o puts the copy elsewhere; a model given is used.
  r = zavix::test::run({ZAVIX_CLI, "recover", front});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("20240315_143000_N_CH0_recovered(1).mp4"), std::string::npos) << r.out;
  fs::create_directory(dir.file("out"));
  // This source failed above for want of a model. A reference given by hand is used even though it
  // comes from another camera, CH0 instead of F.
  r = zavix::test::run({ZAVIX_CLI, "recover", lone, "--reference", dir.file("20240315_142500_N_CH0.mp4"), "-o",
                        dir.file("out")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("out/20240315_150000F_N_recovered.mp4")));

  // Wrong usage has its own exit code, 2, apart from the 1 of a failed recovery. The cases are no
  // source, an unknown option, -o without a value and -o with a folder that does not exist.
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{ZAVIX_CLI, "recover"}, {ZAVIX_CLI, "recover", front, "--bogus"},
        {ZAVIX_CLI, "recover", front, "-o"}, {ZAVIX_CLI, "recover", front, "-o", dir.file("missing")}}) {
    EXPECT_EQ(zavix::test::run(usage).exitCode, 2) << usage.back();
  }
}

}  // namespace
