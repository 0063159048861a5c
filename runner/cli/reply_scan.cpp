/*
 * Walks a JSON text once, left to right, and picks one string member out of its outermost object
 * without building a tree. topLevelString hands the text to a Scanner, whose member() loops over
 * the outer members, decodes the wanted string and sends other values to value(), which picks a
 * checker by the first character. They all advance the shared position i_ and return false at the
 * first grammar error, which ends the scan with nullopt. Nothing rewinds i_, so a Scanner serves
 * one call.
 */
#include "runner/cli/reply_scan.h"

#include <cstdint>

namespace zavix::cli {

namespace {

// Deeper than any reply nests; bounds the recursion on a hostile text.
constexpr int kMaxDepth = 512;

// The lead byte's high bits give the length and each later byte carries six bits: U+20AC becomes
// E2 82 AC. Surrogates are not checked here; string() has to keep them out.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Checks the JSON grammar while it walks; values are skipped unless asked for.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // The match is returned only after the rest of the text has passed, so a good value followed by
  // broken JSON still gives nullopt.
  std::optional<std::string> member(std::string_view key) {
    std::optional<std::string> found;
    space();
    if (!take('{')) return std::nullopt;
    space();
    if (!take('}')) {
      do {
        space();
        std::string name;
        if (!string(&name)) return std::nullopt;
        space();
        if (!take(':')) return std::nullopt;
        space();
        if (name == key && peek() == '"') {
          std::string text;
          if (!string(&text)) return std::nullopt;
          found = std::move(text);
        } else {
          if (!value(1)) return std::nullopt;
          // A later duplicate of another type clears the earlier find: {"res":"a","res":1} gives
          // nullopt.
          if (name == key) found.reset();
        }
        space();
      } while (take(','));
      if (!take('}')) return std::nullopt;
    }
    space();
    // Text after the closing brace makes the whole input invalid.
    if (i_ != s_.size()) return std::nullopt;
    return found;
  }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c || i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  size_t digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ - start;
  }

  // Containers pass depth + 1 down, so a value at depth 513 is refused, and with it the whole
  // text.
  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '"': return string(nullptr);
      case '{': return container('}', depth, true);
      case '[': return container(']', depth, false);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  // Expects i_ on the opening bracket. A comma must be followed by another element, so "[1,]"
  // fails when value() meets the bracket.
  bool container(char close, int depth, bool object) {
    ++i_;
    space();
    if (take(close)) return true;
    do {
      space();
      if (object) {
        if (!string(nullptr)) return false;
        space();
        if (!take(':')) return false;
        space();
      }
      if (!value(depth + 1)) return false;
      space();
    } while (take(','));
    return take(close);
  }

  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool number() {
    take('-');
    // A leading zero stands alone: "01" stops after the 0, and the caller then rejects the 1 as
    // neither comma nor closing bracket.
    if (!take('0') && digits() == 0) return false;
    if (take('.') && digits() == 0) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (!take('+')) take('-');
      if (digits() == 0) return false;
    }
    return true;
  }

  bool hex4(uint32_t& v) {
    if (s_.size() - i_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  // A string literal, decoded into out when out is given.
  bool string(std::string* out) {
    if (!take('"')) return false;
    auto add = [out](char c) {
      if (out != nullptr) *out += c;
    };
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // The cast keeps UTF-8 bytes from 0x80 up from counting as negative where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        add(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      switch (s_[i_++]) {
        case '"': add('"'); break;
        case '\\': add('\\'); break;
        case '/': add('/'); break;
        case 'b': add('\b'); break;
        case 'f': add('\f'); break;
        case 'n': add('\n'); break;
        case 'r': add('\r'); break;
        case 't': add('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          if (out != nullptr) appendUtf8(*out, cp);
          break;
        }
        default: return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<std::string> topLevelString(std::string_view json, std::string_view key) {
  return Scanner(json).member(key);
}

}  // namespace zavix::cli
