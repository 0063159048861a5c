// Recovery of recordings cut by power loss: every complete sample before the cut comes back
// byte for byte with its stamps, checked with ffprobe, ffmpeg and the telemetry reader.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/mp4_recover.h"
#include "media/subtitle_extract.h"
#include "tests/support/test_support.h"

using zavix::test::TempDir;
namespace media = zavix::media;

namespace {

// One packet as ffprobe prints it. The stamps stay text, so a missing one, printed as N/A,
// compares like any other value.
struct Packet {
  int stream = -1;
  std::string pts, dts;
  int64_t pos = 0, size = 0;
  std::string hash;
  // The position is left out on purpose: a recovered file may hold the same packet at another
  // offset. It serves only to decide which packets lie before a cut.
  bool operator==(const Packet& o) const {
    return stream == o.stream && pts == o.pts && dts == o.dts && size == o.size && hash == o.hash;
  }
};

// GoogleTest prints packets through this when a comparison fails, instead of dumping their raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Packet& p) {
  return os << "stream " << p.stream << " pts " << p.pts << " dts " << p.dts << " size " << p.size << " " << p.hash;
}

// Every packet but the muxer's two-byte empty timed-text samples, which each muxer writes
// on its own, in file order per stream.
std::vector<std::vector<Packet>> packetsOf(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffprobePath(), "-v", "error", "-show_data_hash", "MD5", "-show_entries",
                             "packet=stream_index,pts,dts,pos,size,data_hash:stream=codec_type", "-of", "csv", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::vector<Packet>> streams;
  std::vector<std::string> types;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (f.size() >= 2 && f[0] == "stream") types.push_back(f[1]);
    // Rows of other kinds and packet rows without all seven fields are passed over, so the
    // indexing below stays in range.
    if (f.size() < 7 || f[0] != "packet") continue;
    // ffprobe prints the columns in its own order, not the requested one: size is field 4 and
    // position field 5. A row "packet,0,512,512,900,48,MD5:..." becomes stream 0 with both stamps
    // 512, size 900 and position 48. An unknown position becomes -1.
    Packet p{std::stoi(f[1]), f[2], f[3], f[5] == "N/A" ? -1 : std::stoll(f[5]), std::stoll(f[4]), f[6]};
    // Streams appear as their packets do, so the list reaches up to the highest index seen; a
    // lower stream without packets stays as an empty entry and the indexes keep their meaning.
    if (streams.size() <= static_cast<size_t>(p.stream)) streams.resize(p.stream + 1);
    streams[p.stream].push_back(p);
  }
  // ffprobe lists the streams after the packets.
  for (size_t s = 0; s < streams.size() && s < types.size(); ++s) {
    if (types[s] == "subtitle") std::erase_if(streams[s], [](const Packet& p) { return p.size == 2; });
  }
  return streams;
}

// Reads a big-endian 32-bit number; the caller makes sure four bytes follow. Each byte goes
// through uint8_t first, since a signed char of 0x80 or more would otherwise spread its sign over
// the higher bits. The bytes 00 00 01 20 give 288.
uint32_t be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// Where the media data box's header starts and its data ends, in a file written without fast start.
struct MediaData {
  size_t box = 0, data = 0, end = 0;
};
// Walks the top-level boxes by their size fields. With a 32-byte box and then an 8-byte one before
// the media data, box is 40 and data is 48. It needs the finished size field, so it must run on
// the original bytes, not on a copy whose size was zeroed.
MediaData mediaDataOf(const std::string& bytes) {
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = be32(bytes, at);
    if (bytes.compare(at + 4, 4, "mdat") == 0) return {at, at + 8, at + size};
    // A box is at least as long as its 8-byte header; a size of 0 would keep the walk at the same
    // place for good.
    if (size < 8) break;
    at += size;
  }
  ADD_FAILURE() << "no mdat";
  return {};
}

// Zero overwrites the size field with zeros; Finished keeps the full length, which then promises
// more data than the cut file has.
enum class SizeField { Zero, Finished };

// What the camera leaves when power fails: everything up to `cut` (a file offset inside the
// media data), no index, the media data box's size field as the writer left it.
std::string damagedCopy(const std::string& original, size_t cut, SizeField field) {
  std::string bytes = original;
  // The bounds are taken before the size field is overwritten, because the end is computed from
  // it.
  const MediaData m = mediaDataOf(bytes);
  EXPECT_GT(m.end, m.data);
  if (field == SizeField::Zero) bytes.replace(m.box, 4, std::string(4, '\0'));
  // Capping at the end of the media data drops the index that follows it, even when the caller
  // asks for no cut by passing m.end.
  bytes.resize(std::min(cut, m.end));
  return bytes;
}

// The original's packets that lie wholly before the cut.
std::vector<std::vector<Packet>> packetsBefore(const std::vector<std::vector<Packet>>& all, int64_t cut) {
  // One entry per original stream, even if nothing of it survives, so that streams can still be
  // compared by index.
  std::vector<std::vector<Packet>> out(all.size());
  for (size_t s = 0; s < all.size(); ++s) {
    for (const Packet& p : all[s]) {
      // A packet ending exactly at the cut counts as whole: one at 1000 with 200 bytes is kept for
      // a cut at 1200 and dropped for 1199. Packets of unknown position are never expected back.
      if (p.pos >= 0 && p.pos + p.size <= cut) out[s].push_back(p);
    }
  }
  return out;
}

void expectDecodable(const std::string& file) {
  auto r = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The exit code alone is not enough, as ffmpeg can report damaged frames and still end with 0.
  EXPECT_EQ(r.err, "") << file;
}

// Runs a recovery without progress callback and with a flag that is never set, for the tests that
// are not about cancelling.
media::RecoverResult recover(const std::string& src, const std::string& ref, const std::string& dst) {
  std::atomic<bool> cancelled{false};
  return media::recoverMp4(src, ref, dst, nullptr, cancelled);
}

// The recovered file against the original: the same packets as the original has wholly
// before the cut, the counts as replied, and the telemetry records text a prefix of the
// original's, line for line as many as telemetry samples of the main track came back.
void expectRecovered(const std::string& original, const std::string& recovered, int64_t cut,
                     const media::RecoverResult& r, const std::string& label) {
  SCOPED_TRACE(label);
  // Stream 0 is taken to be the video and the last stream the main telemetry track, so recordings
  // passed here must keep that order.
  const auto want = packetsBefore(packetsOf(original), cut);
  if (want[0].empty()) {
    // Cut before the first picture was whole: nothing to recover, and nothing written.
    EXPECT_EQ(r.result, media::kRecoverNothing);
    EXPECT_FALSE(std::filesystem::exists(recovered));
    return;
  }
  // The fatal assertions from here on leave this function only; the calling test goes on with its
  // next cut.
  ASSERT_EQ(r.result, 0);
  const auto got = packetsOf(recovered);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < want.size(); ++s) {
    ASSERT_EQ(got[s].size(), want[s].size()) << "stream " << s;
    for (size_t i = 0; i < want[s].size(); ++i) ASSERT_EQ(got[s][i], want[s][i]) << "stream " << s << " packet " << i;
  }
  EXPECT_EQ(r.video, static_cast<int32_t>(want[0].size()));
  expectDecodable(recovered);

  const media::SubtitleTrackText before = media::decodeSubtitleTrack(original);
  const media::SubtitleTrackText after = media::decodeSubtitleTrack(recovered);
  // Without records in the original there is no text to compare, and the packet comparison above
  // has to do.
  if (!before.hasRecords) return;
  // The main track is the last one; its samples that qualify as records.
  const auto& main = want.back();
  // Packets of 80 bytes or more are expected to give one line each. If packets of 120, 40 and 120
  // bytes came back, lines is 2 and the recovered text must equal the first two lines of the
  // original.
  const auto lines = static_cast<size_t>(std::count_if(main.begin(), main.end(), [](const Packet& p) { return p.size >= 80; }));
  const std::vector<std::string> all = zavix::test::splitCrLf(before.records);
  ASSERT_GE(all.size(), lines);
  std::string prefix;
  // The split took the line ends away, so they are put back for a byte for byte comparison.
  for (size_t i = 0; i < lines; ++i) prefix += all[i] + "\r\n";
  EXPECT_EQ(after.records, prefix);
}

// A recording layout: the label names it in failures, the options are added to the samplegen call.
struct Camera {
  const char* label;
  std::vector<std::string> options;
};

const Camera kCameras[] = {
    {"trax", {"--family", "trax"}},
    {"trax without audio", {"--family", "trax", "--no-audio"}},
    {"prz", {"--family", "prz"}},
    {"prz with two telemetry tracks", {"--family", "prz", "--second-track"}},
    {"vigl", {"--family", "vigl"}},
    {"vigl telemetry first, two tracks", {"--family", "vigl", "--telemetry-first", "--second-track"}},
    {"vigl telemetry first without audio", {"--family", "vigl", "--telemetry-first", "--no-audio"}},
};

// Original and reference are made with the same options but different seeds and lengths, so the
// reference shares the camera's layout without being the same recording.
std::vector<std::string> recording(const std::string& path, const Camera& camera, const char* seed, const char* seconds) {
  std::vector<std::string> args{"mp4", path, "--size", "320x180", "--duration", seconds, "--seed", seed};
  args.insert(args.end(), camera.options.begin(), camera.options.end());
  return args;
}

}  // namespace

TEST(Mp4Recover, RecoversEverySampleBeforeTheCutForEveryCamera) {
  ZAVIX_REQUIRE_PROGRAMS("ffprobe", "ffmpeg");
  for (const Camera& camera : kCameras) {
    TempDir dir;
    const std::string original = dir.file("original.mp4"), ref = dir.file("ref.mp4");
    zavix::test::samplegen(recording(original, camera, "3", "5"));
    zavix::test::samplegen(recording(ref, camera, "11", "2"));
    const std::string bytes = zavix::test::readFile(original);
    const MediaData m = mediaDataOf(bytes);
    // Each camera goes through three cuts with two size fields, six recoveries in all from one
    // original and one reference.
    for (double fraction : {0.1, 0.5, 0.9}) {
      for (SizeField field : {SizeField::Zero, SizeField::Finished}) {
        // The fraction applies to the media data, not to the file: with data from 48 to 1000048,
        // 0.5 cuts at 500048.
        const auto cut = m.data + static_cast<size_t>(static_cast<double>(m.end - m.data) * fraction);
        const std::string damaged = dir.file("damaged.mp4"), out = dir.file("out.mp4");
        zavix::test::writeFile(damaged, damagedCopy(bytes, cut, field));
        // The output of the previous round must go first, or it could stand in for a recovery that
        // wrote nothing and would break the check that nothing was written.
        std::filesystem::remove(out);
        const media::RecoverResult r = recover(damaged, ref, out);
        expectRecovered(original, out, static_cast<int64_t>(cut), r,
                        std::string(camera.label) + " cut at " + std::to_string(fraction) +
                            (field == SizeField::Zero ? ", size 0" : ", finished size"));
        EXPECT_EQ(zavix::test::readFile(damaged), damagedCopy(bytes, cut, field)) << "the source was touched";
      }
    }
  }
}

TEST(Mp4Recover, EveryCutOfAShortRecordingDropsOnlyTheSampleItFalls) {
  ZAVIX_REQUIRE_PROGRAMS("ffprobe", "ffmpeg");
  TempDir dir;
  const std::string original = dir.file("original.mp4"), ref = dir.file("ref.mp4");
  zavix::test::samplegen({"mp4", original, "--duration", "8", "--seed", "5"});
  zavix::test::samplegen({"mp4", ref, "--duration", "2", "--seed", "6"});
  const std::string bytes = zavix::test::readFile(original);
  const MediaData m = mediaDataOf(bytes);
  // More than six steps of 64 KiB guarantees at least six rounds of the loop below; a shorter
  // recording would let it pass with little or nothing checked.
  ASSERT_GT(m.end, size_t{6} * 64 * 1024) << "the sweep needs several cuts";
  // The cuts fall at fixed steps regardless of sample bounds, so they can land inside video, audio
  // or telemetry; expectRecovered works out for each which packets were still whole.
  for (size_t cut = 64 * 1024; cut < m.end; cut += 64 * 1024) {
    const std::string damaged = dir.file("damaged.mp4"), out = dir.file("out.mp4");
    zavix::test::writeFile(damaged, damagedCopy(bytes, cut, SizeField::Zero));
    std::filesystem::remove(out);
    expectRecovered(original, out, static_cast<int64_t>(cut), recover(damaged, ref, out), "cut at " + std::to_string(cut));
  }
}

TEST(Mp4Recover, StopsWhereTheMediaDataTurnsToNoise) {
  ZAVIX_REQUIRE_PROGRAMS("ffprobe", "ffmpeg");
  TempDir dir;
  const std::string original = dir.file("original.mp4"), ref = dir.file("ref.mp4");
  zavix::test::samplegen({"mp4", original, "--duration", "8", "--noise", "12", "--seed", "2"});
  zavix::test::samplegen({"mp4", ref, "--duration", "2", "--seed", "4"});
  std::string bytes = zavix::test::readFile(original);
  const MediaData m = mediaDataOf(bytes);
  const size_t noise = size_t{1} << 20;
  ASSERT_GT(m.end, noise + 100000) << "the recording must reach well past the first megabyte";
  // Cutting at the end of the media data removes only the index, so the file keeps its full length
  // and a size field that fits it. The recovery can find the end of the good samples from their
  // content alone.
  bytes = damagedCopy(bytes, m.end, SizeField::Finished);
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (size_t i = noise; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random() & 0xFF);
  const std::string damaged = dir.file("damaged.mp4"), out = dir.file("out.mp4");
  zavix::test::writeFile(damaged, bytes);
  // The start of the noise stands in for the cut: a sample reaching past 1 MiB is spoilt and must
  // be dropped, and nothing may be made out of the bytes after it.
  expectRecovered(original, out, static_cast<int64_t>(noise), recover(damaged, ref, out), "noise after 1 MiB");
}

TEST(Mp4Recover, RefusesReferencesThatDoNotFitAndLeavesNothingBehind) {
  ZAVIX_REQUIRE_PROGRAMS("ffmpeg");
  TempDir dir;
  const std::string original = dir.file("original.mp4");
  zavix::test::samplegen({"mp4", original, "--size", "320x180", "--duration", "2"});
  const std::string bytes = zavix::test::readFile(original);
  const std::string damaged = dir.file("damaged.mp4");
  // All the media data is kept, so a refusal in the rows that use this file comes from the
  // reference and not from a lack of samples.
  zavix::test::writeFile(damaged, damagedCopy(bytes, mediaDataOf(bytes).end, SizeField::Zero));

  const std::string otherCodec = dir.file("mpeg4.mp4"), otherSize = dir.file("large.mp4"), text = dir.file("notes.mp4");
  auto made = zavix::test::run({zavix::test::ffmpegPath(), "-v", "error", "-f", "lavfi", "-i",
                                "testsrc=duration=1:size=160x120:rate=10", "-c:v", "mpeg4", otherCodec});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  zavix::test::samplegen({"mp4", otherSize, "--size", "640x360", "--duration", "1", "--no-audio"});
  zavix::test::writeFile(text, "not a recording");
  struct Row {
    const char* label;
    std::string src, ref;
    int code;
  };
  // The rows tell three refusals apart: a readable reference that does not match, a reference that
  // cannot serve as one, and a source with no media data to read. The damaged file fails as a
  // reference because its index is gone.
  const Row rows[] = {
      {"another video codec", damaged, otherCodec, media::kRecoverNoMatch},
      {"H.264 of another picture size", damaged, otherSize, media::kRecoverNoMatch},
      {"a reference that is no recording", damaged, text, media::kRecoverBadReference},
      {"a damaged file as the reference", damaged, damaged, media::kRecoverBadReference},
      {"a source without media data", text, original, media::kRecoverBadSource},
      {"a missing source", dir.file("missing.mp4"), original, media::kRecoverBadSource},
  };
  for (const Row& row : rows) {
    const std::string out = dir.file("out.mp4");
    const media::RecoverResult r = recover(row.src, row.ref, out);
    EXPECT_EQ(r.result, row.code) << row.label;
    EXPECT_FALSE(std::filesystem::exists(out)) << row.label;
  }
  // A destination that is the source, or a folder that cannot be written.
  EXPECT_EQ(recover(damaged, original, damaged).result, media::kRecoverCannotWrite);
  EXPECT_EQ(zavix::test::readFile(damaged), damagedCopy(bytes, mediaDataOf(bytes).end, SizeField::Zero));
  EXPECT_EQ(recover(damaged, original, dir.file("no/such/folder/out.mp4")).result, media::kRecoverCannotWrite);
  // Cut before the first picture is whole: nothing to recover, nothing written.
  zavix::test::writeFile(damaged, damagedCopy(bytes, mediaDataOf(bytes).data + 600, SizeField::Zero));
  EXPECT_EQ(recover(damaged, original, dir.file("out.mp4")).result, media::kRecoverNothing);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
}

TEST(Mp4Recover, ACancelLeavesNothingAtTheDestination) {
  TempDir dir;
  const std::string original = dir.file("original.mp4");
  zavix::test::samplegen({"mp4", original, "--size", "320x180", "--duration", "2"});
  const std::string bytes = zavix::test::readFile(original);
  const std::string damaged = dir.file("damaged.mp4"), out = dir.file("out.mp4");
  zavix::test::writeFile(damaged, damagedCopy(bytes, mediaDataOf(bytes).end, SizeField::Zero));
  // The flag is set before the call, so the outcome does not depend on how fast the recovery runs.
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(media::recoverMp4(damaged, original, out, nullptr, cancelled).result, media::kRecoverCancelled);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // A leftover temporary is recognised by a leading dot in its name; the files this test makes
    // itself have none.
    EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary left: " << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}
