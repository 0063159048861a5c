#pragma once
// JSON as the viewer reads it (nlohmann's parser, strict RFC 8259), for the checks of the fuzz
// targets and their regression rows. In a fuzz build this file is compiled without coverage
// instrumentation: the checks are not what is being explored.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zavix::fuzz {

// Whether the text is exactly one JSON value.
bool isJson(std::string_view text);

// The value, or nothing when the text is not JSON.
std::optional<nlohmann::json> parseJson(std::string_view text);

// The members of a JSON object, without building what lies below them: objects and arrays are
// given as empty ones of their kind. Nothing when the text is not one JSON object.
std::optional<nlohmann::json> topLevelMembers(std::string_view text);

// The text members of a reply the native side wrote with json-c (members of other kinds left
// out); nothing when the reply is not one JSON object. Read with
// json-c's strict tokener, UTF-8 checked: much faster than the parser above on the long document
// text a reply carries, and the writer's own output can differ from strict JSON only in numbers
// (NaN), which these envelopes do not hold. The documents themselves go to topLevelMembers.
std::optional<std::map<std::string, std::string>> replyMembers(const std::string& reply);

}  // namespace zavix::fuzz
