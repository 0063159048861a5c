// The choices of the backup dialogs turned into requests: output names, the single and batch
// preparations, the default folder, the RCV start information and the folder check.

#include <unistd.h>

#include <filesystem>
#include <optional>

#include <QDir>
#include <QStandardPaths>

#include "app/system/shared_preferences/preferences.h"
#include "tests/app/backup/backup_test_support.h"

namespace zavix::app::backup_test {
namespace {

namespace fs = std::filesystem;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Builds a bare MP4 entry. A missing path stands for a channel without a file, and the tick flags
// are left as the model sets them, so a test that needs an entry ticked has to do it itself.
std::shared_ptr<FileListModel> mp4(std::optional<QString> front, std::optional<QString> rear, CameraChannelType type) {
  auto e = std::make_shared<FileListModel>();
  e->exType = ExType::MP4;
  e->filePath = std::move(front);
  e->filePathRear = std::move(rear);
  e->cameraType = type;
  return e;
}

// Keeps only the destinations, in request order, so a comparison checks the order of the exports
// as well as their names.
std::vector<QString> dsts(const PreparedBackup& p) {
  std::vector<QString> out;
  for (const auto& r : p.data) out.push_back(r.dst);
  return out;
}

TEST(BackupNames, ChannelIsSpeltOutInTheName) {
  const std::pair<const char*, const char*> table[] = {
      {"20240105_103000F_N.mp4", "20240105_103000_N_CH_1.mp4"},
      {"20240105_103000R_E.mp4", "20240105_103000_E_CH_2.mp4"},
      {"20240105_103000f_N.mp4", "20240105_103000_N_CH_1.mp4"},
      {"20240105_103000_N_CH0.mp4", "20240105_103000_N_CH_1.mp4"},
      {"20240105_103000_N_CH1.mp4", "20240105_103000_N_CH_2.mp4"},
      {"20240105_103000X_N.mp4", "20240105_103000X_N.mp4"},
      {"20240105__N.mp4", "20240105__N.mp4"},
      {"clip.mp4", "clip.mp4"},
  };
  // An F, f or R after the time is taken out and returns as a channel suffix, while the zero-based
  // CH0 and CH1 become CH_1 and CH_2: 20240105_103000R_E.mp4 turns into
  // 20240105_103000_E_CH_2.mp4. Names that do not fit the pattern, such as one with an X there or
  // with no time at all, come back unchanged.
  for (const auto& [in, expected] : table) EXPECT_EQ(BackupController::_checkFullName(in), expected) << in;
}

TEST_F(BackupTest, OutputNamesNeverCollide) {
  const QString F = q(out.path().string()) + "/";
  test::writeFile(out.file("clip.mp4"), "x");
  test::writeFile(out.file("clip(1).mp4"), "x");
  backup->setFolderPath(F);
  backup->setFileName("clip.mp4");
  backup->setIsCheckCamera0(true);
  backup->setIsCheckCamera1(false);
  // The folder already holds clip.mp4 and clip(1).mp4, so the first free name is clip(2).mp4.
  const auto single = backup->prepareSingleBackup(*mp4(QString("/rec/clip.mp4"), std::nullopt, CameraChannelType::CH_1));
  ASSERT_TRUE(single);
  EXPECT_EQ(dsts(*single), std::vector<QString>{F + "clip(2).mp4"});

  // Two recordings of one name from two folders, front and rear of a pair: one name each.
  std::vector<std::shared_ptr<FileListModel>> list{
      mp4(QString("/card1/clip.mp4"), std::nullopt, CameraChannelType::CH_1),
      mp4(QString("/card2/clip.mp4"), std::nullopt, CameraChannelType::CH_1),
      mp4(QString("/card1/20240105_103000F_N.mp4"), QString("/card1/20240105_103000R_N.mp4"), CameraChannelType::ALL),
      mp4(QString("/card2/20240105_103000F_N.mp4"), std::nullopt, CameraChannelType::CH_1)};
  // Ticks the entry and both of its channels, even where there is no rear file. Such an entry
  // still gives one request, which is why four entries lead to five destinations below.
  for (auto& e : list) e->isChecked = e->isCheckCamera0 = e->isCheckCamera1 = true;
  // The single save above was only prepared and wrote nothing, so clip(2).mp4 is free again here.
  // Within one batch a name already given out counts as taken, so the second clip.mp4 moves on to
  // clip(3).mp4, and the second front file gets its number after the channel suffix.
  const PreparedBackup batch = backup->prepareMultipleBackup(list, BackupType::mp4ToMp4);
  EXPECT_EQ(batch.type, BackupType::mp4ToMp4);
  EXPECT_EQ(dsts(batch), (std::vector<QString>{F + "clip(2).mp4", F + "clip(3).mp4", F + "20240105_103000_N_CH_1.mp4",
                                               F + "20240105_103000_N_CH_2.mp4", F + "20240105_103000_N_CH_1(1).mp4"}));
  // Preparing touches nothing on disk.
  EXPECT_FALSE(fs::exists(out.file("clip(2).mp4")));

  auto rcv = std::make_shared<FileListModel>();
  rcv->exType = ExType::RCV;
  rcv->rcvPath = "/card1/A.rcv";
  rcv->isChecked = true;
  // A copy with its own path: both recordings are called A.rcv and would want the same output
  // names.
  auto rcvTwin = std::make_shared<FileListModel>(*rcv);
  rcvTwin->rcvPath = "/card2/A.rcv";
  // Camera 0 is still on from the single save above, so from here both channels are chosen.
  backup->setIsCheckCamera1(true);
  const PreparedBackup rcvBatch = backup->prepareMultipleBackup({rcv, rcvTwin}, BackupType::rcvToMp4);
  EXPECT_EQ(rcvBatch.type, BackupType::rcvToMp4);
  // Each recording gives two requests with the same source, told apart by the channel in the last
  // field. The number is added after the suffix, so the second A.rcv yields A_CH_1(1).mp4 and
  // A_CH_2(1).mp4.
  EXPECT_EQ(rcvBatch.data,
            (std::vector<BackupRequest>{{"/card1/A.rcv", F + "A_CH_1.mp4", false, 0},
                                        {"/card1/A.rcv", F + "A_CH_2.mp4", false, 1},
                                        {"/card2/A.rcv", F + "A_CH_1(1).mp4", false, 0},
                                        {"/card2/A.rcv", F + "A_CH_2(1).mp4", false, 1}}));
}

TEST_F(BackupTest, SingleSaveRequestsFollowTheChoice) {
  const QString F = q(out.path().string()) + "/";
  const QString front = "/rec/20240105_103000F_N.mp4", rear = "/rec/20240105_103000R_N.mp4";
  const QString rcvPath = "/rec/A.rcv";
  struct Row {
    ExType ex;
    CameraChannelType type;
    bool cam0, cam1;
    bool hasRear;
    // No value means that nothing can be prepared, as when neither channel is ticked.
    std::optional<std::vector<BackupRequest>> expected;
  };
  // Every MP4 row starts from this front name. When the rear file of a pair is saved, its CH_2
  // name is derived from it too.
  const QString N = "20240105_103000F_N.mp4";
  const QString frontDst = F + "20240105_103000_N_CH_1.mp4", rearDst = F + "20240105_103000_N_CH_2.mp4";
  // For MP4 the last field is set only when front and rear are exported together, because a lone
  // file is named by its source alone. An RCV request carries its channel in every case, since one
  // source holds both. A two-channel RCV gets a channel suffix even with one box ticked, while a
  // rear-only one keeps A.mp4.
  const Row table[] = {
      {ExType::MP4, CameraChannelType::ALL, true, true, true, {{{front, frontDst, true, 0}, {rear, rearDst, true, 1}}}},
      {ExType::MP4, CameraChannelType::ALL, true, false, true, {{{front, frontDst, true, std::nullopt}}}},
      {ExType::MP4, CameraChannelType::ALL, false, true, true, {{{rear, rearDst, true, std::nullopt}}}},
      {ExType::MP4, CameraChannelType::CH_1, true, false, false, {{{front, frontDst, true, std::nullopt}}}},
      {ExType::MP4, CameraChannelType::CH_2, false, true, true, {{{rear, frontDst, true, std::nullopt}}}},
      // A rear-only choice kept from an earlier dialog on a front-only entry saves the file it has.
      {ExType::MP4, CameraChannelType::CH_1, false, true, false, {{{front, frontDst, true, std::nullopt}}}},
      {ExType::MP4, CameraChannelType::ALL, false, false, true, std::nullopt},
      {ExType::RCV, CameraChannelType::ALL, true, true, false,
       {{{rcvPath, F + "A_CH_1.mp4", true, 0}, {rcvPath, F + "A_CH_2.mp4", true, 1}}}},
      {ExType::RCV, CameraChannelType::ALL, false, true, false, {{{rcvPath, F + "A_CH_2.mp4", true, 1}}}},
      {ExType::RCV, CameraChannelType::CH_2, false, true, false, {{{rcvPath, F + "A.mp4", true, 1}}}},
      {ExType::RCV, CameraChannelType::ALL, false, false, false, std::nullopt},
  };
  // The folder and the OSD choice hold for all rows. The file name and the two ticks are set again
  // in each row, since the controller keeps them between calls.
  backup->setFolderPath(F);
  backup->setUseOsd(true);
  int row = 0;
  for (const Row& r : table) {
    SCOPED_TRACE(row++);
    FileListModel entry;
    entry.exType = r.ex;
    entry.cameraType = r.type;
    if (r.ex == ExType::RCV) {
      entry.rcvPath = rcvPath;
      backup->setFileName("A.mp4");
    } else {
      // A rear-only row leaves filePath empty, so its source can only come from filePathRear.
      if (r.type != CameraChannelType::CH_2) entry.filePath = front;
      if (r.hasRear) entry.filePathRear = rear;
      backup->setFileName(N);
    }
    backup->setIsCheckCamera0(r.cam0);
    backup->setIsCheckCamera1(r.cam1);
    const auto prepared = backup->prepareSingleBackup(entry);
    // Stops the test on a mismatch, so that the expected value is read below only when there is
    // one.
    ASSERT_EQ(prepared.has_value(), r.expected.has_value());
    if (!prepared) continue;
    EXPECT_EQ(prepared->type, r.ex == ExType::RCV ? BackupType::rcvToMp4 : BackupType::mp4ToMp4);
    EXPECT_EQ(prepared->data, *r.expected);
  }
}

TEST_F(BackupTest, DefaultFolderAndPickers) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/";
  const QString here = q(out.path().string()) + "/";
  UserPreferences::setBackupPath(here);
  EXPECT_EQ(backup->getDefaultPath(), here);
  // The remembered folder does not exist, so the default falls back to the documents folder.
  UserPreferences::setBackupPath(here + "gone/");
  EXPECT_EQ(backup->getDefaultPath(), documents);

  QString suggested;
  backup->folderPicker = [&](QWidget*, const QString& s) -> std::optional<QString> {
    suggested = s;
    return here + "sub";
  };
  ASSERT_TRUE(backup->getFolderPath(nullptr));
  // The picker is offered the default folder without its closing slash.
  EXPECT_EQ(suggested, documents.chopped(1));
  // The picked path comes back without a slash. The controller adds one and also remembers the
  // folder in the preferences.
  EXPECT_EQ(backup->folderPath(), here + "sub/");
  EXPECT_EQ(UserPreferences::getBackupPath(), here + "sub/");

  backup->filePicker = [&](QWidget*, const QString&) -> std::optional<QString> { return here + "named"; };
  ASSERT_TRUE(backup->getFilePath(nullptr));
  // A name typed without an extension gets .mp4, and the folder becomes the one that holds the
  // picked file.
  EXPECT_EQ(backup->fileName(), "named.mp4");
  EXPECT_EQ(backup->folderPath(), here);
  backup->filePicker = [](QWidget*, const QString&) -> std::optional<QString> { return std::nullopt; };
  // A cancelled picker returns false and leaves the earlier name in place.
  EXPECT_FALSE(backup->getFilePath(nullptr));
  EXPECT_EQ(backup->fileName(), "named.mp4");
}

TEST_F(BackupTest, SingleDialogOfAnRcvReadsItsStartInfo) {
  const Samples& s = Samples::get();
  UserPreferences::setBackupPath(q(out.path().string()) + "/");
  // Switched off first, so that finding it on below shows that reading the start information
  // ticked it.
  backup->setIsCheckCamera0(false);
  FileListModel entry;
  entry.exType = ExType::RCV;
  entry.rcvPath = q(s.rcv);
  bool done = false;
  backup->initSingleDialog(entry, [&] { done = true; });
  // The answer arrives through the event loop. The entry is filled in by then, so it has to stay
  // alive until the callback has run.
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(entry.cameraType, CameraChannelType::ALL);
  EXPECT_TRUE(entry.dateTime.isValid());
  EXPECT_TRUE(backup->isCheckCamera0());
  EXPECT_TRUE(backup->isCheckCamera1());
  EXPECT_EQ(backup->fileName(), "A.mp4");
  EXPECT_EQ(backup->folderPath(), q(out.path().string()) + "/");

  // A file that is no RCV leaves everything as it was.
  backup->setFileName("kept.mp4");
  backup->setFolderPath("/kept/");
  backup->setIsCheckCamera1(false);
  FileListModel bogus;
  bogus.exType = ExType::RCV;
  bogus.rcvPath = q(s.a);
  done = false;
  backup->initSingleDialog(bogus, [&] { done = true; });
  // The callback also runs when reading fails; without that a waiting dialog would never hear
  // back.
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(bogus.cameraType, CameraChannelType::UNKNOWN);
  EXPECT_EQ(backup->fileName(), "kept.mp4");
  EXPECT_EQ(backup->folderPath(), "/kept/");
  EXPECT_FALSE(backup->isCheckCamera1());
}

TEST_F(BackupTest, FolderThatCannotBeWrittenIsTold) {
  // A plain file, used below as a path that exists but is no folder.
  test::writeFile(out.file("file"), "x");
  // An empty text means that the folder can be used. A missing path, a plain file and an empty
  // path each give a message instead.
  EXPECT_EQ(BackupController::folderProblem(q(out.path().string()) + "/"), "");
  EXPECT_NE(BackupController::folderProblem(q(out.file("missing"))), "");
  EXPECT_NE(BackupController::folderProblem(q(out.file("file"))), "");
  EXPECT_NE(BackupController::folderProblem(""), "");
  if (geteuid() != 0) {  // root writes through permission bits
    fs::create_directory(out.file("locked"));
    // Read and execute without write: the folder can be opened and listed, but takes no new file.
    fs::permissions(out.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(BackupController::folderProblem(q(out.file("locked"))), "");
    fs::permissions(out.file("locked"), fs::perms::owner_all);
  }
  // The check leaves nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zavix::app::backup_test
