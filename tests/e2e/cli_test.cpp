// zavix_cli from the outside: its exit status, standard output holding JSON lines only, its
// help, and the one line on standard error that says why a call failed.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runner/cli/cli_methods.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

// Runs the built tool as a separate process and returns its exit status and both streams. The
// arguments are taken by value because the program's path is put in front of them.
test::CommandResult cli(std::vector<std::string> args) {
  args.insert(args.begin(), ZAVIX_CLI);
  return test::run(args);
}

TEST(Cli, UsageErrorsExitWithTwoAndPrintNothingOnStdout) {
  // In order: no command, no method, an unknown command, an argument without "=", an empty key, a
  // word for an integer, a number above the int32 maximum of 2147483647, and a key given twice.
  // The out-of-range row also lacks its other arguments, yet the number alone makes it a usage
  // error.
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
  // A missing argument is not a usage error: the call is made, the error object goes to standard
  // output and the status is 1, not 2.
  const Row rows[] = {
      {{"call", "backupCancel"}, "{\"reply\":null}\n", 0},
      {{"call", "getDrives"}, "{\"reply\":\"{ }\"}\n", 0},
      {{"call", "getSubtitle"},
       "{\"error\":{\"code\":\"bad-arguments\",\"message\":\"missing argument \\\"src\\\"\"}}\n", 1},
  };
  // No mount table there: the drive list is the empty object.
  test::TempDir emptyRoot;
  // Set in this process so that the tool inherits it when started.
  setenv("ZAVIX_SYSTEM_ROOT", emptyRoot.path().c_str(), 1);
  for (const Row& row : rows) {
    const auto r = cli(row.args);
    EXPECT_EQ(r.out, row.out) << r.err;
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
  }
  // Cleared again, or later tests in this process would start the tool with a root that no longer
  // applies.
  unsetenv("ZAVIX_SYSTEM_ROOT");
}

TEST(Cli, SubtitleOfAMissingFileFailsWithDiagnosticsOnStderr) {
  test::TempDir dir;
  const auto r = cli({"call", "getSubtitle", "src=" + dir.file("missing.mp4")});
  // The failure is carried inside an ordinary reply, not an error object; the exit status still
  // has to be 1.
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
    // The manifest written beside the sample is the expected result: the test compares the tool's
    // records with what the generator says it put in.
    test::samplegen({"mp4", file, "--family", family, "--duration", "4", "--size", "160x90", "--manifest",
                     file + ".json", "--encoder", "Lavf57.66.102"});
    const auto manifest = nlohmann::json::parse(test::readFile(file + ".json"));
    const auto r = cli({"call", "getSubtitle", "src=" + file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.back(), '\n');
    // The first newline is also the last character. The records inside are separated by line
    // breaks too, but JSON escapes those, so they cannot split the line.
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected";
    const auto reply = nlohmann::json::parse(r.out)["reply"];
    EXPECT_EQ(reply["result"], "success");
    EXPECT_EQ(reply["encoder"], "Lavf57.66.102");
    // The records are text within the JSON reply, one JSON object per line, so they are parsed a
    // second time, line by line.
    const std::string records = reply["stringlist"];
    const auto lines = test::splitCrLf(records);
    ASSERT_EQ(lines.size(), manifest["samples"].size()) << family;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto line = nlohmann::json::parse(lines[i]);
      // Each record is keyed by its sample's time in milliseconds, written as a string, and line i
      // has to belong to sample i.
      EXPECT_TRUE(line.contains(std::to_string(manifest["samples"][i]["ms"].get<long long>()))) << lines[i];
    }
    // Here the text is matched as it stands after unescaping, directly behind the success message.
    EXPECT_NE(r.err.find("Decode Success\n" + records), std::string::npos) << family;
  }
}

// The lines of text that start with "zavix_cli: ", the tool's own.
std::vector<std::string> toolLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    // Without a final newline find gives npos, and min turns that into the end of the text, so an
    // unfinished last line is still examined.
    const size_t end = std::min(err.find('\n', at), err.size());
    // 11 is the length of "zavix_cli: ". A line shorter than that simply compares unequal.
    if (err.compare(at, 11, "zavix_cli: ") == 0) lines.push_back(err.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(CliHelp, ListsEveryMethodWithItsArgumentsAndAnswer) {
  const auto overview = cli({"--help"});
  ASSERT_EQ(overview.exitCode, 0) << overview.err;
  EXPECT_EQ(overview.err, "");
  // The other spellings must print the same text byte for byte. --quiet does not silence help,
  // which goes to standard output.
  for (const std::vector<std::string>& same : {std::vector<std::string>{"-h"}, {"help"}, {"--quiet", "--help"}}) {
    const auto r = cli(same);
    EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(same);
    EXPECT_EQ(r.out, overview.out) << ::testing::PrintToString(same);
  }
  for (const char* part : {"--quiet", "Exit status", "130 / 143"}) {
    EXPECT_NE(overview.out.find(part), std::string::npos) << part;
  }
  for (const cli::CliMethod& m : cli::methods()) {
    SCOPED_TRACE(m.name);
    // The leading newline and indent tie the match to the start of a line, and the arguments must
    // follow in table order: getSubtitle with its src becomes "\n  getSubtitle src=STRING".
    std::string synopsis = std::string("\n  ") + m.name;
    for (const cli::CliArgument& a : m.arguments) {
      synopsis += std::string(" ") + a.key + (a.type == cli::ArgType::Int32 ? "=INT32" : "=STRING");
    }
    const size_t at = overview.out.find(synopsis);
    ASSERT_NE(at, std::string::npos) << synopsis;
    // The search starts one past the match because the match itself begins with a newline; from at
    // it would find that one and yield no line.
    const size_t lineEnd = overview.out.find('\n', at + 1);
    const std::string line = overview.out.substr(at + 1, lineEnd - at - 1);
    // Both markers are checked in both directions: present on flagged methods and absent from the
    // others.
    EXPECT_EQ(line.find("[export]") != std::string::npos, m.runsAsExport) << line;
    EXPECT_EQ(line.find("notImplemented") != std::string::npos, m.notInCli) << line;
    // Just the first 20 characters are compared, so a line break further on in a long answer does
    // not matter.
    EXPECT_NE(overview.out.find(std::string("Answers ") + std::string(m.answer).substr(0, 20), at), std::string::npos);

    const auto one = cli({"help", m.name});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    // rfind with position 0 can match only at the start, so this demands that the method's own
    // help opens with its call line.
    EXPECT_EQ(one.out.rfind(std::string("zavix_cli call ") + m.name, 0), 0u) << one.out;
    for (const cli::CliArgument& a : m.arguments) {
      EXPECT_NE(one.out.find(std::string("  ") + a.key + " "), std::string::npos) << a.key;
      EXPECT_NE(one.out.find(a.meaning), std::string::npos) << a.key;
    }
  }
}

TEST(CliHelp, UnknownMethodsAreUsageErrorsNamingTheNearest) {
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // Two near names are joined with "or"; with none near enough the message points to the help
  // instead. The help command treats an unknown name just as call does.
  const Row rows[] = {
      {{"call", "getSubtitel", "src=a.mp4"}, "unknown method \"getSubtitel\"; did you mean getSubtitle?"},
      {{"help", "getSubtitel"}, "unknown method \"getSubtitel\"; did you mean getSubtitle?"},
      {{"--quiet", "call", "restoremp4"}, "unknown method \"restoremp4\"; did you mean restoreMP4?"},
      {{"call", "drv2Json", "src=a"}, "unknown method \"drv2Json\"; did you mean drv2json or rcv2Json?"},
      {{"call", "noSuchMethod", "x=1"}, "unknown method \"noSuchMethod\"; \"zavix_cli help\" lists the methods"},
  };
  for (const Row& row : rows) {
    const auto r = cli(row.args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(row.args);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so an unknown method gives this single line and not
    // the usage text.
    EXPECT_EQ(r.err, "zavix_cli: " + row.message + "\n");
  }
  // An unknown option, --quiet placed after the command, and a word too many after help. Options
  // count only before the command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--verbose", "call", "backupCancel"},
                                               {"call", "backupCancel", "--quiet"},
                                               {"help", "getSubtitle", "more"}}) {
    const auto r = cli(args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
  }
}

// Inputs that are not what a method reads, written once.
struct BadInputs {
  // Declared first, so the folder exists before the constructor writes into it and is destroyed
  // after the path strings.
  test::TempDir dir;
  std::string missing, folder, empty, text, mp4, mp4Plain, rcv, drv, out;
  BadInputs() {
    // Only the name is made; no file is ever written there.
    missing = dir.file("missing.mp4");
    folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    empty = dir.file("empty.mp4");
    test::writeFile(empty, "");
    text = dir.file("notes.txt");
    // Neither empty nor a recording, so it gets past the check for an empty file and fails on its
    // content.
    test::writeFile(text, std::string(2000, 'x'));
    mp4 = dir.file("20240315_142530_N_CH0.mp4");
    test::samplegen({"mp4", mp4, "--duration", "1", "--size", "160x90"});
    mp4Plain = dir.file("plain.mp4");
    // A proper MP4 without telemetry, which separates "nothing to read in it" from "not an MP4
    // recording".
    test::samplegen({"mp4", mp4Plain, "--duration", "1", "--size", "160x90", "--no-subtitle"});
    rcv = dir.file("20240501_083000_N.rcv");
    test::samplegen({"rcv", rcv, "--duration", "1", "--size", "160x90"});
    drv = dir.file("20240501.drv");
    test::samplegen({"drvfile", drv, "--records", "5"});
    // Destination of the calls meant to fail, which are checked by its staying empty. A successful
    // export into it, such as the one in the quiet test, must therefore come after that check.
    out = dir.file("out");
    std::filesystem::create_directory(out);
  }
};

// Built at the first call and shared by the tests of one process, so the samples are generated
// once. Tests may read the inputs but must not change them.
BadInputs& badInputs() {
  static BadInputs inputs;
  return inputs;
}

TEST(CliReasons, EveryFailureSaysWhyInOneLine) {
  setenv("TZ", "UTC", 1);
  const BadInputs& in = badInputs();
  const std::string dst = in.out + "/x.mp4", rear = in.out + "/r.mp4";
  struct Row {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::string noSuchFile = ": No such file or directory";
  // Each input is paired with the methods that cannot use it. A destination in a folder that does
  // not exist is blamed on that folder, not on the source. One path for both outputs of rcv2mp4 is
  // refused, as the files would overwrite each other.
  const Row rows[] = {
      {{"getSubtitle", "src=" + in.missing}, in.missing + noSuchFile},
      {{"getSubtitle", "src=" + in.folder}, in.folder + ": a folder, not a file"},
      {{"getSubtitle", "src=" + in.empty}, in.empty + ": the file is empty"},
      {{"getSubtitle", "src=" + in.rcv}, in.rcv + ": not an MP4 recording"},
      {{"getSubtitle", "src=" + in.mp4Plain}, "no telemetry could be read from the recording"},
      {{"getRCVStartInfo", "src=" + in.missing}, in.missing + noSuchFile},
      {{"getRCVStartInfo", "src=" + in.folder}, in.folder + ": a folder, not a file"},
      {{"getRCVStartInfo", "src=" + in.empty}, in.empty + ": the file is empty"},
      {{"getRCVStartInfo", "src=" + in.mp4}, in.mp4 + ": not an RCV recording"},
      {{"getRCVStartInfo", "src=" + in.text}, in.text + ": not an RCV recording"},
      {{"rcv2Json", "src=" + in.missing}, in.missing + noSuchFile},
      {{"rcv2Json", "src=" + in.empty}, in.empty + ": the file is empty"},
      {{"rcv2Json", "src=" + in.mp4}, in.mp4 + ": not an RCV recording"},
      {{"drv2json", "src=" + in.folder}, in.folder + ": a folder, not a file"},
      {{"drv2json", "src=" + in.rcv}, in.rcv + ": not a driving-record file"},
      {{"restoreMP4", "src=" + in.missing, "dst=" + dst}, in.missing + noSuchFile},
      {{"restoreMP4", "src=" + in.folder, "dst=" + dst}, in.folder + ": a folder, not a file"},
      {{"restoreMP4", "src=" + in.empty, "dst=" + dst}, in.empty + ": the file is empty"},
      {{"restoreMP4", "src=" + in.rcv, "dst=" + dst}, in.rcv + ": not an MP4 recording"},
      {{"restoreMP4", "src=" + in.mp4, "dst=" + in.dir.file("none/x.mp4")},
       "cannot write in " + in.dir.file("none") + noSuchFile},
      {{"mp4BackupWithOSD", "src=" + in.missing, "dst=" + dst, "osd=1"}, in.missing + noSuchFile},
      {{"mp4BackupWithOSD", "src=" + in.empty, "dst=" + dst, "osd=0"}, in.empty + ": the file is empty"},
      {{"mp4BackupWithOSD", "src=" + in.rcv, "dst=" + dst, "osd=1"}, in.rcv + ": not an MP4 recording"},
      {{"rcv2mp4Backup", "src=" + in.folder, "dst=" + dst, "channel=0", "osd=0"},
       in.folder + ": a folder, not a file"},
      {{"rcv2mp4Backup", "src=" + in.mp4, "dst=" + dst, "channel=0", "osd=0"}, in.mp4 + ": not an RCV recording"},
      {{"rcv2mp4", "src=" + in.empty, "dst=" + dst, "dst_rear=" + rear, "osd=0"}, in.empty + ": the file is empty"},
      {{"rcv2mp4", "src=" + in.text, "dst=" + dst, "dst_rear=" + rear, "osd=0"}, in.text + ": not an RCV recording"},
      {{"rcv2mp4", "src=" + in.rcv, "dst=" + dst, "dst_rear=" + dst, "osd=0"}, dst + " and " + dst + " name one file"},
      {{"getSubtitle"}, "missing argument \"src\""},
      {{"getMonitorSize"}, "zavix_cli does not serve this method (\"zavix_cli help getMonitorSize\")"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"call"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = cli(args);
    SCOPED_TRACE(::testing::PrintToString(row.args));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Comparing the whole list demands exactly one line of the tool's own; other diagnostics may
    // stand around it. args[0] is the method's name.
    EXPECT_EQ(toolLines(r.err), std::vector<std::string>{"zavix_cli: " + row.args[0] + " failed: " + row.reason})
        << r.err;
    // Both outputs point into this folder, so a partial or temporary file left there by a failed
    // export would show.
    EXPECT_TRUE(std::filesystem::is_empty(in.out)) << "a failed call left a file";
  }
}

// The start information and the document of a file that is no recording keep their replies;
// only the exit status and the reason say that the call failed.
TEST(CliReasons, NoRcvRecordingKeepsTheReplyAndFails) {
  // The expected times are written out as text, and the tool inherits the zone: in another one,
  // time zero would not read 1970-01-01 00:00:00.
  setenv("TZ", "UTC", 1);
  const BadInputs& in = badInputs();
  struct Row {
    std::string method, src, out;
    int exitCode;
  };
  // What a source that yields nothing answers: channel 0, type 0 and time zero.
  const std::string zero = "{\"reply\":{\"channel\":0,\"time\":\"1970-01-01 00:00:00\",\"type\":0}}\n";
  // The reply alone cannot be relied on: rcv2Json says "ok" for an empty file and for an MP4,
  // though the call fails. The document is a string holding JSON, hence the double escaping. The
  // row with a real recording shows that success adds no reason line.
  const Row rows[] = {
      {"getRCVStartInfo", in.missing, zero, 1},
      {"getRCVStartInfo", in.folder, zero, 1},
      {"getRCVStartInfo", in.empty, zero, 1},
      {"getRCVStartInfo", in.rcv, "{\"reply\":{\"channel\":2,\"time\":\"2024-05-01 08:30:00\",\"type\":3}}\n", 0},
      {"rcv2Json", in.missing, "{\"reply\":\"{ \\\"res\\\": \\\"failed\\\" }\"}\n", 1},
      {"rcv2Json", in.empty, "{\"reply\":\"{ \\\"res\\\": \\\"ok\\\" }\"}\n", 1},
      {"rcv2Json", in.mp4, "{\"reply\":\"{ \\\"res\\\": \\\"ok\\\" }\"}\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + row.src);
    const auto r = cli({"call", row.method, "src=" + row.src});
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_EQ(toolLines(r.err).size(), row.exitCode == 0 ? 0u : 1u) << r.err;
  }
  // Not an RCV recording, yet read as one: the reply shows what the bytes gave, the call fails.
  const auto mp4 = cli({"call", "getRCVStartInfo", "src=" + in.mp4});
  EXPECT_EQ(mp4.exitCode, 1) << mp4.err;
  const auto reply = nlohmann::json::parse(mp4.out)["reply"];
  // Only the presence of the fields is checked, since their values depend on the bytes of the
  // generated MP4.
  EXPECT_TRUE(reply.contains("channel") && reply.contains("time") && reply.contains("type")) << mp4.out;
  // An RCV recording without records is still one.
  const std::string bare = in.dir.file("bare.rcv");
  // With no records the channel is 0, as it is for a missing file, but the status is 0: the
  // channel number is no sign of failure.
  test::samplegen({"rcv", bare, "--duration", "1", "--size", "160x90", "--record-count", "0"});
  const auto r = cli({"call", "getRCVStartInfo", "src=" + bare});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["reply"]["channel"], 0);
}

TEST(CliReasons, QuietLeavesOnlyTheReasonOnStderr) {
  const BadInputs& in = badInputs();
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  // The last column is the entire standard error under --quiet: empty on success, the reason line
  // alone on failure.
  const Row rows[] = {
      {{"getSubtitle", "src=" + in.mp4}, 0, ""},
      {{"getRCVStartInfo", "src=" + in.rcv}, 0, ""},
      {{"drv2json", "src=" + in.drv}, 0, ""},
      {{"mp4BackupWithOSD", "src=" + in.mp4, "dst=" + in.out + "/q.mp4", "osd=1"}, 0, ""},
      {{"restoreMP4", "src=" + in.missing, "dst=" + in.out + "/r.mp4"}, 1,
       "zavix_cli: restoreMP4 failed: " + in.missing + ": No such file or directory\n"},
      {{"rcv2mp4Backup", "src=" + in.mp4, "dst=" + in.out + "/s.mp4", "channel=0", "osd=0"}, 1,
       "zavix_cli: rcv2mp4Backup failed: " + in.mp4 + ": not an RCV recording\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    std::vector<std::string> loud{"call"}, quiet{"--quiet", "call"};
    loud.insert(loud.end(), row.args.begin(), row.args.end());
    quiet.insert(quiet.end(), row.args.begin(), row.args.end());
    // The loud call runs first with the same arguments, so the quiet export finds q.mp4 already at
    // its destination and still has to succeed.
    const auto l = cli(loud);
    const auto q = cli(quiet);
    // Even the successful calls must print something when loud, or the comparison with the quiet
    // run would prove nothing.
    EXPECT_NE(l.err, "") << "nothing to silence";
    EXPECT_EQ(q.err, row.err);
    // --quiet may change standard error only; the reply and the exit status stay the same.
    EXPECT_EQ(q.out, l.out);
    EXPECT_EQ(q.exitCode, row.exitCode);
    EXPECT_EQ(l.exitCode, row.exitCode) << l.err;
  }
}

}  // namespace
}  // namespace zavix
