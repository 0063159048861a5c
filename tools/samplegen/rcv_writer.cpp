/*
 * Writes an RCV container from synthetic video, audio and driving data, with optional deliberate
 * damage, a JSON manifest and an MP4 twin. Writer::run goes through start, records and finish in
 * that order: headers first, then records merged by stamp, then the header fields that are known
 * only at the end. VideoChannel renders and encodes on demand, so pictures are not piled up. The
 * writer keeps a RecordInfo for each record, which serves the late patches and the manifest. On
 * failure run deletes the files it created, so the phases only need to report an error.
 */
#include "tools/samplegen/rcv_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>

#include "tools/samplegen/av_ptr.h"
#include "tools/samplegen/byte_block.h"
#include "tools/samplegen/drive.h"
#include "tools/samplegen/h264_encoder.h"
#include "tools/samplegen/mp4_twin.h"
#include "tools/samplegen/picture.h"
#include "tools/samplegen/rng.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zavix::samplegen {
namespace {

constexpr std::uint32_t kBasicSignature = 0x52430001;
// Signature and descriptors depend on the variant; the matching tags of the info header are
// written as literals in Writer::start.
constexpr std::uint32_t kExtendedSignature = 0x52433230;
constexpr std::uint32_t kBasicDescriptor = 0x52430003;
constexpr std::uint32_t kExtendedDescriptor = 0x52433232;
constexpr std::size_t kLeadingBlockSize = 58;
constexpr std::size_t kBasicMainSize = 604, kExtendedMainSize = 740;
constexpr std::size_t kBasicInfoSize = 158, kExtendedInfoSize = 164;
constexpr std::size_t kReservedSize = 4096;
// Record headers have a fixed size although their fields fill only the first 22 or 24 bytes;
// payloads start right after the full size.
constexpr std::size_t kBasicRecordHeader = 150, kExtendedRecordHeader = 156;
// The extended main header has sixteen video slots of 9 bytes from 329, which is why its audio
// description sits at 329 + 144 = 473. The tallies in Writer have this size as well.
constexpr int kMaxChannels = 16;
constexpr int kAudioRate = 16000;
// At 16000 Hz a block lasts exactly 64 ms, so audio stamps have no rounding error.
constexpr int kAudioBlock = 1024;  // samples per audio record
constexpr double kPi = 3.14159265358979323846;

// The order is tied to the types array in writeManifestTail, which is indexed with these values.
enum class Payload { Video, Audio, Drv };

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::vector<std::uint16_t> utf16Of(const std::string& s) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The defaults cover a byte that starts no sequence and a sequence cut off by the end of
        // the string: one replacement character, then the scan goes on at the next byte.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        if (cp >= 0x10000) {
            // Above 0xFFFF a surrogate pair is needed. For 0x1F600 the remainder is 0xF600, which
            // gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
        i += len;
    }
    return out;
}

struct FileCloser {
    // The result of fclose is dropped here, so this is for failure paths. On success the writer
    // releases the pointer and closes the file itself, to notice data that could not be flushed.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A copy of one encoder packet that no longer depends on FFmpeg's buffers; pts is the frame
// number.
struct Encoded {
    std::int64_t pts = 0;
    bool key = false;
    std::vector<std::uint8_t> data;
};

// One camera: pictures of the drive, encoded frame by frame on demand.
class VideoChannel {
public:
    // Keeps references to job and drive, so both must outlive the channel. The camera's style is
    // settled here; the encoder exists only after open.
    VideoChannel(const RcvJob& job, int channel, const Drive& drive)
        : job_(job), channel_(channel), drive_(drive), picture_(styleFor(job, channel)) {
        // At least one frame, even when the duration rounds to none: 0.01 s at 15 fps is 0.15
        // frames.
        total_ = std::max<std::int64_t>(1, std::llround(job.durationSec * job.fps));
    }

    int channel() const { return channel_; }

    // Must succeed before the first call of front. On failure error holds the message and the
    // channel must not be used.
    bool open(std::string& error) {
        H264Settings s;
        s.width = job_.widthOf(channel_);
        s.height = job_.heightOf(channel_);
        s.fps = job_.fps;
        s.bitrate = job_.bitrate;
        s.preset = job_.preset;
        s.threads = job_.threads;
        s.globalHeader = false;  // SPS and PPS in-band before every key frame
        s.noBFrames = true;      // one stamp per record: frames leave in display order
        if (!openH264Encoder(s, encoder_, error)) return false;
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) {
            error = "out of memory";
            return false;
        }
        // av_frame_get_buffer reads format and size from the frame to work out its planes, so they
        // have to be set first.
        frame_->format = encoder_->pix_fmt;
        frame_->width = encoder_->width;
        frame_->height = encoder_->height;
        const int ret = av_frame_get_buffer(frame_.get(), 0);
        if (ret < 0) {
            error = "cannot allocate a video frame: " + avError(ret);
            return false;
        }
        return true;
    }

    // The next encoded frame, or null when the channel has ended (error set on failure).
    const Encoded* front(std::string& error) {
        // An encoder may take several frames before it returns a packet, so this keeps feeding it
        // until something is queued or the stream has ended. The pointer stays valid until pop,
        // and calling front again without pop returns the same frame.
        while (queue_.empty() && !finished_) {
            if (!step(error)) return nullptr;
        }
        return queue_.empty() ? nullptr : &queue_.front();
    }
    // Needs a queued frame: call it only after front has returned one.
    void pop() { queue_.pop_front(); }

private:
    // Static because it runs in the constructor's initializer list. Channel 1 is the rear camera
    // even when it is the only one.
    static PictureStyle styleFor(const RcvJob& job, int channel) {
        PictureStyle p;
        p.width = job.widthOf(channel);
        p.height = job.heightOf(channel);
        p.rear = channel == 1;
        p.text = job.frameText;
        p.label = channel == 1 ? "REAR" : "FRONT";
        // A different seed gives the rear camera its own skyline, tint, ball phase and noise.
        p.seed = channel == 1 ? job.seed + 1000003 : job.seed;
        return p;
    }

    // Feeds the encoder one frame, or the end-of-stream signal after the last one, then takes out
    // the packets that are ready. It may queue none, which is why front loops.
    bool step(std::string& error) {
        int ret = 0;
        if (next_ < total_) {
            // The encoder may still hold a reference to the buffer of the previous picture.
            // Without this call render could paint over a picture that is yet to be encoded.
            ret = av_frame_make_writable(frame_.get());
            if (ret < 0) {
                error = "cannot write a video frame: " + avError(ret);
                return false;
            }
            const double t = static_cast<double>(next_) / job_.fps;
            const Planes planes{{frame_->data[0], frame_->data[1], frame_->data[2]},
                                {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]}};
            // The second argument is the frame number in a range of its own; audioBlock uses one
            // starting at 2 << 40. Both cameras pass the same values for the same frame and so ask
            // for the same moment.
            picture_.render(planes, next_, t, drive_.at(t, (1ull << 40) + static_cast<std::uint64_t>(next_)));
            // The pts counts frames, not time; Writer::records turns it into milliseconds with the
            // frame rate.
            frame_->pts = next_++;
            ret = avcodec_send_frame(encoder_.get(), frame_.get());
        } else {
            // A null frame tells the encoder that no more input follows, so it hands out what it
            // still holds.
            ret = avcodec_send_frame(encoder_.get(), nullptr);
        }
        // AVERROR_EOF here only means that the encoder was already told to finish; the loop below
        // then sees the end.
        if (ret < 0 && ret != AVERROR_EOF) {
            error = "cannot encode video: " + avError(ret);
            return false;
        }
        for (;;) {
            ret = avcodec_receive_packet(encoder_.get(), packet_.get());
            // The encoder wants more input: normal, and the end of this step.
            if (ret == AVERROR(EAGAIN)) return true;
            if (ret == AVERROR_EOF) {
                finished_ = true;
                return true;
            }
            if (ret < 0) {
                error = "encoding failed: " + avError(ret);
                return false;
            }
            Encoded e;
            e.pts = packet_->pts;
            e.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
            e.data.assign(packet_->data, packet_->data + packet_->size);
            // The packet is reused for the next receive, so its data was copied above and its
            // reference is dropped here.
            av_packet_unref(packet_.get());
            queue_.push_back(std::move(e));
        }
    }

    const RcvJob& job_;
    int channel_;
    const Drive& drive_;
    PictureMaker picture_;
    CodecContextPtr encoder_;
    FramePtr frame_;
    PacketPtr packet_;
    std::int64_t next_ = 0, total_ = 0;
    bool finished_ = false;
    std::deque<Encoded> queue_;
};

// What the manifest says about one record.
struct RecordInfo {
    // Position of the record header from the start of the file, including a leading block.
    std::int64_t offset = 0;
    std::uint64_t stamp = 0;
    // What the header claims, while payloadBytes is what was really written. They differ only for
    // records damaged by --huge-payload or --past-end-payload.
    std::uint32_t sizeField = 0;
    std::uint32_t payloadBytes = 0;
    std::uint8_t kind = 0;
    std::uint8_t channel = 0;
    Payload type = Payload::Video;
    bool key = false;
    bool goodDescriptor = true;
};

class Writer {
public:
    explicit Writer(const RcvJob& job) : job_(job), drive_(job.seed, job.durationSec + 2) {}

    // The phases stop at the first failure, with the reason in error_. The rest of the function is
    // cleanup and leaves that message untouched.
    bool run(std::string& error) {
        if (start() && records() && finish()) return true;
        error = error_;
        // Leave nothing half-written behind, but only what this run created.
        file_.reset();
        manifest_.reset();
        std::error_code ec;
        // Asked before twin_ is reset, since the object that knows the answer is gone afterwards.
        // The file is removed only after its writer has been destroyed.
        const bool twinCreated = twin_ && twin_->created();
        twin_.reset();
        if (twinCreated) std::filesystem::remove(job_.mp4Path, ec);
        // createdFile_ is set only after fopen has succeeded, so an existing file that could not
        // be opened is not deleted. Errors from remove are ignored in favour of the first error.
        if (createdFile_) std::filesystem::remove(job_.path, ec);
        if (createdManifest_) std::filesystem::remove(job_.manifestPath, ec);
        return false;
    }

private:
    // Returns false so that callers can store the message and leave in one statement.
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }

    std::size_t recordHeaderSize() const { return job_.extended ? kExtendedRecordHeader : kBasicRecordHeader; }
    std::size_t mainSize() const { return job_.extended ? kExtendedMainSize : kBasicMainSize; }
    std::size_t infoSize() const { return job_.extended ? kExtendedInfoSize : kBasicInfoSize; }
    // UTC seconds moved by the device offset in minutes: 540 adds 32400 seconds.
    std::int64_t localStart() const { return static_cast<std::int64_t>(job_.startTime) + job_.script.tzOffset * 60; }

    bool put(const void* data, std::size_t n) {
        // An empty payload skips fwrite, as its data pointer may be null. position_ counts the
        // bytes appended and is the source of the stored offsets.
        if (n && std::fwrite(data, 1, n, file_.get()) != n) return fail("cannot write " + job_.path);
        position_ += static_cast<std::int64_t>(n);
        return true;
    }
    // Overwrites a field in place, low byte first, so 300 in two bytes becomes 2C 01. It moves the
    // file position and doesn't restore it, so it may run only after the last put. width is at
    // most 8.
    bool patch(std::int64_t offset, std::uint64_t value, int width) {
        std::uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
        if (fseeko(file_.get(), offset, SEEK_SET) != 0 ||
            std::fwrite(b, 1, static_cast<std::size_t>(width), file_.get()) != static_cast<std::size_t>(width)) {
            return fail("cannot update " + job_.path);
        }
        return true;
    }
    bool manifest(const std::string& text) {
        // Does nothing without a manifest file, so callers needn't ask whether one was requested.
        if (manifest_ && std::fwrite(text.data(), 1, text.size(), manifest_.get()) != text.size()) {
            return fail("cannot write the manifest " + job_.manifestPath);
        }
        return true;
    }

    // Local date and time of the start as the camera names its files.
    std::string nameStamp(bool fullYear) const {
        const std::time_t t = static_cast<std::time_t>(localStart());
        std::tm tm{};
        // The offset is already in t, so the UTC conversion gives the device's local time whatever
        // the time zone of the host.
        gmtime_r(&t, &tm);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
        // Dropping the century leaves 13 characters instead of 15.
        return fullYear ? std::string(buf) : std::string(buf + 2);
    }

    // Opens the encoders before any file, so a bad encoder setting leaves an existing output
    // untouched. Then it writes the headers, with zero or no value yet in the fields that finish
    // patches.
    bool start() {
        if (job_.video) {
            // videoChannels_ holds channel numbers, in the same order as channels_. With
            // --rear-only index 0 is channel 1, so the two must not be mixed up.
            if (job_.rearOnly) videoChannels_ = {1};
            else if (job_.channels == 1) videoChannels_ = {0};
            else videoChannels_ = {0, 1};
        }
        for (int c : videoChannels_) {
            channels_.push_back(std::make_unique<VideoChannel>(job_, c, drive_));
            if (!channels_.back()->open(error_)) return false;
        }
        // The last block may run past the end: 10 s are 156.25 blocks, so 157 are written.
        // Subtracting 1e-9 keeps a product that lands a hair above a whole number from adding a
        // block.
        audioBlocks_ = job_.audio ? static_cast<std::int64_t>(std::ceil(job_.durationSec * kAudioRate / kAudioBlock - 1e-9))
                                  : 0;
        if (job_.drv && !job_.drvRecords) {
            drvTotal_ = static_cast<std::int64_t>(std::ceil(job_.durationSec * job_.drvHz - 1e-9));
        } else if (job_.drv) {
            drvTotal_ = static_cast<std::int64_t>(job_.drvRecords->size());
        }

        if (!job_.mp4Path.empty()) {
            twin_ = std::make_unique<Mp4Twin>(job_.mp4Path, job_.widthOf(job_.mp4Channel), job_.heightOf(job_.mp4Channel), job_.fps, job_.audio ? kAudioRate : 0);
        }
        file_.reset(std::fopen(job_.path.c_str(), "w+b"));
        if (!file_) return fail("cannot open " + job_.path + " for writing");
        createdFile_ = true;
        buffer_.resize(1 << 22);
        // setvbuf has to come before any other operation on the stream.
        std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
        if (!job_.manifestPath.empty()) {
            manifest_.reset(std::fopen(job_.manifestPath.c_str(), "wb"));
            if (!manifest_) return fail("cannot write the manifest " + job_.manifestPath);
            createdManifest_ = true;
            // Driving records are described while they are written, so they come first in the
            // JSON; writeManifestTail closes this list and adds the rest.
            if (!manifest("{\"drv\":[")) return false;
        }

        if (job_.leadingBlock) {
            // A copy of the file name ahead of the container, as some card tools leave it.
            Block lead(kLeadingBlockSize);
            // The names fix where ".rcv" falls: 13 characters plus "_N" put it at byte 15, and 15
            // characters plus "_NOR" at byte 19.
            const std::string name = job_.leadingBlock == 15 ? nameStamp(false) + "_N.rcv" : nameStamp(true) + "_NOR.rcv";
            lead.text(0, 40, name);
            lead.u32(40, job_.startTime);
            lead.u16(44, 1);
            if (!put(lead.bytes().data(), lead.bytes().size())) return false;
        }
        // 58 with a leading block, otherwise 0. The offsets for later patches build on it.
        headerOffset_ = position_;

        Block main(mainSize());
        main.u32(0, signature());
        main.u16(4, job_.extended ? 2 : 1);
        if (job_.extended) {
            main.text(6, 64, job_.serial);
            main.text(70, 64, job_.firmware);
            const auto units = utf16Of(job_.driver);
            // The driver name takes at most 32 UTF-16 units, bytes 134 to 197; longer names are
            // cut.
            for (std::size_t i = 0; i < units.size() && i < 32; ++i) main.u16(134 + 2 * i, units[i]);
            main.u8(328, static_cast<std::uint64_t>(channelCountByte()));
            // The slot follows the channel number, not the position in the list: with --rear-only
            // slot 1 at 338 is filled and slot 0 is not.
            for (int c : videoChannels_) videoInfo(main, 329 + 9 * static_cast<std::size_t>(c), c);
            audioInfo(main, 473);
        } else {
            // The basic header has room for one video description, so it gets the first channel
            // written, even when there are two. Audio follows 9 bytes later at 337.
            if (!videoChannels_.empty()) videoInfo(main, 328, videoChannels_[0]);
            audioInfo(main, 337);
        }
        if (!put(main.bytes().data(), main.bytes().size())) return false;

        infoOffset_ = position_;
        Block info(infoSize());
        info.u32(0, job_.extended ? 0x52433231 : 0x52430002);
        info.u32(4, job_.startTime);
        // The end time is in whole seconds, rounded up, while the next field has the exact length:
        // 10.2 s gives start + 11 and 10200 ms. The record count at offset 18 waits for finish.
        info.u32(8, job_.startTime + static_cast<std::uint32_t>(std::ceil(job_.durationSec)));
        info.u32(12, static_cast<std::uint32_t>(std::llround(job_.durationSec * 1000)));
        info.u16(16, static_cast<std::uint64_t>(job_.script.tzOffset));
        if (!put(info.bytes().data(), info.bytes().size())) return false;
        // Only the basic variant has this zeroed area between the info header and the first
        // record.
        if (!job_.extended) {
            const std::vector<std::uint8_t> reserved(kReservedSize, 0);
            if (!put(reserved.data(), reserved.size())) return false;
        }
        return true;
    }

    std::uint32_t signature() const {
        // Replaces only the four signature bytes; sizes and offsets still follow job_.extended.
        if (job_.signature) return *job_.signature;
        return job_.extended ? kExtendedSignature : kBasicSignature;
    }
    int channelCountByte() const {
        if (job_.channelCountByte >= 0) return job_.channelCountByte;
        // Counts the cameras that have video, so --rear-only gives 1. Without any video it falls
        // back on the configured number of channels.
        return videoChannels_.empty() ? job_.channels : static_cast<int>(videoChannels_.size());
    }

    // Codec 1 (H.264); the bit rate is filled in once the channel is written.
    void videoInfo(Block& b, std::size_t off, int channel) const {
        b.u8(off, 1);
        b.u16(off + 1, static_cast<std::uint64_t>(job_.widthOf(channel)));
        b.u16(off + 3, static_cast<std::uint64_t>(job_.heightOf(channel)));
        b.u16(off + 7, static_cast<std::uint64_t>(job_.fps));
    }
    void audioInfo(Block& b, std::size_t off) const {
        // Without audio the slot keeps the content Block gave it.
        if (!job_.audio) return;
        b.u8(off, 1);  // 16-bit PCM
        b.u16(off + 1, kAudioRate);
        b.u16(off + 3, kAudioBlock);
        b.u16(off + 5, kAudioRate * 16 / 1000);  // kbit/s
        b.u8(off + 7, 1);                        // mono
        b.u8(off + 8, 16);                       // bits per sample
    }
    std::size_t videoInfoOffset(int channel) const {
        // Repeats the offsets used in start and must change together with them, or finish would
        // patch the bit rate into another field.
        return static_cast<std::size_t>(headerOffset_) + (job_.extended ? 329 + 9 * static_cast<std::size_t>(channel) : 328);
    }

    std::uint64_t audioStamp(std::int64_t j) const {
        // Multiplies before dividing: block 3 gives 3 * 1024 * 1000 / 16000 = 192 ms.
        return job_.firstStamp + static_cast<std::uint64_t>(j * kAudioBlock * 1000 / kAudioRate);
    }
    std::uint64_t drvStamp(std::int64_t k) const {
        // Stamps from a file are used as they are; firstStamp is added to generated ones only.
        if (job_.drvRecords) return (*job_.drvRecords)[static_cast<std::size_t>(k)].stamp;
        // Computed afresh from k, so the rounding doesn't add up: 3 Hz gives 0, 333, 666, 1000.
        return job_.firstStamp + static_cast<std::uint64_t>(k * 1000 / job_.drvHz);
    }

    // A quiet tone over the engine's hum, which follows the revs.
    std::vector<std::uint8_t> audioBlock(std::int64_t j) {
        std::vector<std::uint8_t> out(kAudioBlock * 2);
        const double t0 = static_cast<double>(j * kAudioBlock) / kAudioRate;
        // Two periods per revolution: 1800 rpm gives 60 Hz. The pitch is constant within a block.
        const double hum = drive_.at(t0, (2ull << 40) + static_cast<std::uint64_t>(j)).rpm / 60.0 * 2.0;
        for (int i = 0; i < kAudioBlock; ++i) {
            const std::int64_t n = j * kAudioBlock + i;
            const double t = static_cast<double>(n) / kAudioRate;
            // Adding up the phase, rather than computing it from the time, avoids a jump and an
            // audible click when the pitch changes between blocks. fmod keeps the number small and
            // so precise.
            enginePhase_ = std::fmod(enginePhase_ + 2 * kPi * hum / kAudioRate, 2 * kPi);
            const double v = 0.02 * (0.75 + 0.25 * std::sin(2 * kPi * t)) * std::sin(2 * kPi * 440.0 * t) +
                             0.03 * std::sin(enginePhase_) + 0.002 * signedUnit(hashOf(job_.seed, 0xA0D10ull, n));
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            // Samples are stored low byte first.
            out[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xFF);
        }
        return out;
    }

    // Merges the sources by looking at the next stamp of each and writing the earliest. It returns
    // true when they have run dry or when a damaged record has to end the file.
    bool records() {
        for (;;) {
            // The next record is the one with the smallest stamp; at equal
            // stamps front video, rear video, audio, then the driving record.
            int best = -1;
            std::uint64_t bestStamp = 0;
            auto consider = [&](int source, std::uint64_t stamp) {
                // The strict comparison lets the source asked first win a tie, so the order of the
                // consider calls below is part of the file format's behaviour.
                if (best < 0 || stamp < bestStamp) {
                    best = source;
                    bestStamp = stamp;
                }
            };
            for (std::size_t c = 0; c < channels_.size(); ++c) {
                const Encoded* e = channels_[c]->front(error_);
                // A null frame has two meanings: the channel has ended, or encoding failed. Only
                // error_ tells them apart, so it must be empty up to here.
                if (!e && !error_.empty()) return false;
                // Frame 7 at 15 fps is 7000 / 15, cut to 466 ms.
                if (e) consider(static_cast<int>(c), job_.firstStamp + static_cast<std::uint64_t>(e->pts * 1000 / job_.fps));
            }
            // The numbers 100 and 200 are source codes for audio and driving records; lower ones
            // index channels_.
            if (audioNext_ < audioBlocks_) consider(100, audioStamp(audioNext_));
            if (drvNext_ < drvTotal_) consider(200, drvStamp(drvNext_));
            if (best < 0) return true;

            bool stop = false;
            if (best < 100) {
                VideoChannel& ch = *channels_[static_cast<std::size_t>(best)];
                const Encoded* e = ch.front(error_);
                // Kinds are numbered per variant. Basic uses 0 for key frames, 1 for other frames,
                // 2 for audio and 3 for driving records; extended uses 0, 1 and 2 and marks key
                // frames in a separate byte.
                const std::uint8_t kind = job_.extended ? 0 : (e->key ? 0 : 1);
                if (!record(Payload::Video, kind, static_cast<std::uint8_t>(ch.channel()), e->key, bestStamp, e->data, stop))
                    return false;
                if (twin_ && ch.channel() == job_.mp4Channel &&
                    !twin_->video(e->data, static_cast<std::int64_t>(bestStamp - job_.firstStamp), e->key, error_))
                    return false;
                channelBytes_[ch.channel()] += e->data.size();
                ++videoFrames_[ch.channel()];
                // Comes last, because e points into the channel's queue and is dead after pop.
                ch.pop();
            } else if (best == 100) {
                const std::vector<std::uint8_t> block = audioBlock(audioNext_);
                if (!record(Payload::Audio, job_.extended ? 1 : 2, 0, false, bestStamp, block, stop)) return false;
                if (twin_ && !twin_->audio(block, error_)) return false;
                ++audioNext_;
            } else {
                if (!drvRecord(bestStamp, stop)) return false;
                ++drvNext_;
            }
            if (stop) return true;
        }
    }

    // Takes the payload from the given list or generates it, applies the requested sizes, and
    // writes both the record and its manifest entry.
    bool drvRecord(std::uint64_t stamp, bool& stop) {
        std::vector<std::uint8_t> payload;
        std::string fields = "null";
        if (job_.drvRecords) {
            payload = (*job_.drvRecords)[static_cast<std::size_t>(drvNext_)].bytes;
            // Only a payload of the regular size can be decoded; others appear with null fields in
            // the manifest.
            if (payload.size() == kDrvRecordSize) fields = drvFieldsJson(decodeDrv(payload.data()));
        } else {
            // The same rounding as in drvStamp, so the values belong to exactly the moment the
            // stamp names.
            const std::int64_t ms = drvNext_ * 1000 / job_.drvHz;
            const DrvFields f = scriptedDrv(drive_, job_.script, static_cast<double>(ms) / 1000.0,
                                            static_cast<std::int64_t>(job_.startTime) + ms / 1000);
            const auto bytes = encodeDrv(f);
            payload.assign(bytes.begin(), bytes.end());
            fields = drvFieldsJson(f);
        }
        // Runs after the fields were taken, so the manifest lists the full values even for a
        // shortened record. Several entries for one record apply in turn: 10 and then 100 leaves
        // ten real bytes followed by zeros.
        for (const auto& [n, size] : job_.drvSizeAt) {
            // A record of the wrong length: cut short, or padded after the real record.
            if (n == drvNext_) payload.resize(static_cast<std::size_t>(size), 0);
        }
        // Read before record adds its entry, so this is the index the new record will get.
        const std::int64_t index = static_cast<std::int64_t>(records_.size());
        if (!record(Payload::Drv, job_.extended ? 2 : 3, 0, false, stamp, payload, stop)) return false;
        return manifest(std::string(drvNext_ ? ",\n" : "\n") + "{\"record\":" + std::to_string(index) +
                        ",\"stamp\":" + std::to_string(stamp) + ",\"payload_size\":" + std::to_string(payload.size()) +
                        ",\"fields\":" + fields + "}");
    }

    // Writes one header and its payload, with the damage asked for by index, which counts records
    // of every kind. stop is set when the file has to end after this header.
    bool record(Payload type, std::uint8_t kind, std::uint8_t channel, bool key, std::uint64_t stamp,
                const std::vector<std::uint8_t>& payload, bool& stop) {
        const std::int64_t index = static_cast<std::int64_t>(records_.size());
        RecordInfo r;
        r.offset = position_;
        r.stamp = stamp;
        r.kind = kind;
        r.channel = channel;
        r.type = type;
        r.key = key;
        r.sizeField = static_cast<std::uint32_t>(payload.size());
        r.payloadBytes = r.sizeField;
        std::uint32_t descriptor = job_.extended ? kExtendedDescriptor : kBasicDescriptor;
        if (index == job_.badDescriptor) {
            // The other variant's descriptor: plausible bytes, wrong for this file.
            descriptor = job_.extended ? kBasicDescriptor : kExtendedDescriptor;
            r.goodDescriptor = false;
        }
        // The size claims 0xFFFFFFFF while no payload follows, so nothing could sensibly come
        // after it.
        if (index == job_.hugePayload) {
            r.sizeField = 0xFFFFFFFFu;
            r.payloadBytes = 0;
            stop = true;
        }

        Block h(recordHeaderSize());
        h.u32(0, descriptor);
        h.u32(4, static_cast<std::uint64_t>(index));
        h.u8(8, kind);
        // The extended header has an additional key byte at 10, so size, channel and stamp sit two
        // bytes further on than in the basic one.
        if (job_.extended) {
            h.u8(10, key ? 1 : 0);
            h.u32(11, r.sizeField);
            h.u8(15, channel);
            h.u64(16, stamp);
        } else {
            h.u32(9, r.sizeField);
            h.u8(13, channel);
            h.u64(14, stamp);
        }
        records_.push_back(r);
        if (!put(h.bytes().data(), h.bytes().size())) return false;
        return stop || put(payload.data(), payload.size());
    }

    // Checks the damage options, patches the open fields, closes the file and only then cuts it,
    // so the patches never meet a shortened file.
    bool finish() {
        const auto count = static_cast<std::int64_t>(records_.size());
        // An index can be checked only now that the number of records is known. A failure makes
        // run delete the output, so a file without the requested damage doesn't remain.
        const auto exists = [&](std::int64_t k, const char* option) {
            if (k < 0 || k < count) return true;
            return fail(std::string(option) + " " + std::to_string(k) + ": the file has only " + std::to_string(count) +
                        " records (0-based)");
        };
        if (!exists(job_.badDescriptor, "--bad-descriptor") || !exists(job_.hugePayload, "--huge-payload") ||
            !exists(job_.pastEndPayload, "--past-end-payload")) {
            return false;
        }
        for (const auto& d : job_.drvSizeAt) {
            if (d.first >= drvNext_) {
                return fail("--drv-size-at " + std::to_string(d.first) + ": the file has only " +
                            std::to_string(drvNext_) + " driving records (0-based)");
            }
        }

        const std::int64_t end = position_;
        // The override changes only the field; the manifest also gives the true number as
        // records_written.
        const std::uint32_t countField = job_.recordCount ? *job_.recordCount : static_cast<std::uint32_t>(count);
        if (!patch(infoOffset_ + 18, countField, 4)) return false;
        for (int c : videoChannels_) {
            // Average rate in units of 1024 bits: 100000 bytes in 10 s are 78.125, stored as 78.
            // The field has 16 bits, hence the cap of 65535.
            const double kbits = job_.durationSec > 0 ? channelBytes_[c] * 8.0 / job_.durationSec / 1024.0 : 0.0;
            if (!patch(static_cast<std::int64_t>(videoInfoOffset(c)) + 5, std::min<std::uint64_t>(65535, std::llround(kbits)), 2))
                return false;
        }
        if (job_.pastEndPayload >= 0) {
            // Far enough past the end that no reading of the rest can reach it.
            RecordInfo& r = records_[static_cast<std::size_t>(job_.pastEndPayload)];
            const std::int64_t payloadStart = r.offset + static_cast<std::int64_t>(recordHeaderSize());
            // With the payload at 1000 and the end at 5000 the size becomes 4000 + 65536 = 69536.
            // The cap keeps it within 32 bits. The payload itself stays as written.
            r.sizeField = static_cast<std::uint32_t>(std::min<std::int64_t>(0xFFFFFFF0, end - payloadStart + 65536));
            if (!patch(r.offset + (job_.extended ? 11 : 9), r.sizeField, 4)) return false;
        }
        // Released and closed by hand, since the deleter would hide a failed close. If the flush
        // fails, file_ still owns the file and run closes it.
        if (std::fflush(file_.get()) != 0 || std::fclose(file_.release()) != 0) return fail("cannot write " + job_.path);
        if (twin_ && !twin_->finish(error_)) return false;

        std::int64_t size = end;
        if (job_.truncate) {
            // A positive length never extends the file. A negative one counts from the end: -100
            // of 5000 bytes leaves 4900, and -9000 leaves an empty file.
            size = *job_.truncate >= 0 ? std::min(end, *job_.truncate) : std::max<std::int64_t>(0, end + *job_.truncate);
            std::error_code ec;
            std::filesystem::resize_file(job_.path, static_cast<std::uintmax_t>(size), ec);
            if (ec) return fail("cannot cut " + job_.path + ": " + ec.message());
        }
        return writeManifestTail(countField, size);
    }

    bool writeManifestTail(std::uint32_t countField, std::int64_t fileSize) {
        if (!manifest_) return true;
        std::string text = "\n],\n\"records\":[";
        const char* types[] = {"video", "audio", "drv"};
        const std::size_t header = recordHeaderSize();
        for (std::size_t i = 0; i < records_.size(); ++i) {
            const RecordInfo& r = records_[i];
            const std::int64_t payloadOffset = r.offset + static_cast<std::int64_t>(header);
            // Tests the size claimed in the header against the length after cutting, so records
            // with an oversized size field count as incomplete, like those lost to --truncate.
            const bool complete = payloadOffset + static_cast<std::int64_t>(r.sizeField) <= fileSize;
            text += i ? ",\n" : "\n";
            text += "{\"index\":" + std::to_string(i) + ",\"offset\":" + std::to_string(r.offset) +
                    ",\"kind\":" + std::to_string(r.kind) + ",\"type\":\"" + types[static_cast<int>(r.type)] +
                    "\",\"channel\":" + std::to_string(r.channel) + ",\"key\":" + (r.key ? "true" : "false") +
                    ",\"stamp\":" + std::to_string(r.stamp) + ",\"size\":" + std::to_string(r.sizeField) +
                    ",\"payload_offset\":" + std::to_string(payloadOffset) +
                    ",\"payload_bytes\":" + std::to_string(r.payloadBytes) +
                    ",\"descriptor_ok\":" + (r.goodDescriptor ? "true" : "false") +
                    ",\"complete\":" + (complete ? "true" : "false") + "}";
            // Written out in pieces of about 1 MiB so that a long recording doesn't build one huge
            // string. The separators depend on i, not on text, and survive the clearing.
            if (text.size() > (1 << 20)) {
                if (!manifest(text)) return false;
                text.clear();
            }
        }
        std::string channels;
        for (int c : videoChannels_) channels += (channels.empty() ? "" : ",") + std::to_string(c);
        // Two entries whatever the options; a channel without video shows 0.
        text += "\n],\n\"video_frames\":[" + std::to_string(videoFrames_[0]) + "," + std::to_string(videoFrames_[1]) + "]";
        text += ",\n\"variant\":\"" + std::string(job_.extended ? "extended" : "basic") + "\"";
        text += ",\"leading_block\":" + (job_.leadingBlock ? std::to_string(job_.leadingBlock) : std::string("null"));
        text += ",\"header_offset\":" + std::to_string(headerOffset_);
        text += ",\"info_offset\":" + std::to_string(infoOffset_);
        text += ",\"signature\":" + std::to_string(signature());
        text += ",\"start_time\":" + std::to_string(job_.startTime);
        text += ",\"tz_offset\":" + std::to_string(job_.script.tzOffset);
        text += ",\"first_stamp\":" + std::to_string(job_.firstStamp);
        text += ",\"stamp_unit\":\"ms\"";
        text += ",\"channel_count_byte\":" + (job_.extended ? std::to_string(channelCountByte()) : std::string("null"));
        text += ",\"video_channels\":[" + channels + "]";
        text += ",\"width\":" + std::to_string(job_.width) + ",\"height\":" + std::to_string(job_.height) +
                ",\"fps\":" + std::to_string(job_.fps);
        text += ",\"audio\":{\"rate\":" + std::to_string(kAudioRate) + ",\"block_samples\":" + std::to_string(kAudioBlock) +
                ",\"blocks\":" + std::to_string(audioNext_) + "}";
        text += ",\"drv_hz\":" + std::to_string(job_.drvHz);
        text += ",\"record_count\":" + std::to_string(countField);
        text += ",\"records_written\":" + std::to_string(records_.size());
        text += ",\"file_size\":" + std::to_string(fileSize) + "}\n";
        if (!manifest(text)) return false;
        // Closed by hand for the same reason as the container: a full disk may show up only when
        // the last buffer is flushed.
        if (std::fclose(manifest_.release()) != 0) return fail("cannot write the manifest " + job_.manifestPath);
        return true;
    }

    const RcvJob& job_;
    // Declared before channels_, whose elements refer to it, so that it is destroyed after them.
    Drive drive_;
    std::string error_;
    std::vector<char> buffer_;  // the file's stdio buffer: outlives the file
    FilePtr file_, manifest_;
    std::int64_t position_ = 0, headerOffset_ = 0, infoOffset_ = 0;
    std::vector<int> videoChannels_;
    std::vector<std::unique_ptr<VideoChannel>> channels_;
    std::unique_ptr<Mp4Twin> twin_;
    std::int64_t audioBlocks_ = 0, audioNext_ = 0, drvTotal_ = 0, drvNext_ = 0;
    double enginePhase_ = 0;
    bool createdFile_ = false, createdManifest_ = false;
    // One entry per record, kept until the end; the payloads themselves are not kept.
    std::vector<RecordInfo> records_;
    // Indexed by channel number, not by position in channels_.
    std::uint64_t channelBytes_[kMaxChannels] = {};
    std::int64_t videoFrames_[kMaxChannels] = {};
};

}  // namespace

// The job is only referenced, so it must stay unchanged during the call. A false result comes with
// a message in error.
bool writeRcv(const RcvJob& job, std::string& error) {
    Writer w(job);
    return w.run(error);
}

}  // namespace zavix::samplegen
