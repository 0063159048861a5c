#include "runner/channel/channel_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace zavix {

const ChannelValue* findKey(const ChannelValue& map, const std::string& key) {
  const auto* m = map.get<ChannelMap>();
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

std::optional<int64_t> findInteger(const ChannelValue& map, const std::string& key) {
  const ChannelValue* v = findKey(map, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->get<int32_t>()) return *i;
  if (const auto* w = v->get<int64_t>()) return *w;
  return std::nullopt;
}

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the bytes there
// are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated).
size_t utf8SequenceLength(const std::string& s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Where the JSON text goes: a string, or a stream written as the text is made.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(std::string_view text) { out_.append(text); }
  void put(char c) { out_ += c; }

 private:
  std::string& out_;
};

class StreamSink {
 public:
  explicit StreamSink(std::FILE* out) : out_(out) {}
  void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  void put(char c) { std::fputc(c, out_); }

 private:
  std::FILE* out_;
};

template <class Sink> void appendString(Sink& out, const std::string& s) {
  out.put('"');
  // Bytes that need no escape go out as one run.
  size_t run = 0;
  auto flushRun = [&](size_t end) {
    if (end > run) out.put(std::string_view(s).substr(run, end - run));
  };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Paths and labels may carry bytes that are not UTF-8; a JSON reader would reject
      // them, so each bad byte becomes U+FFFD.
      const size_t len = utf8SequenceLength(s, i);
      if (len == 0) {
        flushRun(i);
        out.put("\xEF\xBF\xBD");
        run = ++i;
      } else {
        i += len;
      }
      continue;
    }
    const char* escape = nullptr;
    char buf[8];
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          escape = buf;
        }
    }
    if (escape != nullptr) {
      flushRun(i);
      out.put(std::string_view(escape));
      run = i + 1;
    }
    ++i;
  }
  flushRun(s.size());
  out.put('"');
}

template <class Sink> void appendDouble(Sink& out, double d) {
  if (!std::isfinite(d)) {  // JSON has no spelling for these
    out.put("null");
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);  // shortest form that reads back exactly
  if (ec != std::errc{}) {
    out.put("null");
    return;
  }
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  out.put(text);
  // Keep a real looking like a real, so readers that tell integers from reals see a real.
  if (text.find_first_of(".eE") == std::string_view::npos) out.put(".0");
}

template <class Sink> void appendValue(Sink& out, const ChannelValue& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.put("null");
        } else if constexpr (std::is_same_v<T, bool>) {
          out.put(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          out.put(std::to_string(v));
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendString(out, v);
        } else if constexpr (std::is_same_v<T, ChannelList>) {
          out.put('[');
          bool first = true;
          for (const auto& item : v) {
            if (!first) out.put(',');
            first = false;
            appendValue(out, item);
          }
          out.put(']');
        } else if constexpr (std::is_same_v<T, ChannelMap>) {
          out.put('{');
          bool first = true;
          for (const auto& [key, item] : v) {
            if (!first) out.put(',');
            first = false;
            appendString(out, key);
            out.put(':');
            appendValue(out, item);
          }
          out.put('}');
        }
      },
      static_cast<const ChannelValue::variant&>(value));
}

}  // namespace

std::string toJson(const ChannelValue& value) {
  std::string out;
  StringSink sink(out);
  appendValue(sink, value);
  return out;
}

bool writeJson(std::FILE* out, const ChannelValue& value) {
  StreamSink sink(out);
  appendValue(sink, value);
  return !std::ferror(out);
}

}  // namespace zavix
