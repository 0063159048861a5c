// Container to MP4 conversion on recordings written by zavix_samplegen, each output checked
// with ffprobe and a full decode by ffmpeg, against the sample writer's manifest.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <latch>
#include <list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/rcv.h"
#include "media/rcv_convert.h"
#include "tests/support/test_support.h"

using nlohmann::json;
using zavix::test::TempDir;
namespace media = zavix::media;
namespace fs = std::filesystem;

namespace {

// Generates short recordings, converts them through rcvToMp4Channel and rcvToMp4Both, and compares
// the results with predictions drawn from the manifest. makeRcv supplies the recording and its
// manifest, expectedFor replays the walk over the manifest to predict frames and first stamps, and
// expectChannelFile holds a finished file against both. The later tests cover damage, cancelling,
// unwritable destinations, packet identity with a plain copy, and which bytes of the source are
// read. Audio times may differ by about one AAC frame, 1024 samples at 16 kHz or 0.064 s, which is
// the constant below.
constexpr double kAacFrame = 1024.0 / 16000.0;

struct Recording {
  std::string path;
  json manifest;
};

// The row's options follow the fixed arguments, and both files are named after name, so a second
// call with the same name in one directory replaces the first recording and its manifest.
Recording makeRcv(const TempDir& dir, const std::string& name, std::vector<std::string> options) {
  Recording r{dir.file(name + ".rcv"), {}};
  std::vector<std::string> args{"rcv", r.path, "--duration", "2", "--manifest", dir.file(name + ".json")};
  args.insert(args.end(), options.begin(), options.end());
  zavix::test::samplegen(args);
  r.manifest = json::parse(zavix::test::readFile(dir.file(name + ".json")));
  return r;
}

struct Stream {
  std::string type, codec;
  int width = 0, height = 0, sampleRate = 0;
  double frameRate = 0, start = 0, duration = 0;
  long packets = 0;
};

// Takes ffprobe's "num/den" text: "30000/1001" gives about 29.97. A zero denominator, as in "0/0"
// for a stream without a known rate, gives 0 instead of a division by zero.
double rational(const std::string& text) {
  const auto slash = text.find('/');
  const double den = std::stod(text.substr(slash + 1));
  return den == 0 ? 0 : std::stod(text.substr(0, slash)) / den;
}

// Runs ffprobe with packet counting, so nb_read_packets comes from reading the whole file and not
// from a header field. Streams keep their order in the file, which lets callers take index 0 as
// the picture. A failed run is recorded as a test failure and gives an empty list.
std::vector<Stream> probe(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-count_packets", "-show_entries",
                             "stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,start_time,duration,"
                             "nb_read_packets",
                             "-of", "json", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Stream> out;
  if (r.exitCode != 0) return out;
  const json parsed = json::parse(r.out);
  for (const json& s : parsed["streams"]) {
    Stream st;
    st.type = s.value("codec_type", "");
    st.codec = s.value("codec_name", "");
    st.width = s.value("width", 0);
    st.height = s.value("height", 0);
    // ffprobe prints this field and the times below as JSON strings, while width and height are
    // numbers, hence the conversions. The string defaults keep stoi and stod from throwing when a
    // stream lacks the field, as video lacks a sample rate.
    st.sampleRate = std::stoi(s.value("sample_rate", "0"));
    st.frameRate = rational(s.value("avg_frame_rate", "0/1"));
    st.start = std::stod(s.value("start_time", "0"));
    st.duration = std::stod(s.value("duration", "0"));
    st.packets = std::stol(s.value("nb_read_packets", "0"));
    out.push_back(st);
  }
  return out;
}

// ffmpeg can report damaged data on stderr and still exit with 0, so the error text has to be
// empty too. With "-v error" nothing but errors is printed there.
void expectDecodesCleanly(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(r.exitCode, 0) << file;
  EXPECT_EQ(r.err, "") << file;
}

// The SPS (type 7) and PPS (type 8) units of an Annex-B frame, in order.
std::vector<std::string> annexBParameterSets(const std::string& frame) {
  // Positions of the first byte after each 00 00 01 start code, which is the unit's header byte.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<std::string> sets;
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit runs up to the next start code, whose three bytes lie just before starts[k + 1]. With
    // the four-byte form 00 00 00 01 one more zero is left at the end of the unit; the loop below
    // strips it, as otherwise the sets would not equal those stored in the avcC.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : frame.size();
    while (end > starts[k] && frame[end - 1] == 0) --end;
    // The low five bits of the header byte hold the unit type: 0x67 gives 7 and 0x68 gives 8.
    const int type = frame[starts[k]] & 0x1F;
    if (type == 7 || type == 8) sets.push_back(frame.substr(starts[k], end - starts[k]));
  }
  return sets;
}

// The SPS and PPS units of the video stream's avcC, as the demuxer hands it out.
std::vector<std::string> avccParameterSets(const std::string& file) {
  AVFormatContext* ctx = nullptr;
  std::vector<std::string> sets;
  // On failure avformat_open_input frees the context itself, so returning here leaks nothing. The
  // caller sees an empty list, which cannot equal the two sets it expects.
  if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return sets;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    // An avcC block starts with version byte 1, whereas Annex-B extradata starts with a zero.
    // Seven bytes is the least that holds the five leading bytes and the two counts.
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->extradata_size < 7 || par->extradata[0] != 1) continue;
    const std::string b(reinterpret_cast<const char*>(par->extradata), static_cast<size_t>(par->extradata_size));
    // Five fixed bytes come before the lists. The SPS count sits in the low five bits of its byte,
    // the PPS count fills a whole byte, hence the two masks.
    size_t at = 5;
    for (int list = 0; list < 2 && at < b.size(); ++list) {
      int count = static_cast<unsigned char>(b[at++]) & (list == 0 ? 0x1F : 0xFF);
      while (count-- > 0 && at + 2 <= b.size()) {
        // Each set has a 16-bit big-endian length in front. The casts to unsigned char matter
        // where char is signed: a byte of 0x80 or more would otherwise be sign-extended and spoil
        // the length.
        const size_t len = (static_cast<size_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
        sets.push_back(b.substr(at + 2, len));
        at += 2 + len;
      }
    }
  }
  // Frees the context together with the extradata; the sets were copied out into strings before,
  // so they stay valid.
  avformat_close_input(&ctx);
  return sets;
}

// What a walk that stops at the first broken or cut record hands to channel c.
struct Expected {
  long frames = 0;
  uint64_t firstVideoStamp = 0;
  uint64_t firstStamp = 0;  // of any record of the channels converted
  bool haveFirst = false;
};
// The channels listed decide firstStamp, from records of any type, while videoChannel alone
// decides the frame count and firstVideoStamp. A caller that only needs the time base passes -1 as
// videoChannel and gets zero frames.
Expected expectedFor(const json& manifest, std::vector<int> channels, int videoChannel) {
  Expected e;
  for (const json& r : manifest["records"]) {
    // The break comes before the channel filter on purpose: a broken record of either camera ends
    // the walk for both, because the position of the next record can no longer be relied on.
    if (!r["descriptor_ok"].get<bool>() || !r["complete"].get<bool>()) break;
    const int c = r["channel"].get<int>();
    if (std::find(channels.begin(), channels.end(), c) == channels.end()) continue;
    if (!e.haveFirst) e.firstStamp = r["stamp"].get<uint64_t>(), e.haveFirst = true;
    if (r["type"] == "video" && c == videoChannel) {
      // The post-increment makes the test true for the first frame only, so later frames leave the
      // stamp alone.
      if (e.frames++ == 0) e.firstVideoStamp = r["stamp"].get<uint64_t>();
    }
  }
  return e;
}

// Cuts the payload out of the raw recording at the manifest's offsets, without going through the
// reader under test. Gives an empty string when the channel has no key frame, and the parameter
// set count in expectChannelFile then fails.
std::string firstKeyFrame(const Recording& rec, int channel) {
  const std::string bytes = zavix::test::readFile(rec.path);
  for (const json& r : rec.manifest["records"]) {
    if (r["type"] == "video" && r["channel"] == channel && r["key"].get<bool>()) {
      return bytes.substr(r["payload_offset"].get<size_t>(), r["payload_bytes"].get<size_t>());
    }
  }
  return {};
}

// One output against the recording: picture size, rate and frame count, first frame time,
// audio where the channel carries it, the recorder's own parameter sets, a clean decode.
void expectChannelFile(const std::string& file, const Recording& rec, int channel, const Expected& e, uint64_t base,
                       bool audio) {
  SCOPED_TRACE(file);
  const json& m = rec.manifest;
  const std::vector<Stream> streams = probe(file);
  // The picture must come first and the audio second, as the indexes below rely on it. A failed
  // ASSERT leaves only this helper; the calling test goes on with its next step.
  ASSERT_EQ(streams.size(), audio ? 2u : 1u);
  const Stream& v = streams[0];
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.width, m["width"].get<int>());
  EXPECT_EQ(v.height, m["height"].get<int>());
  EXPECT_NEAR(v.frameRate, m["fps"].get<double>(), 0.01 * m["fps"].get<double>());
  EXPECT_EQ(v.packets, e.frames);
  // base is the recorder stamp, in milliseconds, that becomes time zero in the output. A first
  // frame stamped 1234567 with base 1234000 must start at 0.567 s, within half a millisecond.
  EXPECT_NEAR(v.start, static_cast<double>(e.firstVideoStamp - base) / 1000.0, 0.0005);
  if (audio) {
    const Stream& a = streams[1];
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.sampleRate, 16000);
    // Each audio block of the recording is taken as 1024 samples, so 10 blocks last 0.64 s. The
    // encoder may add or lose up to one frame, and the extra millisecond absorbs rounding in the
    // printed times.
    const double pcm = m["audio"]["blocks"].get<double>() * kAacFrame;
    EXPECT_LE(std::abs(a.duration - pcm), kAacFrame + 0.001) << a.duration << " against " << pcm;
    EXPECT_LE(std::abs(a.start - v.start), kAacFrame + 0.001);
  }
  const auto recorder = annexBParameterSets(firstKeyFrame(rec, channel));
  // Exactly one SPS and one PPS are expected. Without this check two empty lists would compare
  // equal below and the test would pass on nothing.
  ASSERT_EQ(recorder.size(), 2u);
  EXPECT_EQ(avccParameterSets(file), recorder);
  expectDecodesCleanly(file);
}

// Collects progress reports as (position, record count, error). The callback holds a pointer to
// this object, so it has to outlive the conversion it is passed to.
struct Reports {
  std::vector<std::tuple<int32_t, int32_t, int32_t>> all;
  media::RcvProgress callback() {
    return [this](int32_t p, int32_t m, int32_t e) { all.emplace_back(p, m, e); };
  }
};

}  // namespace

// One recording and the camera exported from it; audio says whether the output should have a
// second stream.
struct ChannelRow {
  const char* name;
  std::vector<std::string> options;
  int channel;
  bool audio;
};

// Exports one camera per row without the overlay, checks the file, then checks the progress
// reports.
TEST(RcvConvert, ChannelExportCopiesTheChannelsFramesAndEncodesItsAudio) {
  TempDir dir;
  const ChannelRow rows[] = {
      {"front", {"--size", "256x144", "--fps", "10"}, 0, true},
      {"rear", {}, 1, false},  // the audio travels with the front camera
      {"basic", {"--variant", "basic", "--channels", "1"}, 0, true},
      {"late", {"--first-stamp", "1234567"}, 0, true},  // the file starts at 567 ms
  };
  for (const ChannelRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Recording rec = makeRcv(dir, row.name, row.options);
    const std::string dst = dir.file(std::string(row.name) + ".mp4");
    Reports reports;
    std::atomic<bool> running{true};
    ASSERT_EQ(media::rcvToMp4Channel(rec.path, dst, row.channel, 0, reports.callback(), running), 0);
    const bool extended = rec.manifest["variant"] == "extended";
    const Expected e = expectedFor(rec.manifest, {row.channel}, row.channel);
    // The extended variant's time line starts at the whole second of the channel's first record:
    // 1234567 - 567 = 1234000. The basic variant's stamps are used as they are, so the base is 0.
    // Only records of the exported channel count here, unlike in the two-channel conversion.
    expectChannelFile(dst, rec, row.channel, e, extended ? e.firstStamp - e.firstStamp % 1000 : 0, row.audio);

    const int32_t count = rec.manifest["record_count"].get<int32_t>();
    ASSERT_EQ(reports.all.size(), static_cast<size_t>(count));
    // Reports are counted over all records of the recording, those of the other camera and of
    // other types included. They run from 0 to count - 1, so no report ever has the position equal
    // to count.
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(reports.all[k], std::make_tuple(k, count, 0));
  }
}

struct BothRow {
  const char* name;
  std::vector<std::string> options;
  // Bit 0 stands for the front file and bit 1 for the rear, so 3 means both are written.
  int mask;  // -1: the conversion fails
};

// The file for a camera without video must not exist at all, and the result's mask has to agree
// with the files on disk.
TEST(RcvConvert, BothWritesOnlyTheChannelsWithVideoOnOneTimeLine) {
  TempDir dir;
  // A driving record a second ahead of the cameras: it is the first record of the front
  // channel, so a base taken per channel would put the front a second after the rear.
  std::ofstream(dir.file("early.txt")) << "1233999 " << std::string(512, '0') << "\n";
  const BothRow rows[] = {
      {"both", {"--first-stamp", "1234567", "--drv-records", dir.file("early.txt")}, 3},
      {"front_only", {"--channels", "1"}, 1},
      {"rear_only", {"--rear-only"}, 2},
      {"basic", {"--variant", "basic"}, 1},  // one camera in the header
      {"no_video", {"--no-video"}, -1},
  };
  for (const BothRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Recording rec = makeRcv(dir, row.name, row.options);
    const std::string front = dir.file(std::string(row.name) + "_front.mp4");
    const std::string rear = dir.file(std::string(row.name) + "_rear.mp4");
    media::RcvBothResult result;
    const int rc = media::rcvToMp4Both(rec.path, front, rear, 0, nullptr, result);
    EXPECT_EQ(rc, row.mask < 0 ? -1 : 0);
    // Expected in the failing row too: the start time is filled in from the recording even when
    // there is no video to convert.
    EXPECT_EQ(result.startTime, rec.manifest["start_time"].get<int32_t>());
    EXPECT_EQ(result.channelMask, std::max(row.mask, 0));
    // The test for a positive mask is needed because -1 has all bits set, so -1 & 1 alone would
    // demand a file for the failed conversion.
    EXPECT_EQ(fs::exists(front), row.mask > 0 && (row.mask & 1));
    EXPECT_EQ(fs::exists(rear), row.mask > 0 && (row.mask & 2));

    const bool extended = rec.manifest["variant"] == "extended";
    // One base serves both files, taken from the first record of either camera. In the "both" row
    // the driving record at 1233999 makes it 1233000, so a frame stamped 1234567 starts at 1.567 s
    // in whichever file it belongs to.
    const Expected all = expectedFor(rec.manifest, extended ? std::vector<int>{0, 1} : std::vector<int>{0}, -1);
    const uint64_t base = extended ? all.firstStamp - all.firstStamp % 1000 : 0;
    if (fs::exists(front)) expectChannelFile(front, rec, 0, expectedFor(rec.manifest, {0, 1}, 0), base, true);
    if (fs::exists(rear)) expectChannelFile(rear, rec, 1, expectedFor(rec.manifest, {0, 1}, 1), base, false);
  }
}

struct DamageRow {
  const char* name;
  std::vector<std::string> options;
  // False where the damage leaves no picture to convert: both conversions must then return -1 and
  // leave no output behind.
  bool converts;
};

// Damage in the middle of a recording is not an error: the conversion returns 0 and the output
// holds the frames up to that point.
TEST(RcvConvert, DamagedRecordingsGiveWhatWasReadOrNoFile) {
  TempDir dir;
  const DamageRow rows[] = {
      {"bad_descriptor", {"--bad-descriptor", "80"}, true},
      {"huge_payload", {"--huge-payload", "70"}, true},
      {"past_end", {"--past-end-payload", "60"}, true},
      {"cut_in_a_payload", {"--truncate", "-3000"}, true},
      {"basic_bad_descriptor", {"--variant", "basic", "--bad-descriptor", "50"}, true},
      {"cut_in_the_header", {"--truncate", "600"}, false},
      {"no_records", {"--record-count", "0"}, false},
      {"broken_before_video", {"--bad-descriptor", "0"}, false},
  };
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Recording rec = makeRcv(dir, row.name, row.options);
    const std::string single = dir.file(std::string(row.name) + ".mp4");
    const std::string front = dir.file(std::string(row.name) + "_front.mp4");
    const std::string rear = dir.file(std::string(row.name) + "_rear.mp4");
    std::atomic<bool> running{true};
    EXPECT_EQ(media::rcvToMp4Channel(rec.path, single, 0, 0, nullptr, running), row.converts ? 0 : -1);
    media::RcvBothResult result;
    EXPECT_EQ(media::rcvToMp4Both(rec.path, front, rear, 0, nullptr, result), row.converts ? 0 : -1);
    if (!row.converts) {
      EXPECT_FALSE(fs::exists(single));
      EXPECT_FALSE(fs::exists(front));
      EXPECT_FALSE(fs::exists(rear));
      continue;
    }
    const bool extended = rec.manifest["variant"] == "extended";
    const Expected e = expectedFor(rec.manifest, {0}, 0);
    // Makes sure the row really kept some frames ahead of the damage, as the comparisons below
    // would otherwise prove little.
    ASSERT_GT(e.frames, 0);
    const uint64_t base = extended ? e.firstStamp - e.firstStamp % 1000 : 0;
    // The audio may end early too; only the picture's count is exact.
    const std::vector<Stream> streams = probe(single);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].packets, e.frames);
    EXPECT_NEAR(streams[0].start, static_cast<double>(e.firstVideoStamp - base) / 1000.0, 0.0005);
    expectDecodesCleanly(single);
    ASSERT_TRUE(fs::exists(front));
    // The front file of the two-channel conversion must stop at the same frame as the single
    // export, since both walks end at the same record.
    EXPECT_EQ(probe(front)[0].packets, e.frames);
    expectDecodesCleanly(front);
    // How much of the rear survives depends on where the damage lies, so the file is optional, but
    // one that was written must decode.
    if (fs::exists(rear)) expectDecodesCleanly(rear);
  }
}

// The copy path and the overlay path alike.
TEST(RcvConvert, CancelReportsOnceAndLeavesNoFile) {
  TempDir dir;
  const Recording rec = makeRcv(dir, "cancel", {});
  const int32_t count = rec.manifest["record_count"].get<int32_t>();
  for (int32_t osd : {0, 1}) {
    const std::string dst = dir.file("cancel" + std::to_string(osd) + ".mp4");
    std::atomic<bool> running{true};
    Reports reports;
    auto progress = [&](int32_t p, int32_t m, int32_t e) {
      reports.all.emplace_back(p, m, e);
      // The flag is cleared inside report 40, which itself still carries no error. The walk
      // notices it at the next record.
      if (p == 40) running = false;
    };
    EXPECT_EQ(media::rcvToMp4Channel(rec.path, dst, 0, osd, progress, running), -1) << "osd " << osd;
    // Reports 0 to 40 make 41, and the one with -5 at position 41 is the last. The recording has
    // to hold more than 41 records for the cancel to fall inside the walk.
    ASSERT_EQ(reports.all.size(), 42u) << "osd " << osd;
    EXPECT_EQ(reports.all[40], std::make_tuple(40, count, 0)) << "osd " << osd;
    EXPECT_EQ(reports.all[41], std::make_tuple(41, count, -5)) << "osd " << osd;
    EXPECT_FALSE(fs::exists(dst)) << "osd " << osd;
  }
}

// Both exports share one flag. The latch and the wait loop force the order: both are past record 5
// before one clears the flag, and the other cannot run to its end first.
TEST(RcvConvert, OneCancelStopsTwoRunningExports) {
  TempDir dir;
  const Recording rec = makeRcv(dir, "two", {});
  std::atomic<bool> running{true};  // what the channel's cancel clears for every export
  std::latch bothStarted(2);
  // Atomic because the callbacks of two exports running at once count into it.
  std::atomic<int> cancelled{0};
  auto exportOne = [&](int channel, bool cancels, const std::string& dst) {
    return media::rcvToMp4Channel(
        rec.path, dst, channel, 0,
        [&, cancels](int32_t p, int32_t, int32_t e) {
          if (e == -5) ++cancelled;
          // Neither export leaves report 5 until the other has arrived, so both must get this far.
          // The check on the error code keeps a cancel report from being taken for an arrival.
          if (p == 5 && e == 0) bothStarted.arrive_and_wait();
          if (p == 6 && cancels) running = false;
          // The other export waits here for the cancel, so it is surely still running then.
          while (p == 6 && !cancels && running) std::this_thread::yield();
        },
        running);
  };
  // Each int is written by one thread and read after both joins, so neither needs to be atomic.
  int first = 0, second = 0;
  std::thread a([&] { first = exportOne(0, true, dir.file("a.mp4")); });
  std::thread b([&] { second = exportOne(1, false, dir.file("b.mp4")); });
  a.join();
  b.join();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(cancelled.load(), 2);
  EXPECT_FALSE(fs::exists(dir.file("a.mp4")));
  EXPECT_FALSE(fs::exists(dir.file("b.mp4")));
}

// Tries a directory that does not exist and a path that runs through a regular file, with both
// conversions.
TEST(RcvConvert, UnwritableDestinationFailsAndLeavesNothing) {
  TempDir dir;
  const Recording rec = makeRcv(dir, "dest", {});
  const std::string places[] = {dir.file("missing/out.mp4"), rec.path + "/out.mp4"};
  for (const std::string& dst : places) {
    SCOPED_TRACE(dst);
    std::atomic<bool> running{true};
    EXPECT_EQ(media::rcvToMp4Channel(rec.path, dst, 0, 0, nullptr, running), -1);
    media::RcvBothResult result;
    // The rear could be written, but a conversion that loses the front fails whole.
    const std::string rear = dir.file("rear.mp4");
    EXPECT_EQ(media::rcvToMp4Both(rec.path, dst, rear, 0, nullptr, result), -1);
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_FALSE(fs::exists(rear));
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Looking at the whole directory also catches leftovers under other names, such as temporary
  // files. The sort is needed because directory_iterator gives no fixed order.
  EXPECT_EQ(left, (std::vector<std::string>{"dest.json", "dest.rcv"}));
}

namespace {

// The video packets of a file as ffprobe lists them: stamps, duration, size, flags and a hash
// of the data, one line each.
std::vector<std::string> videoPackets(const std::string& file) {
  // The hash stands in for the packet's bytes, so two files can be compared as lists of short
  // lines, and a mismatch shows which packet differs and in which field.
  auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-select_streams", "v", "-show_data_hash",
                             "MD5", "-show_entries", "packet=pts,dts,duration,size,flags,data_hash", "-of", "compact",
                             file});
  EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
  std::vector<std::string> lines;
  size_t at = 0;
  // Takes each line up to its newline; text after the last newline would be dropped.
  for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(r.out.substr(at, end - at));
  }
  return lines;
}

// Counts over the whole manifest and does not stop at broken records as expectedFor does, so it
// only suits undamaged recordings.
long videoRecords(const json& manifest, int channel) {
  long n = 0;
  for (const json& r : manifest["records"]) n += r["type"] == "video" && r["channel"] == channel;
  return n;
}

}  // namespace

struct CopyRow {
  const char* name;
  std::vector<std::string> options;
  int channel;  // -1: the two-channel conversion, both files checked
};

// The sample writer's twin holds the channel's frames copied by a plain muxer: the copy path
// must give the very same packets, in order, with the same stamps, sizes, key flags and bytes.
TEST(RcvConvert, CopiedFramesArePacketForPacketAPlainCopyOfTheChannel) {
  TempDir dir;
  const CopyRow rows[] = {
      {"rear", {"--size", "320x180", "--rear-size", "256x144"}, 1},
      {"front", {}, 0},
      {"basic", {"--variant", "basic", "--channels", "1"}, 0},
      {"rear_only", {"--rear-only"}, 1},
      {"silent", {"--no-audio"}, 0},
      {"both", {"--rear-size", "256x144"}, -1},
  };
  for (const CopyRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    std::vector<int> channels = row.channel < 0 ? std::vector<int>{0, 1} : std::vector<int>{row.channel};
    Recording rec;
    for (int c : channels) {
      // The writer is deterministic: one recording, a twin for each camera.
      std::vector<std::string> options = row.options;
      options.insert(options.end(), {"--mp4", dir.file(name + "_twin" + std::to_string(c) + ".mp4"), "--mp4-channel",
                                     std::to_string(c)});
      // The two-channel row runs the generator once per camera, since each run names one twin. The
      // recording is rewritten each time, and the last one is the one converted.
      rec = makeRcv(dir, name, options);
    }
    // Indexed by channel number, not by order: a rear export fills outputs[1] and leaves
    // outputs[0] empty.
    std::string outputs[2];
    if (row.channel < 0) {
      outputs[0] = dir.file(name + "_0.mp4");
      outputs[1] = dir.file(name + "_1.mp4");
      media::RcvBothResult result;
      ASSERT_EQ(media::rcvToMp4Both(rec.path, outputs[0], outputs[1], 0, nullptr, result), 0);
    } else {
      outputs[row.channel] = dir.file(name + "_" + std::to_string(row.channel) + ".mp4");
      std::atomic<bool> running{true};
      ASSERT_EQ(media::rcvToMp4Channel(rec.path, outputs[row.channel], row.channel, 0, nullptr, running), 0);
    }
    for (int c : channels) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const std::vector<std::string> ours = videoPackets(outputs[c]);
      // Ties the list to the manifest, so two equally empty or equally shortened files cannot pass
      // the comparison that follows.
      EXPECT_EQ(static_cast<long>(ours.size()), videoRecords(rec.manifest, c));
      EXPECT_EQ(ours, videoPackets(dir.file(name + "_twin" + std::to_string(c) + ".mp4")));
    }
  }
}

namespace {

// Reads a file and keeps the byte ranges each pass read, one list per source opened.
struct ReadLog {
  // A list rather than a vector because each Counting keeps a reference to its own entry: opening
  // a second source must not move the first one's log.
  std::list<std::vector<std::pair<uint64_t, uint64_t>>> passes;  // [offset, end); kept in place
  media::RcvSourceOpener opener(const std::string& path) {
    // Captures this, so the log has to live until the conversion is done with its sources. The
    // path is copied.
    return [this, path]() -> std::unique_ptr<media::ByteSource> {
      passes.emplace_back();
      return std::make_unique<Counting>(media::ByteSource::openFile(path, 0), passes.back());
    };
  }
  struct Counting final : media::ByteSource {
    Counting(std::unique_ptr<media::ByteSource> inner, std::vector<std::pair<uint64_t, uint64_t>>& log)
        : inner_(std::move(inner)), log_(log) {}
    uint64_t size() const override { return inner_->size(); }
    size_t readAt(uint64_t offset, void* out, size_t n) override {
      const size_t got = inner_->readAt(offset, out, n);
      // Logs what was delivered, not what was asked for: a request of 100 bytes that gets 40 at
      // the end of the file adds 40. Reads that give nothing leave no entry.
      if (got > 0) log_.emplace_back(offset, offset + got);
      return got;
    }
    std::unique_ptr<media::ByteSource> inner_;
    std::vector<std::pair<uint64_t, uint64_t>>& log_;
  };
};

// Sums the lengths as logged, so a range read twice counts twice and re-reading shows up in the
// total.
uint64_t bytesIn(const std::vector<std::pair<uint64_t, uint64_t>>& reads) {
  uint64_t n = 0;
  for (const auto& [from, to] : reads) n += to - from;
  return n;
}

}  // namespace

// The rear camera's export reads the rear frames and the record headers it steps over, never
// the front frames; the first look at the file ends within its first records although the
// rear channel has no audio to find.
TEST(RcvConvert, RearExportReadsNoFrontFrames) {
  TempDir dir;
  const Recording rec = makeRcv(dir, "reads", {"--size", "320x180", "--rear-size", "160x90"});
  ReadLog log;
  std::atomic<bool> running{true};
  ASSERT_EQ(media::rcvToMp4Channel(rec.path, dir.file("rear.mp4"), 1, 0, nullptr, running, log.opener(rec.path)), 0);
  ASSERT_EQ(log.passes.size(), 2u);  // the first look and the walk
  // The test does not rely on which pass was opened first; the one that read less is taken as the
  // first look.
  const bool lookFirst = bytesIn(log.passes.front()) < bytesIn(log.passes.back());
  const auto& look = lookFirst ? log.passes.front() : log.passes.back();
  const auto& walk = lookFirst ? log.passes.back() : log.passes.front();

  const json& records = rec.manifest["records"];
  ASSERT_GT(records.size(), 8u);
  // Index 8 is the ninth record, so reads ending at or before its offset stay within the first
  // eight. The ends are exclusive, which is why equality is allowed.
  const uint64_t eighth = records[8]["offset"].get<uint64_t>();
  for (const auto& [from, to] : look) EXPECT_LE(to, eighth) << "first look read at " << from;

  uint64_t rearBytes = 0, headerBytes = 0;
  for (const json& r : records) {
    const uint64_t payload = r["payload_offset"].get<uint64_t>(), end = payload + r["payload_bytes"].get<uint64_t>();
    headerBytes += payload - r["offset"].get<uint64_t>();
    if (r["type"] == "video" && r["channel"] == 1) rearBytes += end - payload;
    if (r["type"] != "video" || r["channel"] != 0) continue;
    for (const auto& pass : log.passes) {
      for (const auto& [from, to] : pass) {
        // Two half-open ranges overlap when each starts before the other ends. For a frame at
        // [100, 200) a read of [50, 100) passes, while [199, 210) fails.
        EXPECT_FALSE(from < end && to > payload) << "front frame " << r["index"] << " read at " << from;
      }
    }
  }
  // The headers ahead of the records, and one header past the end at most.
  const uint64_t first = records[0]["offset"].get<uint64_t>();
  // The budget leaves out the payloads of audio and driving records, so a walk that read all of
  // those as well could exceed it.
  EXPECT_LE(bytesIn(walk), rearBytes + headerBytes + 2 * first + 156);
}

// The recording's audio moved to the rear camera after its first second: the first look has
// seen audio on the front and stopped, and the walk meets the rear's audio later. The rear
// file carries that audio all the same, the front keeps its own, and progress still counts
// every record once.
TEST(RcvConvert, AudioThatTurnsUpLateOnTheRearIsKept) {
  TempDir dir;
  const Recording rec = makeRcv(dir, "moved", {"--size", "160x90"});
  std::string bytes = zavix::test::readFile(rec.path);
  long moved = 0, kept = 0;
  uint64_t firstMoved = 0;
  for (const json& r : rec.manifest["records"]) {
    if (r["type"] != "audio") continue;
    if (r["stamp"].get<uint64_t>() < 1000) {
      ++kept;
      continue;
    }
    if (moved++ == 0) firstMoved = r["stamp"].get<uint64_t>();
    // Changing one byte in place keeps every offset valid, so the manifest can still locate the
    // records, though it goes on naming the old channel for the moved ones.
    bytes[r["offset"].get<size_t>() + 15] = 1;  // the extended header's channel byte
  }
  ASSERT_GT(kept, 0);
  ASSERT_GT(moved, 0);
  zavix::test::writeFile(rec.path, bytes);

  const int32_t count = rec.manifest["record_count"].get<int32_t>();
  Reports reports;
  std::atomic<bool> running{true};
  const std::string rear = dir.file("rear.mp4");
  // A rear export normally has no audio stream; here the moved blocks must bring one.
  ASSERT_EQ(media::rcvToMp4Channel(rec.path, rear, 1, 0, reports.callback(), running), 0);
  ASSERT_EQ(reports.all.size(), static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) EXPECT_EQ(reports.all[k], std::make_tuple(k, count, 0));

  media::RcvBothResult result;
  const std::string front = dir.file("front.mp4"), bothRear = dir.file("both_rear.mp4");
  ASSERT_EQ(media::rcvToMp4Both(rec.path, front, bothRear, 0, nullptr, result), 0);
  // The starts are stamps divided by 1000 with no base subtracted, which holds because the
  // recording begins within its first second and its base is therefore 0.
  const struct {
    std::string file;
    long blocks;
    double start;
  } expected[] = {{rear, moved, firstMoved / 1000.0}, {bothRear, moved, firstMoved / 1000.0}, {front, kept, 0}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    const std::vector<Stream> streams = probe(e.file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].codec, "aac");
    // The length must match only the blocks that belong to this camera, so audio given to the
    // wrong file would show up here as well as in the start time.
    EXPECT_LE(std::abs(streams[1].duration - e.blocks * kAacFrame), kAacFrame + 0.001);
    EXPECT_LE(std::abs(streams[1].start - e.start), kAacFrame + 0.001);
    expectDecodesCleanly(e.file);
  }
}
