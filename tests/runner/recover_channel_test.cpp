// "recoverMP4" and "recoverCancel" through the channel: progress before the one late reply,
// the reply's fields, argument errors, and a cancel that leaves nothing behind.

#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "runner/channel/method_channel.h"
#include "runner/dispatcher.h"
#include "tests/runner/channel_test_util.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace zavix {
namespace {

// The recording as the camera leaves it when power fails at the given share of its media data.
std::string cutCopy(const std::string& original, double share) {
  // Walks the file's top-level boxes, each starting with a four-byte size and a four-byte type,
  // until it stands on "mdat". The recording must contain that box with its size in the plain
  // 32-bit field.
  std::string bytes = test::readFile(original);
  size_t at = 0, size = 0;
  while (at + 8 <= bytes.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The size is big-endian. Widening each byte before the shift keeps a high first byte from
    // overflowing int.
    size = static_cast<size_t>(b[0]) << 24 | static_cast<size_t>(b[1]) << 16 | static_cast<size_t>(b[2]) << 8 | b[3];
    // Leaves before the step forward, so at and size both describe the media data box afterwards.
    if (bytes.compare(at + 4, 4, "mdat") == 0) break;
    at += size;
  }
  bytes.replace(at, 4, std::string(4, '\0'));
  // Keeps the 8 header bytes and the given share of the payload, and drops all that follows: a box
  // of 1008 bytes at 0.8 keeps 808.
  bytes.resize(at + 8 + static_cast<size_t>(static_cast<double>(size - 8) * share));
  return bytes;
}

class RecoverChannelTest : public ::testing::Test {
 protected:
  RecoverChannelTest() : channel(kChannelName), dispatcher(channel, NativeServices{}) {
    dispatcher.install();
    log.listen(channel);
  }
  void SetUp() override {
    test::samplegen({"mp4", original, "--duration", "4", "--size", "640x360"});
    test::writeFile(damaged, cutCopy(original, 0.8));
  }
  // Null both when the key is missing and when its value is not a 32-bit integer, so the tests
  // check the pointer before they read it.
  const int32_t* field(const ChannelValue& v, const char* key) {
    const ChannelValue* f = findKey(v, key);
    return f ? f->get<int32_t>() : nullptr;
  }

  // Declared first because the two file names below are built from it, and members are initialised
  // in this order.
  test::TempDir dir;
  std::string original = dir.file("20240315_142530_N_CH0.mp4"), damaged = dir.file("20240315_143000_N_CH0.mp4");
  MethodChannel channel;
  Dispatcher dispatcher;
  test::EventLog log;
};

TEST_F(RecoverChannelTest, ReportsProgressThenRepliesOnceWithWhatWasRecovered) {
  const std::string dst = dir.file("recovered.mp4");
  log.call(channel, "recoverMP4", ChannelMap{{"src", damaged}, {"ref", original}, {"dst", dst}});
  // The reply is the end of the job here, unlike the exports, which answer at once; waiting for it
  // covers the progress messages as well.
  ASSERT_TRUE(test::waitUntil([&] { return !log.replies().empty(); }));
  test::drainEvents();
  ASSERT_EQ(log.replies().size(), 1u);
  ASSERT_GE(log.events.size(), 2u);
  // Every progress message comes before the reply, the last one says where the walk ended.
  EXPECT_EQ(log.events.back().method, "reply");
  const std::vector<test::Event> progress = log.messages();
  ASSERT_FALSE(progress.empty());
  for (const test::Event& e : progress) {
    EXPECT_EQ(e.method, "recoverProgress");
    EXPECT_EQ(*findKey(e.value, "src"), ChannelValue(damaged));
  }
  const ChannelValue* max = findKey(progress.back().value, "max");
  ASSERT_NE(max, nullptr);
  // The walk's extent crosses as a 64-bit number, while the result and the counts in the reply are
  // 32-bit.
  ASSERT_NE(max->get<int64_t>(), nullptr);
  EXPECT_GT(*max->get<int64_t>(), 0);

  const ChannelValue reply = log.replies()[0].value;
  ASSERT_NE(field(reply, "result"), nullptr) << toJson(reply);
  EXPECT_EQ(*field(reply, "result"), 0);
  // Lower bounds only: about 80 percent of a four-second recording is left, some 3.2 seconds if
  // the data is spread evenly, so more than 60 frames and 2000 ms leave some room.
  EXPECT_GT(*field(reply, "video"), 60);
  EXPECT_GT(*field(reply, "audio"), 0);
  EXPECT_GT(*field(reply, "telemetry"), 0);
  const ChannelValue* ms = findKey(reply, "duration_ms");
  ASSERT_NE(ms, nullptr);
  EXPECT_GT(*ms->get<int64_t>(), 2000);
  EXPECT_EQ(*findKey(reply, "dst"), ChannelValue(dst));
  EXPECT_TRUE(fs::exists(dst));
}

TEST_F(RecoverChannelTest, AMissingArgumentIsABadArgumentsError) {
  for (const char* missing : {"src", "ref", "dst"}) {
    ChannelMap args{{"src", damaged}, {"ref", original}, {"dst", dir.file("out.mp4")}};
    // Takes out one key per round, so the other two are valid and the error can only come from the
    // missing one.
    args.erase(missing);
    const auto reply = test::callAndWait(channel, "recoverMP4", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::Error) << missing;
    EXPECT_EQ(reply->errorCode, "bad-arguments") << missing;
  }
  EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
}

TEST_F(RecoverChannelTest, CancelLeavesNothingAtTheDestination) {
  const std::string dst = dir.file("recovered.mp4");
  // Both calls are handled in this order before the worker has opened the reference.
  log.call(channel, "recoverMP4", ChannelMap{{"src", damaged}, {"ref", original}, {"dst", dst}});
  const auto cancel = test::callAndWait(channel, "recoverCancel", ChannelMap{{"src", damaged}});
  ASSERT_TRUE(cancel.has_value());
  EXPECT_EQ(cancel->value, ChannelValue(std::string("success")));
  ASSERT_TRUE(test::waitUntil([&] { return !log.replies().empty(); }));
  // A cancelled recovery still sends its late reply, with -5 as the result.
  EXPECT_EQ(*field(log.replies()[0].value, "result"), -5);
  EXPECT_FALSE(fs::exists(dst));
  // A leftover work file whose name starts with a dot would show up here, next to the check on the
  // destination itself.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
  // The worker must have ended before the fixture removes the folder.
  ASSERT_TRUE(test::waitUntil([] { return Dispatcher::runningWorkers() == 0; }));
}

}  // namespace
}  // namespace zavix

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The application object must exist before attach(), and attach() must come before the tests:
  // the queue refuses posts until then, and the workers' replies and messages go through it.
  QCoreApplication app(argc, argv);
  zavix::MainThreadQueue::attach(&app);
  return RUN_ALL_TESTS();
}
