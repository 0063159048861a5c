/*
 * Reads typed members from JSON objects without throwing, and converts between numbers and their
 * texts. Each typed read goes through find, returns the default for an absent member, and sets a
 * shared flag when the type is wrong. The flag is never cleared, so a caller can read a whole
 * record and test it once at the end.
 */
#include "app/model/json_fields.h"

#include <charconv>
#include <cmath>

namespace zavix::app {

JsonFields::JsonFields(const nlohmann::json& object) : object_(&object) {
  if (!object.is_object()) fail();
}

// A member holding JSON null is still found, so the typed reads treat it as a wrong type, not as
// absent.
const nlohmann::json* JsonFields::find(const char* key) const {
  if (object_ == nullptr || !object_->is_object()) return nullptr;
  const auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

int64_t JsonFields::integer(const char* key, int64_t absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  if (v->is_number_integer()) {
    // Unsigned values beyond the signed range are not integers of ours.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      fail();
      return absent;
    }
    return v->get<int64_t>();
  }
  fail();
  return absent;
}

double JsonFields::real(const char* key, double absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  // 12.0 passes but 12 fails, because the JSON parser stores the two as different number types.
  if (v->is_number_float()) return v->get<double>();
  fail();
  return absent;
}

double JsonFields::number(const char* key, double absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  if (v->is_number()) return v->get<double>();
  fail();
  return absent;
}

int64_t JsonFields::truncated(const char* key, int64_t absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  // Signed values are returned directly and keep full precision. The parser stores non-negative
  // integers as unsigned, so those pass through double, which is exact up to 2^53. A fraction such
  // as -2.7 becomes -2.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number()) {
    if (const auto t = truncateToInteger(v->get<double>())) return *t;
  }
  fail();
  return absent;
}

std::string JsonFields::text(const char* key, const std::string& absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  if (v->is_string()) return v->get<std::string>();
  fail();
  return absent;
}

bool JsonFields::boolean(const char* key, bool absent) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return absent;
  if (v->is_boolean()) return v->get<bool>();
  fail();
  return absent;
}

// The returned reader points at this reader's flag, so a failure inside the child shows in the
// parent's ok(). The child must therefore not outlive the parent.
JsonFields JsonFields::child(const char* key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return JsonFields(nullptr, failed_);
  if (!v->is_object()) fail();
  return JsonFields(v, failed_);
}

std::optional<double> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a prefix, so the end test is what rejects "12.5km". It also accepts "inf" and
  // "nan", which the finite test removes.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for 64 bits is reported through ec and gives nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int64_t> truncateToInteger(double value) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return std::nullopt;
  // The range test must come first, since casting a double that does not fit is undefined
  // behaviour.
  return static_cast<int64_t>(value);
}

std::string jsonText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string realText(double value) {
  // Reals always show as reals ("0.0", not "0"), the shortest text that reads back.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ec == std::errc() ? end : buf);
  // 5 prints as "5" and becomes "5.0", while "1e+22" already reads as a real and is left alone.
  if (std::isfinite(value) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The brace stays open here; str() closes it on a copy, so fields can still be added afterwards.
DebugText::DebugText(std::string_view name) : text_(std::string(name) + "{") {}

DebugText& DebugText::field(std::string_view name, const std::string& value) {
  if (!first_) text_ += ", ";
  first_ = false;
  text_ += name;
  text_ += ": ";
  text_ += value;
  return *this;
}

DebugText& DebugText::field(std::string_view name, int64_t value) { return field(name, std::to_string(value)); }
DebugText& DebugText::field(std::string_view name, double value) { return field(name, realText(value)); }
DebugText& DebugText::field(std::string_view name, bool value) {
  return field(name, std::string(value ? "true" : "false"));
}

}  // namespace zavix::app
