#pragma once
// A fixed-size header under construction: fields put at their byte offsets,
// little-endian, texts NUL padded and cut to their field.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zavix::samplegen {

// The longest prefix of s within width bytes that does not end inside a UTF-8 character.
inline std::string cutUtf8(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s;
    std::size_t n = width;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

class Block {
public:
    explicit Block(std::size_t size) : bytes_(size, 0) {}
    void u8(std::size_t off, std::uint64_t v) { put(off, 1, v); }
    void u16(std::size_t off, std::uint64_t v) { put(off, 2, v); }
    void u32(std::size_t off, std::uint64_t v) { put(off, 4, v); }
    void u64(std::size_t off, std::uint64_t v) { put(off, 8, v); }
    void text(std::size_t off, std::size_t width, const std::string& s) {
        const std::string t = cutUtf8(s, width);
        std::memcpy(bytes_.data() + off, t.data(), t.size());
    }
    void zero(std::size_t off, std::size_t n) {
        std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(off), bytes_.begin() + static_cast<std::ptrdiff_t>(off + n), 0);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    void put(std::size_t off, int width, std::uint64_t v) {
        for (int i = 0; i < width; ++i) bytes_[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zavix::samplegen
