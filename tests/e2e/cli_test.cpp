// zavix_cli from the outside: its exit status, and standard output holding JSON lines only.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zavix
