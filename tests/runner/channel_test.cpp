// The channel's contract: values and their JSON, one asynchronous reply per call, and
// native messages reaching the handler installed last.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <QThread>
#include <gtest/gtest.h>

#include "runner/channel/channel_value.h"
#include "runner/channel/method_channel.h"
#include "tests/runner/channel_test_util.h"

namespace zavix {
namespace {

using test::callAndWait;
using test::drainEvents;
using test::waitUntil;

// Pins down how channel values turn into JSON and how calls, replies and app messages travel
// through a MethodChannel. A call waits until the event loop turns, runs in the installed handler
// and comes back through the MethodResult handed to it; the handlers here differ in what they do
// with that result. Messages sent with sendToApp go to the app handler instead. Since delivery
// needs the event loop, tests pump it with waitUntil, and with drainEvents where a surplus reply
// has to be ruled out.
TEST(ChannelValueJson, WritesEachKind) {
  struct Row {
    ChannelValue value;
    std::string json;
  };
  // Doubles keep a decimal point or exponent, so 2.0 stays distinct from the integer 2. NaN and
  // infinity have no JSON form and become null. Map keys come out sorted, so "a" precedes "b"
  // although it is listed second. Each invalid byte is replaced by its own U+FFFD: the cut
  // sequence E3 83 yields two.
  const Row rows[] = {
      {ChannelValue{}, "null"},
      {true, "true"},
      {int32_t{-5}, "-5"},
      {int64_t{1} << 40, "1099511627776"},
      {2.0, "2.0"},
      {-0.5, "-0.5"},
      {1e300, "1e+300"},
      {std::nan(""), "null"},
      {HUGE_VAL, "null"},
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"a\nb\rc\td\b\f", "\"a\\nb\\rc\\td\\b\\f\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"ドライブ/é", "\"ドライブ/é\""},
      {"😀", "\"😀\""},
      // Not UTF-8: a lone byte, a cut sequence, an overlong slash, a surrogate.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE3\x83", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {ChannelList{}, "[]"},
      {ChannelMap{}, "{}"},
      {ChannelList{int32_t{1}, "x", ChannelValue{}, ChannelList{false}}, "[1,\"x\",null,[false]]"},
      {ChannelMap{{"b", int32_t{1}}, {"a", ChannelMap{{"k\"", 0.25}}}}, "{\"a\":{\"k\\\"\":0.25},\"b\":1}"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(toJson(row.value), row.json);
    // The streamed form writes the same bytes.
    std::FILE* stream = std::tmpfile();
    // Fatal, because the stream calls below need a valid stream.
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(writeJson(stream, row.value));
    // After writing, the stream stands at its end, so ftell gives the number of bytes written. It
    // has to be read before rewind sets the position back to 0.
    std::string written(static_cast<size_t>(std::ftell(stream)), '\0');
    std::rewind(stream);
    EXPECT_EQ(std::fread(written.data(), 1, written.size(), stream), written.size());
    std::fclose(stream);
    EXPECT_EQ(written, row.json);
  }
}

TEST(ChannelValueJson, DoublesReadBackExactly) {
  for (double d : {0.1, 1.0 / 3.0, 123456789.123456789, -2.5e-308, DBL_MAX, DBL_MIN, 5e-324, 37.56653212}) {
    const std::string text = toJson(d);
    // Equality is exact on purpose: the text must carry enough digits, up to 17 for a double, for
    // strtod to recover the same value. One third cut to 0.333333 would read back as a different
    // number.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
  }
}

TEST(ChannelValueFindKey, LooksUpMapsOnly) {
  const ChannelValue map = ChannelMap{{"src", "a.mp4"}, {"osd", int32_t{1}}};
  ASSERT_NE(findKey(map, "src"), nullptr);
  EXPECT_EQ(*findKey(map, "src"), ChannelValue("a.mp4"));
  EXPECT_EQ(findKey(map, "dst"), nullptr);
  EXPECT_EQ(findKey(ChannelValue{}, "src"), nullptr);
  // A plain string equal to the key is still no match; the result is null, just as for a key
  // absent from a map.
  EXPECT_EQ(findKey(ChannelValue("src"), "src"), nullptr);
}

// Starts each test with a fresh channel that has no handler, which the not-implemented case
// depends on.
class ChannelTest : public ::testing::Test {
 protected:
  MethodChannel channel{"com.zavix.viewer"};
};

TEST_F(ChannelTest, RepliesLaterAndOnlyOnce) {
  int handled = 0;
  channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    ++handled;
    EXPECT_EQ(call.method, "echo");
    // The first answer wins. The three after it, one of each kind, must be dropped without
    // replacing or following it.
    result->success(call.arguments);
    result->success("second");
    result->error("late", "ignored");
    result->notImplemented();
  });
  std::vector<MethodReply> replies;
  channel.invokeMethod("echo", ChannelMap{{"k", int32_t{7}}}, [&](const MethodReply& r) { replies.push_back(r); });
  // Nothing runs before the event loop does.
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(replies.empty());
  ASSERT_TRUE(waitUntil([&] { return !replies.empty(); }));
  // The wait ends at the first reply; draining gives any surplus reply its chance to arrive before
  // the count is checked.
  drainEvents();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, MethodReply::Kind::Success);
  EXPECT_EQ(replies[0].value, ChannelValue(ChannelMap{{"k", int32_t{7}}}));
}

TEST_F(ChannelTest, DroppedResultAnswersAnError) {
  // Returning destroys the unanswered result, and that destruction must produce the reply, or the
  // caller would wait in vain.
  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {});
  const auto reply = callAndWait(channel, "anything", {});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
  EXPECT_EQ(reply->errorCode, "no-reply");
}

TEST_F(ChannelTest, HandlerThatThrowsAnswersOneError) {
  channel.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {
    // Throwing also destroys the unanswered result, so an error could arise twice; the count below
    // checks that only one gets through.
    throw std::runtime_error("boom");
  });
  std::vector<MethodReply> replies;
  channel.invokeMethod("m", {}, [&](const MethodReply& r) { replies.push_back(r); });
  ASSERT_TRUE(waitUntil([&] { return !replies.empty(); }));
  drainEvents();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, MethodReply::Kind::Error);
}

TEST_F(ChannelTest, NoHandlerAnswersNotImplemented) {
  const auto reply = callAndWait(channel, "getSubtitle", ChannelMap{{"src", "x"}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::NotImplemented);
}

TEST_F(ChannelTest, ResultAnsweredOnAnotherThreadArrivesOnTheUiThread) {
  std::thread worker;
  channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    // Moving the result into the thread keeps it alive after the handler returns; left behind, it
    // would be destroyed unanswered.
    worker = std::thread([r = std::move(result)]() mutable { r->success("from worker"); });
  });
  QThread* replyThread = nullptr;
  std::optional<MethodReply> reply;
  channel.invokeMethod("m", {}, [&](const MethodReply& r) {
    replyThread = QThread::currentThread();
    reply = r;
  });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  // Needed before worker goes out of scope, since destroying a joinable std::thread terminates the
  // program.
  worker.join();
  EXPECT_EQ(replyThread, QCoreApplication::instance()->thread());
  EXPECT_EQ(reply->value, ChannelValue("from worker"));
}

TEST_F(ChannelTest, LastInstalledAppHandlerReceivesAllMessages) {
  std::vector<std::string> first, second;
  channel.setAppHandler([&](const std::string& m, const ChannelValue&) { first.push_back(m); });
  channel.sendToApp("a", {});
  // Installed before delivery: the messages already sent go to it as well.
  channel.setAppHandler([&](const std::string& m, const ChannelValue& args) {
    second.push_back(m + ":" + toJson(args));
  });
  channel.sendToApp("b", ChannelMap{{"n", int32_t{2}}});
  channel.sendToApp("c", {});
  EXPECT_TRUE(second.empty());  // asynchronous
  ASSERT_TRUE(waitUntil([&] { return second.size() == 3; }));
  EXPECT_TRUE(first.empty());
  // Sending order survives the change of handler, and empty arguments arrive as a null value.
  EXPECT_EQ(second, (std::vector<std::string>{"a:null", "b:{\"n\":2}", "c:null"}));
}

TEST(ChannelLifetime, ResultOutlivingItsChannelIsHarmless) {
  std::unique_ptr<MethodResult> kept;
  bool replied = false;
  {
    MethodChannel channel("com.zavix.viewer");
    channel.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) { kept = std::move(r); });
    channel.invokeMethod("m", {}, [&](const MethodReply&) { replied = true; });
    // Makes sure the handler has handed over its result before the channel is destroyed at the end
    // of this block.
    ASSERT_TRUE(waitUntil([&] { return kept != nullptr; }));
  }
  // Answered from another thread after the channel has gone, then dropped there.
  std::thread([r = std::move(kept)]() mutable {
    r->success("late");
    r.reset();
  }).join();
  // Gives a reply queued by the thread the chance to run, so that the check below means something.
  drainEvents();
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace zavix
