// The run of a prepared backup over the real channel and dispatcher, exporting recordings made
// by the sample writer; outputs checked with ffprobe.

#include <filesystem>

#include "app/view_model/controller/backup/backup_run.h"
#include "tests/app/backup/backup_test_support.h"

namespace zavix::app::backup_test {
namespace {

namespace fs = std::filesystem;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Base setup runs first, since it makes the shared channel, backup and output folder; a missing
// ffprobe is noticed after that, before any test body runs.
class BackupRunTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    ZAVIX_REQUIRE_PROGRAMS("ffprobe");
  }
  // Destinations always lie in the test's own output folder, and the last field, the channel,
  // stays empty. The RCV tests that need a channel build their request by hand with 0 or 1.
  BackupRequest request(const std::string& src, const std::string& name, bool osd = false) {
    return {q(src), q(out.file(name)), osd, std::nullopt};
  }
  // Runs until the run has ended (or closed has run, for a cancel).
  bool waitEnded(BackupRun& run) {
    // Both ends have to be polled: a run in which every file failed never becomes complete, so
    // waiting for isComplete() alone would use up the 120 seconds.
    return test::waitUntil([&] { return run.isComplete() || run.errorCode() < 0; }, std::chrono::seconds(120));
  }
  // The frame count of the source is checked first, so that two empty probe results cannot pass as
  // equal media. A failed ASSERT here leaves only this helper; the calling test goes on.
  void expectSameMedia(const std::string& src, const std::string& dst) {
    const ProbeResult source = probe(src);
    ASSERT_GT(source.videoFrames, 0) << src;
    EXPECT_EQ(probe(dst), source) << dst;
  }
};

TEST_F(BackupRunTest, FailedFileIsSkippedAndTheRestExported) {
  const Samples& s = Samples::get();
  // A failing copy reports its failure twice (its own message and the final one): the second
  // must not be taken for a failure of the next file.
  BackupRun run(*backup, BackupType::mp4ToMp4,
                {request(s.a, "one.mp4"), request(s.notMp4, "two.mp4"), request(s.c, "three.mp4", true)});
  int changes = 0;
  QObject::connect(&run, &BackupRun::changed, [&] { ++changes; });
  run.start();
  ASSERT_TRUE(waitEnded(run));
  // Messages still queued when the run ends are delivered before the checks, so a late second
  // failure report would show up in failedErrors().
  test::drainEvents();
  EXPECT_TRUE(run.isComplete());
  EXPECT_EQ(run.errorCode(), 0);
  // One entry for the one bad file, although it reports twice. errorCode() stays 0 because a
  // skipped file does not fail the run as a whole.
  EXPECT_EQ(run.failedErrors(), std::vector<int>{-1});
  EXPECT_EQ(run.totalProgress(), 1.0);
  // The index counts from 0 and stays on the last of the three files after the end, which is why
  // the destination and OSD flag below are those of three.mp4.
  EXPECT_EQ(run.fileIndex(), 2);
  EXPECT_EQ(run.currentDst(), q(out.file("three.mp4")));
  EXPECT_EQ(run.currentOsd(), 1);
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(fs::exists(out.file("two.mp4")));
  expectSameMedia(s.a, out.file("one.mp4"));
  expectSameMedia(s.c, out.file("three.mp4"));
  // Zero is a real value here; an empty optional would mean that no estimate exists, as in a
  // failed run.
  EXPECT_EQ(run.remaining(), std::chrono::seconds(0));
}

TEST_F(BackupRunTest, RunWhereEveryFileFailsEndsInError) {
  const Samples& s = Samples::get();
  for (size_t count : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(count);
    std::vector<BackupRequest> requests;
    // With three files the middle one asks for OSD, so failures with and without it follow each
    // other in one run.
    for (size_t i = 0; i < count; ++i) requests.push_back(request(s.notMp4, "bad" + std::to_string(i) + ".mp4", i == 1));
    BackupRun run(*backup, BackupType::mp4ToMp4, requests);
    run.start();
    ASSERT_TRUE(waitEnded(run));
    EXPECT_FALSE(run.isComplete());
    EXPECT_LT(run.errorCode(), 0);
    EXPECT_EQ(run.totalProgress(), 1.0);
    // A single failing file is told through errorCode() alone and leaves the list empty; with
    // three files the list holds three entries.
    EXPECT_EQ(run.failedErrors().size(), count == 1 ? 0u : count);
    EXPECT_FALSE(run.remaining());
    // No export is running any more, so cancel() calls back before it returns and no event loop is
    // needed.
    bool closed = false;
    run.cancel([&] { closed = true; });
    EXPECT_TRUE(closed);  // at once
    for (const auto& r : requests) EXPECT_FALSE(fs::exists(r.dst.toStdString()));
  }
}

TEST_F(BackupRunTest, ProgressRules) {
  struct Row {
    BackupType type;
    int progress, max, error;
    double fileProgress;
    bool complete;
  };
  // Only the closing message completes a file: 2/2 for an MP4 copy, 3/3 for RCV. Other small
  // maxima such as 1/1 or 1/2 count as no progress, so 1 of 2 gives 0.0 and not 0.5. Larger maxima
  // give the fraction, 5 of 10 being 0.5, but are held at 0.99: both 10/10 and 12/10 stop there
  // until the closing message comes.
  const Row table[] = {
      {BackupType::mp4ToMp4, 5, 10, 0, 0.5, false},   {BackupType::mp4ToMp4, 10, 10, 0, 0.99, false},
      {BackupType::rcvToMp4, 1, 1, 0, 0.0, false},    {BackupType::rcvToMp4, 3, 3, 0, 1.0, true},
      {BackupType::rcvToMp4, 2, 2, 0, 0.0, false},    {BackupType::mp4ToMp4, 2, 2, 0, 1.0, true},
      {BackupType::mp4ToMp4, 1, 2, 0, 0.0, false},    {BackupType::rcvToMp4, 12, 10, 0, 0.99, false},
  };
  int row = 0;
  for (const Row& r : table) {
    SCOPED_TRACE(row++);
    // A fresh run for each row keeps one row's progress out of the next. It is never started; the
    // messages are handed to onProgress() directly, and with a single request the closing message
    // completes the whole run.
    BackupRun run(*backup, r.type, {request("/none/src", "x.mp4")});
    run.onProgress(r.progress, r.max, r.error);
    EXPECT_EQ(run.fileProgress(), r.fileProgress);
    EXPECT_EQ(run.isComplete(), r.complete);
  }
}

TEST_F(BackupRunTest, RcvHandlerDropsMessagesOfMaxOne) {
  const Samples& s = Samples::get();
  std::vector<std::pair<int, int>> seen;
  bool finished = false;
  backup->startBackupRCV({q(s.rcv), q(out.file("rcv.mp4")), false, 1}, [&](int p, int m, int e) {
    seen.emplace_back(p, m);
    // An error also ends the wait, so a failed export shows at once in the count of 3/3 below
    // instead of after a timeout.
    if (e < 0 || (p == 3 && m == 3)) finished = true;
  });
  // A first real message proves that the handler is in place before the two made-up ones are sent.
  ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
  channel.sendToApp("backupUpdateProgress", ChannelMap{{"progress", int32_t{1}}, {"max", int32_t{1}}, {"error", int32_t{0}}});
  // The control for the message above: 7/10 takes the same way and must arrive, so a missing 1/1
  // was dropped by the handler and not lost on the channel.
  channel.sendToApp("backupUpdateProgress", ChannelMap{{"progress", int32_t{7}}, {"max", int32_t{10}}, {"error", int32_t{0}}});
  ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(60)));
  test::drainEvents();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{1, 1}), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{7, 10}), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{3, 3}), 1);
  const ProbeResult rcvOut = probe(out.file("rcv.mp4"));
  EXPECT_EQ(rcvOut.kinds.front(), "video");
  EXPECT_GT(rcvOut.videoFrames, 0);
}

TEST_F(BackupRunTest, RcvRunExportsBothChannels) {
  const Samples& s = Samples::get();
  backup->setFolderPath(q(out.path().string()) + "/");
  // With both cameras checked, one list entry turns into two requests, whose outputs end in _CH_1
  // and _CH_2.
  backup->setIsCheckCamera0(true);
  backup->setIsCheckCamera1(true);
  auto entry = std::make_shared<FileListModel>();
  entry->exType = ExType::RCV;
  entry->rcvPath = q(s.rcv);
  entry->isChecked = true;
  const PreparedBackup prepared = backup->prepareMultipleBackup({entry}, BackupType::rcvToMp4);
  BackupRun run(*backup, prepared.type, prepared.data);
  run.start();
  ASSERT_TRUE(waitEnded(run));
  EXPECT_TRUE(run.isComplete());
  EXPECT_TRUE(run.failedErrors().empty());
  for (const char* name : {"A_CH_1.mp4", "A_CH_2.mp4"}) {
    // An RCV source is not compared with its output as the MP4 copies are; video as the first
    // stream and at least one frame are enough.
    const ProbeResult p = probe(out.file(name));
    EXPECT_EQ(p.kinds.front(), "video") << name;
    EXPECT_GT(p.videoFrames, 0) << name;
  }
}

TEST_F(BackupRunTest, CancelWaitsForTheExportAndLeavesNoOutput) {
  const Samples& s = Samples::get();
  struct Row {
    BackupType type;
    size_t requests;
    int cancelAtFile;  // the cancel comes once this file is the current one
  };
  // The third row is the one that cancels during the second of three files, so a finished output
  // exists that the cancel must leave alone.
  const Row table[] = {{BackupType::mp4ToMp4, 1, 0}, {BackupType::mp4ToMp4, 3, 0}, {BackupType::mp4ToMp4, 3, 1},
                       {BackupType::rcvToMp4, 1, 0}};
  int row = 0;
  for (const Row& r : table) {
    SCOPED_TRACE(row++);
    std::vector<BackupRequest> requests;
    for (size_t i = 0; i < r.requests; ++i) {
      // The row counter has already been raised by the trace above, so the first row writes
      // cancel1_0.mp4. Distinct names keep the rows from finding each other's files.
      const std::string name = "cancel" + std::to_string(row) + "_" + std::to_string(i) + ".mp4";
      if (r.type == BackupType::rcvToMp4) {
        requests.push_back({q(s.rcv), q(out.file(name)), true, 0});
      } else {
        requests.push_back(request(i == 0 ? s.a : s.b, name, true));
      }
    }
    BackupRun run(*backup, r.type, requests);
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return run.fileIndex() >= r.cancelAtFile; }, std::chrono::seconds(60)));
    bool closed = false;
    run.cancel([&] { closed = true; });
    EXPECT_TRUE(run.isCanceling());
    // An export is still under way, so the callback must wait for it, unlike the cancel of a run
    // that has already ended.
    EXPECT_FALSE(closed);
    ASSERT_TRUE(test::waitUntil([&] { return closed; }, std::chrono::seconds(60)));
    EXPECT_FALSE(run.isComplete());
    // Whatever the native side still sends after the close writes nothing either.
    test::waitUntil([] { return Dispatcher::runningWorkers() == 0; });
    test::drainEvents();
    for (size_t i = 0; i < requests.size(); ++i) {
      // Files before the cancelled one stay: with cancelAtFile 1, file 0 exists while 1 and 2 do
      // not. Only file 0 can be kept in this table, hence the comparison with s.a.
      const bool kept = static_cast<int>(i) < r.cancelAtFile;
      EXPECT_EQ(fs::exists(requests[i].dst.toStdString()), kept) << i;
      if (kept) expectSameMedia(s.a, requests[i].dst.toStdString());
    }
  }
}

TEST_F(BackupRunTest, UnwritableFolderStopsTheRunBeforeItStarts) {
  const Samples& s = Samples::get();
  // A plain file standing where a folder is expected is the second kind of bad target, next to a
  // path that does not exist.
  test::writeFile(out.file("plain"), "x");
  for (const std::string& folder : {out.file("missing"), out.file("plain")}) {
    SCOPED_TRACE(folder);
    // The good request comes first, so checking each folder only when its turn came would already
    // have exported ok.mp4.
    const std::vector<BackupRequest> requests{request(s.a, "ok.mp4"), {q(s.b), q(folder + "/b.mp4"), false, {}}};
    BackupRun run(*backup, BackupType::mp4ToMp4, requests);
    run.start();
    EXPECT_NE(run.folderProblem(), "");
    EXPECT_TRUE(run.folderProblem().contains("missing") || run.folderProblem().contains("plain"));
    // Gives an export started by mistake the time to write its file before the check that there is
    // none.
    test::waitUntil([] { return Dispatcher::runningWorkers() == 0; });
    test::drainEvents();
    EXPECT_FALSE(fs::exists(out.file("ok.mp4")));  // nothing was started
    EXPECT_EQ(run.currentDst(), "");
    EXPECT_FALSE(run.remaining());
    bool closed = false;
    run.cancel([&] { closed = true; });
    EXPECT_TRUE(closed);
  }
}

TEST_F(BackupRunTest, RemainingTimeOnceAFileHasMadeProgress) {
  const Samples& s = Samples::get();
  BackupRun run(*backup, BackupType::mp4ToMp4, {request(s.a, "r1.mp4", true), request(s.b, "r2.mp4", true)});
  EXPECT_FALSE(run.remaining());
  run.start();
  EXPECT_FALSE(run.remaining());
  // The file index is watched too, because a short first file can finish between two polls and put
  // the progress back to 0.
  ASSERT_TRUE(test::waitUntil([&] { return run.fileProgress() > 0 || run.fileIndex() > 0; }, std::chrono::seconds(60)));
  EXPECT_TRUE(run.remaining());
  ASSERT_TRUE(waitEnded(run));
  EXPECT_EQ(run.remaining(), std::chrono::seconds(0));
  expectSameMedia(s.b, out.file("r2.mp4"));
}

}  // namespace
}  // namespace zavix::app::backup_test
