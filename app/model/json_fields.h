#pragma once
// Reads the members of one JSON object of the telemetry by their type rules. The first rule a
// value breaks marks the reader failed; later reads return their defaults, so callers build the
// whole record and check ok() once. Nothing here throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zavix::app {

class JsonFields {
 public:
  // A value that is not an object fails at once.
  explicit JsonFields(const nlohmann::json& object);
  JsonFields(const JsonFields&) = delete;
  JsonFields& operator=(const JsonFields&) = delete;

  bool ok() const { return !*failed_; }
  void fail() { *failed_ = true; }

  // The member, or null when it is absent (or this reader holds no object).
  const nlohmann::json* find(const char* key) const;
  bool has(const char* key) const { return find(key) != nullptr; }

  int64_t integer(const char* key, int64_t absent);             // a JSON integer
  double real(const char* key, double absent);                  // a JSON real, never an integer
  double number(const char* key, double absent);                // any JSON number
  int64_t truncated(const char* key, int64_t absent);           // any JSON number, truncated toward zero
  std::string text(const char* key, const std::string& absent);  // a JSON string
  bool boolean(const char* key, bool absent);                   // a JSON boolean

  // The object under key, read with the same failure flag. Absent or null: a reader over nothing,
  // whose reads all give their defaults. Any other non-object fails.
  JsonFields child(const char* key);

 private:
  JsonFields(const nlohmann::json* object, bool* failed) : object_(object), failed_(failed) {}

  const nlohmann::json* object_ = nullptr;
  bool ownFailed_ = false;
  bool* failed_ = &ownFailed_;
};

// Whole-text parsers for numbers written as texts; nothing is returned unless the whole text is
// the number.
std::optional<double> parseDecimal(std::string_view text);
std::optional<int64_t> parseInteger(std::string_view text);

// A number truncated toward zero, or nothing when it does not fit a 64-bit integer.
std::optional<int64_t> truncateToInteger(double value);

// The text a JSON value stands for: a string as it is, anything else as its JSON text.
std::string jsonText(const nlohmann::json& value);

// Diagnostic forms: "Name{a: 1, b: x}".
class DebugText {
 public:
  explicit DebugText(std::string_view name);
  DebugText& field(std::string_view name, const std::string& value);
  DebugText& field(std::string_view name, const char* value) { return field(name, std::string(value)); }
  DebugText& field(std::string_view name, int64_t value);
  DebugText& field(std::string_view name, int value) { return field(name, static_cast<int64_t>(value)); }
  DebugText& field(std::string_view name, double value);
  DebugText& field(std::string_view name, bool value);
  std::string str() const { return text_ + "}"; }

 private:
  std::string text_;
  bool first_ = true;
};

std::string realText(double value);

}  // namespace zavix::app
