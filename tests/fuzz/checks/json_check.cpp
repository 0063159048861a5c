/*
 * Turns text into JSON at the depth a check needs, with nlohmann's parser for documents and json-c
 * for replies. topLevelMembers runs a SAX handler that tracks nesting in a depth counter, so large
 * nested content is parsed but never stored. Failures come back as an empty optional instead of an
 * exception.
 */
#include "tests/fuzz/checks/json_check.h"

#include <cstddef>
#include <memory>
#include <vector>

#include <json-c/json.h>

namespace zavix::fuzz {

namespace {

using json = nlohmann::json;

// Records the members of the outermost object and only counts the depth below them.
class TopLevelSax final : public json::json_sax_t {
 public:
  json members = json::object();
  bool object = false;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
  bool string(string_t& v) override { return scalar(v); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // At depth 0 or below the first level the value is dropped. For [1] it lands under an empty key,
  // which does no harm because object stays false and the caller discards members.
  bool scalar(json v) {
    if (depth_ == 1) members[key_] = std::move(v);
    return true;
  }
  bool open(json empty) {
    // Both tests need the depth before the increment. For {"a":{"b":1}} the outer brace sets
    // object at depth 0, the inner one stores an empty object under "a" at depth 1, and "b"
    // arrives at depth 2 and is ignored.
    if (depth_ == 0) object = empty.is_object();
    if (depth_ == 1) members[key_] = std::move(empty);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string key_;
};

}  // namespace

bool isJson(std::string_view text) { return json::accept(text.begin(), text.end()); }

std::optional<nlohmann::json> parseJson(std::string_view text) {
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> topLevelMembers(std::string_view text) {
  TopLevelSax sax;
  // sax_parse also fails on text after the first value, so the members are handed out only after
  // the whole text has parsed.
  if (!json::sax_parse(text.begin(), text.end(), &sax) || !sax.object) return std::nullopt;
  return std::move(sax.members);
}

std::optional<std::map<std::string, std::string>> replyMembers(const std::string& reply) {
  std::unique_ptr<json_tokener, decltype(&json_tokener_free)> tok(json_tokener_new(), &json_tokener_free);
  if (!tok) return std::nullopt;
  json_tokener_set_flags(tok.get(), JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
  std::unique_ptr<json_object, decltype(&json_object_put)> root(
      json_tokener_parse_ex(tok.get(), reply.data(), static_cast<int>(reply.size())), &json_object_put);
  // The parse end must equal the size, so bytes left over after the object fail the reply.
  if (json_tokener_get_error(tok.get()) != json_tokener_success || json_tokener_get_parse_end(tok.get()) != reply.size() ||
      !json_object_is_type(root.get(), json_type_object)) {
    return std::nullopt;
  }
  std::map<std::string, std::string> members;
  json_object_object_foreach(root.get(), key, value) {
    if (!json_object_is_type(value, json_type_string)) continue;
    // The explicit length keeps zero bytes inside a string, where a plain C string copy would
    // stop.
    members[key] = std::string(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
  }
  return members;
}

}  // namespace zavix::fuzz
