#pragma once
// Reads one member of a JSON text in place. Document replies run to tens of megabytes;
// parsing one into a tree just to read its "res" would hold it twice more.

#include <optional>
#include <string>
#include <string_view>

namespace zavix::cli {

// The value of key in the top-level object of json when that value is a string (the last
// one when the key repeats); nullopt when json is no valid JSON object, lacks the key or
// holds something else there. Nothing but the keys and that value is copied.
std::optional<std::string> topLevelString(std::string_view json, std::string_view key);

}  // namespace zavix::cli
