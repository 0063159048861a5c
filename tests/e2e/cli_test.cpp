// zavix_cli from the outside: its exit status, and standard output holding JSON lines only.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace zavix {
namespace {

test::CommandResult cli(std::vector<std::string> args) {
  args.insert(args.begin(), ZAVIX_CLI);
  return test::run(args);
}

TEST(Cli, UsageErrorsExitWithTwoAndPrintNothingOnStdout) {
  const std::vector<std::vector<std::string>> calls = {
      {},
      {"call"},
      {"run", "backupCancel"},
      {"call", "getSubtitle", "src"},
      {"call", "getSubtitle", "=x"},
      {"call", "mp4BackupWithOSD", "src=a", "dst=b", "osd=one"},
      {"call", "rcv2mp4Backup", "channel=99999999999"},
      {"call", "getSubtitle", "src=a", "src=b"},
  };
  for (const auto& args : calls) {
    const auto r = cli(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
}

TEST(Cli, PrintsTheReplyAsOneJsonLine) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  };
  const Row rows[] = {
      {{"call", "backupCancel"}, "{\"reply\":null}\n", 0},
      {{"call", "noSuchMethod", "x=1"}, "{\"notImplemented\":true}\n", 1},
      {{"call", "getSubtitle"},
       "{\"error\":{\"code\":\"bad-arguments\",\"message\":\"missing argument \\\"src\\\"\"}}\n", 1},
  };
  for (const Row& row : rows) {
    const auto r = cli(row.args);
    EXPECT_EQ(r.out, row.out) << r.err;
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
  }
}

TEST(Cli, SubtitleOfAMissingFileFailsWithDiagnosticsOnStderr) {
  test::TempDir dir;
  const auto r = cli({"call", "getSubtitle", "src=" + dir.file("missing.mp4")});
  EXPECT_EQ(r.out, "{\"reply\":{\"encoder\":\"\",\"result\":\"failed\"}}\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Decode failed"), std::string::npos) << r.err;
}

// The whole telemetry of each payload form crosses as one JSON reply; the records text is
// also echoed to the diagnostics.
TEST(Cli, SubtitleOfEachPayloadForm) {
  test::TempDir dir;
  for (const char* family : {"trax", "prz", "vigl"}) {
    const std::string file = dir.file(std::string(family) + ".mp4");
    test::samplegen({"mp4", file, "--family", family, "--duration", "4", "--size", "160x90", "--manifest",
                     file + ".json", "--encoder", "Lavf57.66.102"});
    const auto manifest = nlohmann::json::parse(test::readFile(file + ".json"));
    const auto r = cli({"call", "getSubtitle", "src=" + file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.back(), '\n');
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected";
    const auto reply = nlohmann::json::parse(r.out)["reply"];
    EXPECT_EQ(reply["result"], "success");
    EXPECT_EQ(reply["encoder"], "Lavf57.66.102");
    const std::string records = reply["stringlist"];
    const auto lines = test::splitCrLf(records);
    ASSERT_EQ(lines.size(), manifest["samples"].size()) << family;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto line = nlohmann::json::parse(lines[i]);
      EXPECT_TRUE(line.contains(std::to_string(manifest["samples"][i]["ms"].get<long long>()))) << lines[i];
    }
    EXPECT_NE(r.err.find("Decode Success\n" + records), std::string::npos) << family;
  }
}

}  // namespace
}  // namespace zavix
