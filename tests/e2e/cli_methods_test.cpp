// zavix_cli's method table held against the dispatcher it describes, and the small pure parts
// of the tool: name suggestions and the progress line.

#include <set>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "runner/cli/cli_methods.h"
#include "runner/cli/error_output.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"

namespace zavix {
namespace {

using cli::ArgType;

// The names are compared as ordered vectors, so the table has to keep the dispatcher's order as
// well as its set of names. A method added on one side only, or moved, fails here.
TEST(CliMethodTable, NamesTheDispatchersMethodsAndItsExports) {
  std::vector<std::string> described;
  for (const cli::CliMethod& m : cli::methods()) {
    described.emplace_back(m.name);
    // The export flag is a second copy of what the dispatcher knows as a worker method, so the two
    // are held equal by name.
    EXPECT_EQ(m.runsAsExport, Dispatcher::isWorkerMethod(m.name)) << m.name;
    EXPECT_NE(std::string(m.summary), "") << m.name;
    EXPECT_NE(std::string(m.answer), "") << m.name;
  }
  EXPECT_EQ(described, Dispatcher::methodNames());
}

// Work that ends at once: the arguments are what is being checked, not the conversions.
NativeServices servicesThatFail() {
  NativeServices s;
  // The conversions return -1 without opening a file or calling their progress callback, so a
  // worker started with complete arguments has nothing to wait for.
  s.mp4BackupWithOSD = [](const std::string&, const std::string&, int32_t, const ProgressCallback&) { return -1; };
  s.rcv2mp4Backup = [](const std::string&, const std::string&, int32_t, int32_t, const ProgressCallback&) {
    return -1;
  };
  s.rcv2mp4 = [](const std::string&, const std::string&, const std::string&, int32_t, const ProgressCallback&,
                 RcvResultRecord&) { return -1; };
  s.setWindowTitle = [](const std::string&) {};
  // Succeeds with a size of 1 by 1, so the result does not depend on a monitor being present.
  s.monitorSize = [](double& w, double& h) {
    w = h = 1;
    return true;
  };
  return s;
}

ChannelValue valueOf(ArgType type, bool wrongType) {
  // The flag flips the choice: Int32 gives 0 when right and the path when wrong, String the
  // reverse. The path lies under /nonexistent, so a method that goes on to open it finds no file.
  const bool asInt = (type == ArgType::Int32) != wrongType;
  return asInt ? ChannelValue(int32_t{0}) : ChannelValue(std::string("/nonexistent/zavix-cli-table"));
}

// Builds the full argument map less one key, or with one key of the wrong type. Passing "" for
// either means none, which relies on no described key being empty.
ChannelMap argumentsOf(const cli::CliMethod& m, const std::string& omit, const std::string& mistype) {
  ChannelMap args;
  for (const cli::CliArgument& a : m.arguments) {
    if (a.key != omit) args.emplace(a.key, valueOf(a.type, a.key == mistype));
  }
  return args;
}

// Each described argument is one the dispatcher reads, with the type described, and the
// dispatcher reads no other: every argument given, no argument error comes back.
TEST(CliMethodTable, ArgumentsAndTypesAreTheOnesTheDispatcherReads) {
  MethodChannel channel(kChannelName);
  Dispatcher dispatcher(channel, servicesThatFail());
  dispatcher.install();
  // The application's side of the channel: it accepts whatever a method sends there and drops it.
  channel.setAppHandler([](const std::string&, const ChannelValue&) {});
  for (const cli::CliMethod& m : cli::methods()) {
    SCOPED_TRACE(m.name);
    for (const cli::CliArgument& a : m.arguments) {
      // All other arguments are present and well typed, so the error has to name exactly the one
      // left out.
      const auto missing = test::callAndWait(channel, m.name, argumentsOf(m, a.key, ""));
      ASSERT_TRUE(missing.has_value());
      EXPECT_EQ(missing->kind, MethodReply::Kind::Error) << a.key;
      EXPECT_EQ(missing->errorMessage, std::string("missing argument \"") + a.key + "\"");

      const auto mistyped = test::callAndWait(channel, m.name, argumentsOf(m, "", a.key));
      ASSERT_TRUE(mistyped.has_value());
      EXPECT_EQ(mistyped->kind, MethodReply::Kind::Error) << a.key;
      EXPECT_EQ(mistyped->errorMessage, std::string("argument \"") + a.key + "\" must be " +
                                            (a.type == ArgType::Int32 ? "an int32" : "a string"));
    }
    // This call catches the opposite drift: an argument the dispatcher reads but the table does
    // not describe would come back as a missing argument.
    const auto whole = test::callAndWait(channel, m.name, argumentsOf(m, "", ""));
    ASSERT_TRUE(whole.has_value());
    EXPECT_NE(whole->kind, MethodReply::Kind::Error) << whole->errorMessage;
    // A worker can outlast the reply to its call, so each method waits for the count to return to
    // zero before the next one is tried.
    EXPECT_TRUE(test::waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
  }
  // Runs what is still queued while the channel and the dispatcher, both locals, exist.
  test::drainEvents();
}

// isInt32Key sees the key alone, not the method, so a key must have the same type in every method
// that uses it.
TEST(CliMethodTable, IntegerKeysAreTheDescribedOnes) {
  std::set<std::string> declared;
  for (const cli::CliMethod& m : cli::methods()) {
    for (const cli::CliArgument& a : m.arguments) {
      if (a.type == ArgType::Int32) declared.insert(a.key);
      EXPECT_EQ(cli::isInt32Key(a.key), a.type == ArgType::Int32) << m.name << " " << a.key;
    }
  }
  // The set folds repeats, so a key shared by several methods counts once. A new integer key has
  // to be added here too.
  EXPECT_EQ(declared, (std::set<std::string>{"osd", "channel"}));
  EXPECT_FALSE(cli::isInt32Key("title"));
  EXPECT_FALSE(cli::isInt32Key("unknown"));
}

TEST(CliSuggestions, EditDistance) {
  struct Row {
    const char* a;
    const char* b;
    size_t distance;
  };
  // A swap of neighbours costs 1, not two substitutions. From "ca" to "abc" would cost 2 if
  // letters could be swapped and then separated by an insertion; the expected 3 rules that out.
  const Row rows[] = {
      {"getSubtitle", "getSubtitle", 0}, {"getSubtitel", "getSubtitle", 1},  // neighbours swapped
      {"getsubtitle", "getSubtitle", 0},                                      // case does not count
      {"rcv2mp", "rcv2mp4", 1},          {"rcv2mp44", "rcv2mp4", 1},
      {"rcv2jsno", "rcv2Json", 1},       {"abc", "", 3},
      {"", "", 0},                       {"ca", "abc", 3},  // no swap across an insertion
      {"kitten", "sitting", 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cli::editDistance(r.a, r.b), r.distance) << r.a << " / " << r.b;
    // The distance must not depend on which name was typed.
    EXPECT_EQ(cli::editDistance(r.b, r.a), r.distance) << r.b << " / " << r.a;
  }
}

TEST(CliSuggestions, NearestNamesOfTheMethods) {
  const std::vector<std::string> names = Dispatcher::methodNames();
  struct Row {
    const char* typed;
    std::vector<std::string> expected;
  };
  // With case ignored, "drv2Json" is 0 from drv2json and 2 from rcv2Json, and both are offered,
  // the closer first. "getMonitor" is 4 letters short of getMonitorSize, too far to suggest.
  const Row rows[] = {
      {"getSubtitel", {"getSubtitle"}},
      {"restoremp4", {"restoreMP4"}},
      {"rcv2mp5", {"rcv2mp4"}},
      {"drv2Json", {"drv2json", "rcv2Json"}},
      {"backupCancle", {"backupCancel"}},
      {"getMonitor", {}},  // a word short of any name is no slip of the keys
      {"x", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(cli::nearestNames(r.typed, names), r.expected) << r.typed;
}

TEST(CliProgress, LineShowsPercentElapsedAndRemaining) {
  struct Row {
    int64_t progress, max;
    double elapsed;
    const char* line;
  };
  // The bar has 30 cells and rounds down: 25% is 7.5 cells, drawn as 7. Time left is elapsed *
  // (max - progress) / progress, so 61 s at 1 of 3 leaves 122 s, or 2:02. Without progress there
  // is no rate, hence "-:--". Hours appear from 3600 s on.
  const Row rows[] = {
      {0, 100, 0, "[..............................]   0%  0:00 elapsed  -:-- left"},
      {25, 100, 10, "[#######.......................]  25%  0:10 elapsed  0:30 left"},
      {1, 3, 61, "[##########....................]  33%  1:01 elapsed  2:02 left"},
      {2, 2, 5, "[##############################] 100%  0:05 elapsed  0:00 left"},
      {150, 100, 5, "[##############################] 100%  0:05 elapsed  0:00 left"},  // over the end
      {-4, 100, 5, "[..............................]   0%  0:05 elapsed  -:-- left"},
      {1, 2, 3599, "[###############...............]  50%  59:59 elapsed  59:59 left"},
      {1, 4, 3600, "[#######.......................]  25%  1:00:00 elapsed  3:00:00 left"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cli::progressLine(r.progress, r.max, r.elapsed), r.line) << r.progress << "/" << r.max;
  }
}

}  // namespace
}  // namespace zavix

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The application must exist before the queue is attached to it, and both before the tests run,
  // since the dispatcher test waits on events.
  QCoreApplication app(argc, argv);
  zavix::MainThreadQueue::attach(&app);
  return RUN_ALL_TESTS();
}
