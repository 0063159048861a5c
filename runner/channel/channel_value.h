#pragma once
// Values that cross the method channel. Copied across: nothing is shared after a reply.

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zavix {

struct ChannelValue;
using ChannelList = std::vector<ChannelValue>;
using ChannelMap = std::map<std::string, ChannelValue>;

struct ChannelValue
    : std::variant<std::monostate, int32_t, int64_t, double, bool, std::string, ChannelList, ChannelMap> {
  using variant::variant;
  ChannelValue(const char* s) : variant(std::string(s)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  template <class T> bool is() const { return std::holds_alternative<T>(*this); }
  template <class T> const T* get() const { return std::get_if<T>(this); }
};

// Looks a key up in a map value; null when the value is no map or lacks the key.
const ChannelValue* findKey(const ChannelValue& map, const std::string& key);
// The key's integer, of either width; nothing when it is missing or no integer.
std::optional<int64_t> findInteger(const ChannelValue& map, const std::string& key);

// JSON text of a value: strings stay JSON strings, maps become objects, null becomes null.
std::string toJson(const ChannelValue& value);
// The same text written to a stream as it is made, for values too large to hold twice (a
// document reply runs to tens of megabytes). False when the stream reports an error.
bool writeJson(std::FILE* out, const ChannelValue& value);

}  // namespace zavix
