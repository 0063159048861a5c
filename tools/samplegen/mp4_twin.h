#pragma once
// An MP4 beside an RCV recording that holds the very H.264 frames of one of its cameras
// (copied, not re-encoded) and its audio as AAC, so a conversion of the RCV can be compared
// with a plain stream copy of the same bitstream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zavix::samplegen {

class Mp4Twin {
public:
    Mp4Twin(std::string path, int width, int height, int fps, int audioRate);
    ~Mp4Twin();
    Mp4Twin(const Mp4Twin&) = delete;
    Mp4Twin& operator=(const Mp4Twin&) = delete;

    // One Annex-B frame at ms (from the recording's first stamp); the file is set up at the
    // first key frame, from its SPS and PPS.
    bool video(const std::vector<std::uint8_t>& frame, std::int64_t ms, bool key, std::string& error);
    // One block of signed 16-bit little-endian mono samples.
    bool audio(const std::vector<std::uint8_t>& pcm, std::string& error);
    // Drains the encoder and writes the index; false with a message when no picture was given.
    bool finish(std::string& error);
    // True once the file has been created (for clean-up after a failure).
    bool created() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace zavix::samplegen
