// The command line reads a reply's "res" in place instead of parsing the whole document.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runner/cli/reply_scan.h"

using zavix::cli::topLevelString;

TEST(ReplyScan, FindsOnlyTheTopLevelString) {
  const std::string big = "{ \"DRV\": \"{\\n  \\\"res\\\": \\\"failed\\\",\\\"x\\\": [1, {\\\"y\\\": null}]\\n}\"";
  struct Case {
    std::string json;
    std::optional<std::string> res;
  };
  const Case cases[] = {
      {"{ \"res\": \"failed\" }", "failed"},
      {big + ", \"res\": \"ok\" }", "ok"},
      {big + " }", std::nullopt},  // a "res" inside the document's text is no member
      {"{\"Header\": {\"res\": \"failed\", \"n\": [1, -2.5e3, true, false, null]}, \"res\": \"ok\"}", "ok"},
      {"{\"r\\u0065s\": \"fa\\u0069led\"}", "failed"},
      {"{\"res\": \"\\ud83d\\ude00 \\/ \\\"\"}", "\xF0\x9F\x98\x80 / \""},
      {"{\"res\": 1}", std::nullopt},
      {"{\"res\": \"ok\", \"res\": \"failed\"}", "failed"},
      {"{}", std::nullopt},
      // Not JSON objects, or not JSON at all.
      {"[\"res\", \"failed\"]", std::nullopt},
      {"{\"res\": \"failed\"} trailing", std::nullopt},
      {"{\"res\": \"failed\"", std::nullopt},
      {"{\"res\": \"failed\", }", std::nullopt},
      {"{\"a\": 01, \"res\": \"failed\"}", std::nullopt},
      {"{\"a\": \"\\x\", \"res\": \"failed\"}", std::nullopt},
      {"{\"a\": \"\t\", \"res\": \"failed\"}", std::nullopt},
      {"{\"a\": \"\\ud800\", \"res\": \"failed\"}", std::nullopt},
      {"{\"a\": tru, \"res\": \"failed\"}", std::nullopt},
      {"{\"a\": " + std::string(100, '[') + std::string(100, ']') + ", \"res\": \"x\"}", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(topLevelString(c.json, "res"), c.res);
  }
  const std::string deep = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"res\": \"x\"}";
  EXPECT_EQ(topLevelString(deep, "res"), std::nullopt);  // refused, not a stack overflow
}
