// The driving-record replies are written piece by piece with their document escaped on the
// way; they must read byte for byte as json-c prints the same object.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include "media/drv_file.h"
#include "media/drv_record.h"
#include "media/ffmpeg_util.h"
#include "media/rcv.h"
#include "tests/media/diagnostic_capture.h"
#include "tests/support/test_support.h"

namespace media = zavix::media;

namespace {

std::string jsonCPrinted(json_object* object) {
  size_t length = 0;
  const char* text = json_object_to_json_string_length(object, JSON_C_TO_STRING_SPACED, &length);
  return text ? std::string(text, length) : std::string();
}

// What json-c writes between the quotes of a string.
std::string jsonCEscaped(const std::string& text) {
  media::JsonPtr string(json_object_new_string_len(text.data(), static_cast<int>(text.size())));
  const std::string printed = jsonCPrinted(string.get());
  return printed.substr(1, printed.size() - 2);
}

}  // namespace

TEST(DrvReplyText, EscapesAsJsonCDoes) {
  std::vector<std::string> cases = {"", "plain text", "a/b\"c\\d", "{\n  \"frames\": [\n    { } ]\n}",
                                    "\x7F\xC3\xA9\xFF\xEF\xBF\xBD", std::string("nul\0inside", 10), "//\"\"\\\\"};
  for (int c = 0; c < 256; ++c) cases.push_back(std::string(1, static_cast<char>(c)) + "x");
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::string out = "kept";
    media::appendJsonEscaped(out, text);
    EXPECT_EQ(out, "kept" + jsonCEscaped(text));
    EXPECT_EQ(media::jsonEscapedLength(text), out.size() - 4);
  }
}

// Each reply parsed by json-c and printed again: the same bytes, so the reply is what json-c
// would have printed for its object (the members are texts, and integers in "Header").
TEST(DrvReplyText, RepliesReadAsJsonCPrintsThem) {
  zavix::test::TempDir dir;
  const std::string driver = "x/y\"z\\w\tq";
  struct Input {
    std::vector<std::string> args;
    bool rcv;
  };
  const std::vector<Input> inputs = {
      {{"rcv", dir.file("ext.rcv"), "--duration", "3", "--no-video", "--driver", driver}, true},
      {{"rcv", dir.file("basic.rcv"), "--variant", "basic", "--duration", "3", "--no-video", "--odometer", "0"}, true},
      {{"rcv", dir.file("none.rcv"), "--duration", "1", "--no-drv"}, true},
      {{"drvfile", dir.file("ktl.drv"), "--records", "60", "--midnight", "--driver", driver, "--device-id", "a/b"},
       false},
      {{"drvfile", dir.file("vigl.drv"), "--signature", "vigl", "--sections", "2", "--records", "30"}, false},
      {{"drvfile", dir.file("names.drv"), "--layout", "names", "--records", "20"}, false},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.args[1]);
    zavix::test::samplegen(input.args);
    zavix::test::DiagnosticCapture quiet;
    const std::string reply =
        input.rcv ? media::buildRcvDrvDocument(input.args[1]) : media::buildDrvFileDocument(input.args[1]);
    media::JsonPtr parsed(json_tokener_parse(reply.c_str()));
    ASSERT_NE(parsed, nullptr);
    json_object* res = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(parsed.get(), "res", &res));
    EXPECT_STREQ(json_object_get_string(res), "ok");
    EXPECT_EQ(jsonCPrinted(parsed.get()), reply);
  }
}
