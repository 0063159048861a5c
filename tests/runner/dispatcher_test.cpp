// The dispatcher behind the channel: its method table, argument checks, and the worker
// pattern of the exports (reply first, messages in order, the final message of each method,
// cancellation through the shared flag), driven by stand-in conversions.

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include "runner/dispatcher.h"
#include "runner/native_services.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

using test::callAndWait;
using test::drainEvents;
using test::EventLog;
using test::progressArgs;
using test::waitUntil;

// Holds a conversion after its first step until the test opens it.
struct Gate {
  // The flag is set under the same mutex that guards the check in wait(), so a waiter cannot test
  // it, miss the change and then sleep. The gate stays open, so a step that arrives later passes
  // straight through and a second open() changes nothing.
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate covers both a spurious wakeup and an open() that came before the wait.
    cv.wait(lock, [this] { return opened; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool opened = false;
};

// What a stand-in conversion saw, shared with the test.
struct Seen {
  // Two exports can append at once in the cancel test, so both vectors grow under this mutex. The
  // tests read them directly, once a worker's messages have arrived or it has ended.
  std::mutex mutex;
  std::vector<std::string> arguments;
  // One entry per step, including the step that finds the flag cleared, so the length also tells
  // how far an export got.
  std::vector<bool> runningAtStep;
  void add(std::string a) {
    std::lock_guard lock(mutex);
    arguments.push_back(std::move(a));
  }
  void step(bool running) {
    std::lock_guard lock(mutex);
    runningAtStep.push_back(running);
  }
};

// Reports steps 1..count like an export does, stopping with -5 when the flag clears
// and returning cancelResult then; otherwise returns result.
int exportSteps(int32_t count, int result, int cancelResult, const ProgressCallback& progress,
                const std::shared_ptr<Gate>& gate, const std::shared_ptr<Seen>& seen) {
  for (int32_t i = 1; i <= count; ++i) {
    // Read once per step, so the recorded value and the branch below agree even when a cancel
    // lands between them.
    const bool running = backupRunning.load();
    seen->step(running);
    if (!running) {
      // The step that notices the cancel still reports under its own number: with count 10 and a
      // cancel during step 1, the messages are (1, 10, 0) and then (2, 10, -5).
      progress(i, count, -5);
      return cancelResult;
    }
    progress(i, count, 0);
    // The gate comes after the progress call, so a test that has seen the first message knows that
    // the next read of the flag cannot happen before open(). Without a gate the steps run straight
    // through.
    if (gate && i == 1) gate->wait();
  }
  return result;
}

struct ServiceSetup {
  int mp4Result = 0;
  int rcvResult = 0;
  int bothResult = 0;
  int32_t mp4Steps = 3;
  int32_t rcvSteps = 3;
  std::shared_ptr<Gate> gate;
};

// The lambdas capture setup and seen by value. Later edits of the caller's setup do not reach
// services already built, and the captures share ownership of the gate and the record instead of
// pointing into the fixture.
NativeServices testServices(const ServiceSetup& setup, const std::shared_ptr<Seen>& seen) {
  NativeServices s;
  s.mp4BackupWithOSD = [setup, seen](const std::string& src, const std::string& dst, int32_t osd,
                                     const ProgressCallback& progress) {
    seen->add(src + "|" + dst + "|" + std::to_string(osd));
    // An MP4 export reports success after a cancel.
    return exportSteps(setup.mp4Steps, setup.mp4Result, 0, progress, setup.gate, seen);
  };
  s.rcv2mp4Backup = [setup, seen](const std::string& src, const std::string& dst, int32_t channel, int32_t osd,
                                  const ProgressCallback& progress) {
    // The channel goes before osd, as in the parameter list. With kRcvArgs the text ends in "1|0",
    // so swapped numbers would show.
    seen->add(src + "|" + dst + "|" + std::to_string(channel) + "|" + std::to_string(osd));
    // The single-channel RCV export fails after a cancel.
    return exportSteps(setup.rcvSteps, setup.rcvResult, -1, progress, setup.gate, seen);
  };
  s.rcv2mp4 = [setup, seen](const std::string& src, const std::string& dst, const std::string& dstRear, int32_t osd,
                            const ProgressCallback& progress, RcvResultRecord& record) {
    seen->add(src + "|" + dst + "|" + dstRear + "|" + std::to_string(osd));
    // There is no step loop here: the flag is recorded once and one progress message goes out,
    // whatever bothResult is.
    seen->step(backupRunning.load());
    progress(0, 1, 0);
    record.startTime = 1700000000;
    record.type = 3;
    record.dst = "/somewhere/else.mp4";  // the reply names the requested paths, not these
    record.dstRear = "/somewhere/else_rear.mp4";
    return setup.bothResult;
  };
  return s;
}

// The dispatcher is built on first use so that a test can fill setup beforehand. It is declared
// last and therefore destroyed first, while the channel it was built on still exists.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is shared by the whole process, and an export that runs to its end can leave it set
    // for the next test.
    backupRunning = false;
    log.listen(channel);
  }
  void TearDown() override {
    // A test that stops at a failed assertion may leave a worker parked at the gate, and the wait
    // below would then run out.
    if (setup.gate) setup.gate->open();
    EXPECT_TRUE(waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
    // Delivers what the workers still had queued while the channel and the log exist.
    drainEvents();
  }

  // Later calls return the same object, so a test that changes setup after the first call must
  // reset dispatcher_ for the change to count.
  Dispatcher& dispatcher() {
    if (!dispatcher_) {
      dispatcher_ = std::make_unique<Dispatcher>(channel, testServices(setup, seen));
      dispatcher_->install();
    }
    return *dispatcher_;
  }

  // Calls, then waits for the worker's last message (count messages in all).
  std::vector<test::Event> runWorker(const std::string& method, ChannelValue args, size_t count) {
    dispatcher();
    log.call(channel, method, std::move(args));
    // The count covers messages only, not the reply: three steps and a final message are 4 here
    // but 5 events. The drain that follows lets a surplus message show up in the callers' exact
    // size checks.
    EXPECT_TRUE(waitUntil([&] { return log.messages().size() >= count; })) << method;
    drainEvents();
    return log.events;
  }

  ServiceSetup setup;
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  MethodChannel channel{kChannelName};
  EventLog log;
  std::unique_ptr<Dispatcher> dispatcher_;
};

const ChannelMap kMp4Args{{"src", "/in/a.mp4"}, {"dst", "/out/a.mp4"}, {"osd", int32_t{1}}};
const ChannelMap kRcvArgs{{"src", "/in/a.rcv"}, {"dst", "/out/a.mp4"}, {"osd", int32_t{0}}, {"channel", int32_t{1}}};
const ChannelMap kBothArgs{{"src", "/in/a.rcv"},
                           {"dst", "/tmp/front.mp4"},
                           {"dst_rear", "/tmp/rear.mp4"},
                           {"osd", int32_t{0}},
                           {"type", "ignored"}};

TEST_F(DispatcherTest, MethodsNotYetAvailableAnswerNotImplemented) {
  // Built on the fixture's channel with the default services; dispatcher() is not called in this
  // test, so this is the only dispatcher installed on it. The lower-case "getsubtitle" checks that
  // names match by exact case.
  Dispatcher plain(channel, defaultNativeServices());
  plain.install();
  const std::pair<std::string, ChannelMap> calls[] = {
      {"setWindowTitle", {{"title", "t"}}},
      {"getMonitorSize", {}},
      {"noSuchMethod", {}},
      {"getsubtitle", {{"src", "/a.mp4"}}},
      {"", {}},
  };
  for (const auto& [method, args] : calls) {
    const auto reply = callAndWait(channel, method, args);
    ASSERT_TRUE(reply.has_value()) << method;
    EXPECT_EQ(reply->kind, MethodReply::Kind::NotImplemented) << method;
  }
  drainEvents();
  // A refused call must leave no trace: no flag set, no worker started, no message sent.
  EXPECT_FALSE(backupRunning.load());
  EXPECT_EQ(Dispatcher::runningWorkers(), 0);
  EXPECT_TRUE(log.messages().empty());
}

// The drive list crosses as the JSON object's text, read from the root named at each call.
TEST_F(DispatcherTest, GetDrivesAnswersTheDriveObjectText) {
  dispatcher();
  test::TempDir emptyRoot;
  setenv("ZAVIX_SYSTEM_ROOT", emptyRoot.path().c_str(), 1);
  const auto none = callAndWait(channel, "getDrives", ChannelMap{});
  unsetenv("ZAVIX_SYSTEM_ROOT");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->kind, MethodReply::Kind::Success);
  // The space between the braces is how json-c prints an empty object in its default spaced form,
  // so other output flags would change this text.
  EXPECT_EQ(none->value, ChannelValue("{ }"));

  // With the variable unset the answer depends on the machine running the test, so only its shape
  // is checked: text that parses as a JSON object.
  const auto real = callAndWait(channel, "getDrives", ChannelMap{});
  ASSERT_TRUE(real.has_value());
  ASSERT_EQ(real->kind, MethodReply::Kind::Success);
  const auto* text = real->value.get<std::string>();
  ASSERT_NE(text, nullptr);
  // The deleter drops the json-c reference at the end of the test; a failed parse gives null, for
  // which unique_ptr does not call it.
  const std::unique_ptr<json_object, decltype(&json_object_put)> parsed(json_tokener_parse(text->c_str()),
                                                                        &json_object_put);
  EXPECT_TRUE(parsed && json_object_is_type(parsed.get(), json_type_object)) << *text;
  EXPECT_TRUE(log.messages().empty());
}

struct WorkerRow {
  const char* method;
  ChannelMap args;
  int result;
  std::string seenArguments;
  ChannelValue lastMessage;
  const char* lastMethod;
};

TEST_F(DispatcherTest, WorkersReplyFirstThenReportInOrderAndEndWithTheirFinalMessage) {
  // The closing message of an MP4 export is (2, 2, 0) although three steps ran, so it does not
  // follow the step count. Both methods close with (0, 0, -1) on a negative result, whether that
  // was -3 or -1.
  const WorkerRow rows[] = {
      {"mp4BackupWithOSD", kMp4Args, 0, "/in/a.mp4|/out/a.mp4|1", progressArgs(2, 2, 0), "backupUpdateProgress"},
      {"mp4BackupWithOSD", kMp4Args, -3, "/in/a.mp4|/out/a.mp4|1", progressArgs(0, 0, -1), "backupUpdateProgress"},
      {"rcv2mp4Backup", kRcvArgs, 0, "/in/a.rcv|/out/a.mp4|1|0", progressArgs(3, 3, 0), "backupUpdateProgress"},
      {"rcv2mp4Backup", kRcvArgs, -1, "/in/a.rcv|/out/a.mp4|1|0", progressArgs(0, 0, -1), "backupUpdateProgress"},
  };
  for (const WorkerRow& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " returning " + std::to_string(row.result));
    // All rows share one fixture, so what the previous row logged has to go or the counts below
    // would include it.
    log.events.clear();
    seen->arguments.clear();
    setup.mp4Result = setup.rcvResult = row.result;
    // The services hold a copy of setup, so the new result takes effect only in a dispatcher built
    // after this point.
    dispatcher_.reset();
    // The end notice comes after the final message has been handed to the app.
    std::vector<std::string> ends;
    // Must be set before the call that starts the worker. The text holds the number of messages
    // logged at that moment: "after 4" means that three steps and the final message were already
    // there.
    dispatcher().setWorkerEndHandler([&](const std::string& method, bool succeeded) {
      ends.push_back(method + (succeeded ? " ok" : " failed") + " after " + std::to_string(log.messages().size()));
    });
    const auto events = runWorker(row.method, row.args, 4);
    ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<std::string>{std::string(row.method) + (row.result >= 0 ? " ok" : " failed") +
                                             " after 4"});
    // An assertion that ends the test, because the checks below index up to events[4].
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].method, "reply");
    EXPECT_EQ(events[0].reply.kind, MethodReply::Kind::Success);
    EXPECT_EQ(events[0].value, ChannelValue("success"));
    for (int32_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(events[i].method, "backupUpdateProgress");
      EXPECT_EQ(events[i].value, progressArgs(i, 3, 0));
    }
    EXPECT_EQ(events[4].method, row.lastMethod);
    EXPECT_EQ(events[4].value, row.lastMessage);
    EXPECT_EQ(seen->arguments, std::vector<std::string>{row.seenArguments});
    // The worker has to be gone before the next row clears the log and replaces the dispatcher.
    EXPECT_TRUE(waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
  }
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Copied into a string because the pointer from getenv may no longer be valid after setenv. An
    // empty optional means that the variable did not exist, and the destructor then removes it.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take over the new zone now; localtime_r is not required to look at TZ by
    // itself.
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(DispatcherTest, RcvResultReportsTheRequestedPathsCutToWholeCharacters) {
  // POSIX counts hours west of Greenwich as positive, so "JST-9" is nine hours ahead of UTC. The
  // record's 1700000000 is 22:13:20 on 14 November 2023 in UTC and 07:13:20 on the 15th here, so
  // even the date differs.
  ScopedTimeZone tz("JST-9");  // local time, and not UTC, so a gmtime slip shows

  // 256 bytes whose cut at 255 ends right after a whole "é", and 256 bytes whose cut
  // would split one, so the whole "é" goes.
  const std::string fits = "/" + std::string(252, 'f') + "é" + "x";
  // "é" takes two bytes in UTF-8. In fits they are bytes 254 and 255, so the cut keeps them; here
  // 1 + 253 bytes come first, they are bytes 255 and 256, and the cut falls back to 254.
  const std::string splits = "/" + std::string(253, 'r') + "é.mp4";
  const std::string ascii = "/" + std::string(299, 'a');
  ChannelMap args = kBothArgs;
  args["dst"] = fits;
  args["dst_rear"] = splits;
  const auto events = runWorker("rcv2mp4", args, 2);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].value, ChannelValue("success"));
  // The conversion's own progress comes first, the result last.
  EXPECT_EQ(events[1].method, "backupUpdateProgress");
  EXPECT_EQ(events[1].value,
            ChannelValue(ChannelMap{{"progress", int32_t{0}}, {"max", int32_t{1}}, {"error", int32_t{0}}}));
  EXPECT_EQ(events[2].method, "rcvResult");
  // The paths are the requested ones after the cut, while type and time come from the conversion's
  // record.
  EXPECT_EQ(events[2].value, ChannelValue(ChannelMap{{"result", int32_t{0}},
                                                     {"type", int32_t{3}},
                                                     {"dst", "/" + std::string(252, 'f') + "é"},
                                                     {"dst_rear", "/" + std::string(253, 'r')},
                                                     {"time", "2023-11-15 07:13:20"}}));
  EXPECT_EQ(seen->runningAtStep, std::vector<bool>{true});

  // The same dispatcher serves the second run, since setup has not changed; only the log must be
  // emptied for the count of 2 to hold.
  log.events.clear();
  args["dst"] = ascii;
  const auto second = runWorker("rcv2mp4", args, 2);
  ASSERT_EQ(second.size(), 3u);
  const auto* dst = findKey(second[2].value, "dst");
  ASSERT_NE(dst, nullptr);
  // Pure ASCII has no character to split, so the full 255 of its 300 bytes remain.
  EXPECT_EQ(*dst, ChannelValue(ascii.substr(0, 255)));
}

TEST_F(DispatcherTest, FailedRcvConversionSendsOnlyTheFailureResult) {
  setup.bothResult = -1;
  const auto events = runWorker("rcv2mp4", kBothArgs, 2);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].value, ChannelValue("success"));
  EXPECT_EQ(events[2].method, "rcvResult");
  EXPECT_EQ(events[2].value, ChannelValue(ChannelMap{{"result", int32_t{-1}}}));
}

TEST_F(DispatcherTest, CancelStopsEveryRunningExport) {
  // One gate holds both workers. It has to be in setup before dispatcher() copies it, and the step
  // counts 10 and 20 differ so that the messages can be sorted later.
  setup.gate = std::make_shared<Gate>();
  setup.mp4Steps = 10;
  setup.rcvSteps = 20;
  dispatcher();
  log.call(channel, "mp4BackupWithOSD", kMp4Args);
  log.call(channel, "rcv2mp4Backup", kRcvArgs);
  // Both have made their first step and wait at the gate.
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == 2; }));
  EXPECT_EQ(Dispatcher::runningWorkers(), 2);

  // Both workers are parked, so the flag is cleared before either reads it for step 2. Opening the
  // gate any earlier would let them report further normal steps.
  const auto cancel = callAndWait(channel, "backupCancel", {});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_EQ(cancel->kind, MethodReply::Kind::Success);
  EXPECT_TRUE(cancel->value.isNull());
  EXPECT_FALSE(backupRunning.load());
  setup.gate->open();

  // Each worker sends three messages: step 1, the step that stops with -5, and its final message.
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == 6; }));
  ASSERT_TRUE(waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
  drainEvents();
  std::vector<std::string> mp4, rcv;
  for (const auto& e : log.messages()) {
    const auto* max = findKey(e.value, "max");
    ASSERT_NE(max, nullptr);
    // Each worker's messages, told apart by their step counts and final forms.
    const std::string text = toJson(e.value);
    // Step messages carry 10 or 20 as max; the final ones carry 2 for the MP4 export and 0 for the
    // RCV export. The two workers may interleave freely, but the order within each list is kept.
    if (*max == ChannelValue(int32_t{10}) || *max == ChannelValue(int32_t{2})) {
      mp4.push_back(text);
    } else {
      rcv.push_back(text);
    }
  }
  EXPECT_EQ(mp4, (std::vector<std::string>{toJson(progressArgs(1, 10, 0)), toJson(progressArgs(2, 10, -5)),
                                           toJson(progressArgs(2, 2, 0))}));
  EXPECT_EQ(rcv, (std::vector<std::string>{toJson(progressArgs(1, 20, 0)), toJson(progressArgs(2, 20, -5)),
                                           toJson(progressArgs(0, 0, -1))}));
}

TEST_F(DispatcherTest, CancelWithNothingRunningOnlyClearsTheFlag) {
  setup.mp4Steps = 1;
  dispatcher();
  // Covers a cancel with the flag already clear and one with it set although no worker runs.
  for (bool before : {false, true}) {
    backupRunning = before;
    const auto reply = callAndWait(channel, "backupCancel", {});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::Success);
    EXPECT_FALSE(backupRunning.load());
  }
  drainEvents();
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(Dispatcher::runningWorkers(), 0);

  // The next export sets the flag again and runs to its end.
  runWorker("mp4BackupWithOSD", kMp4Args, 2);
  // One step was asked for, and it saw the flag set, so the earlier cancels do not carry over into
  // a new export.
  EXPECT_EQ(seen->runningAtStep, std::vector<bool>{true});
  ASSERT_EQ(log.messages().size(), 2u);
  EXPECT_EQ(log.messages()[1].value, progressArgs(2, 2, 0));
}

TEST_F(DispatcherTest, BadArgumentsAnswerAnErrorNamingTheKey) {
  struct Row {
    const char* method;
    ChannelValue args;
    const char* key;
  };
  // The rows cover a missing argument map, a missing key, a value of the wrong type, a number too
  // large for 32 bits (1 << 40) and arguments that are no map at all. Where there is no map, the
  // error names "src".
  const Row rows[] = {
      {"getSubtitle", ChannelValue{}, "src"},
      {"getSubtitle", ChannelMap{{"src", int32_t{5}}}, "src"},
      {"mp4BackupWithOSD", ChannelMap{{"src", "a"}, {"dst", "b"}}, "osd"},
      {"mp4BackupWithOSD", ChannelMap{{"src", "a"}, {"dst", "b"}, {"osd", "1"}}, "osd"},
      {"mp4BackupWithOSD", ChannelMap{{"src", "a"}, {"dst", "b"}, {"osd", int64_t{1} << 40}}, "osd"},
      {"rcv2mp4Backup", ChannelMap{{"src", "a"}, {"dst", "b"}, {"osd", int32_t{0}}}, "channel"},
      {"rcv2mp4Backup", ChannelMap{{"src", "a"}, {"dst", 1.0}, {"osd", int32_t{0}}, {"channel", int32_t{0}}}, "dst"},
      {"rcv2mp4", ChannelMap{{"src", "a"}, {"dst", "b"}, {"osd", int32_t{0}}}, "dst_rear"},
      {"rcv2mp4", ChannelValue("src=a"), "src"},
  };
  dispatcher();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + toJson(row.args));
    const auto reply = callAndWait(channel, row.method, row.args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply->errorCode, "bad-arguments");
    // The key is searched for with its quotes, so a message about "dst_rear" does not pass for one
    // about "dst".
    EXPECT_NE(reply->errorMessage.find(std::string("\"") + row.key + "\""), std::string::npos) << reply->errorMessage;
  }
  drainEvents();
  EXPECT_FALSE(backupRunning.load());
  EXPECT_TRUE(seen->arguments.empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(DispatcherTest, WorkerOutlivingItsDispatcherAndChannelIsHarmless) {
  // The gate is held outside the inner scope, because it must be opened after the dispatcher and
  // the channel are gone. TearDown opens only the fixture's own gate.
  auto gate = std::make_shared<Gate>();
  ServiceSetup local;
  local.gate = gate;
  {
    MethodChannel own(kChannelName);
    Dispatcher d(own, testServices(local, seen));
    d.install();
    const auto reply = callAndWait(own, "mp4BackupWithOSD", kMp4Args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->value, ChannelValue("success"));
  }
  // Its progress and final messages now lead nowhere; it must still run to its end.
  gate->open();
  ASSERT_TRUE(waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
  drainEvents();
  // All three steps ran, so destroying the dispatcher did not clear the flag: a cleared flag would
  // have ended the export at step 2, with two entries.
  EXPECT_EQ(seen->runningAtStep.size(), 3u);
}

}  // namespace
}  // namespace zavix
