// Recordings the camera never closed: the load marks them, the list offers "Recover…" with the
// nearest healthy recording of the same camera as reference, and the recovery through the real
// dispatcher writes a uniquely named file beside the source that joins the list and plays.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/system/app/app_locale.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/recover_dialog.h"
#include "platform/video_player.h"
#include "tests/app/library/library_fixture.h"

namespace zavix::app {
namespace {

namespace fs = std::filesystem;

// Makes real recordings, strips the index from some of them and follows their repair from the
// failed play to the new file in the list. An entry counts as corrupted only once playing it has
// failed, so tests cut the files, load the folder and play the entry before they ask for recovery.
// recoverJobs then pairs each damaged half with a reference, showRecoverDialog lets the user
// change that choice, and recoverMP4 does the work and reports through a callback. Results are
// checked in the list, in the selection and on disk.
uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The file as a camera leaves it when the power goes: its header and its media data, no index.
void cutIndex(const QString& path) {
  const std::string bytes = test::readFile(path.toStdString());
  std::string kept;
  bool hadIndex = false;
  // Walks the top-level MP4 boxes. Each starts with a four-byte big-endian size that includes its
  // eight-byte header, then a four-letter type: 00 00 00 18 followed by ftyp is a 24-byte box, so
  // the next one starts at 24.
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const uint32_t size = bigEndian32(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    // A size below 8 can't cover the header, and a size of 0 would keep the loop in place forever.
    // The special sizes 0 and 1 of the format are refused as well.
    ASSERT_GE(size, 8u);
    ASSERT_LE(at + size, bytes.size());
    // Only these two boxes are copied, so anything else at the top level goes along with the
    // index.
    if (type == "ftyp" || type == "mdat") kept += bytes.substr(at, size);
    hadIndex = hadIndex || type == "moov";
    at += size;
  }
  // If there was no index to remove, the file would not have become damaged and the test would
  // prove nothing.
  ASSERT_TRUE(hadIndex);
  test::writeFile(path.toStdString(), kept);
}

// The pattern matches both x_recovered.mp4 and x_recovered(1).mp4. Sorting by name puts the CH0
// file before the CH1 file.
QStringList recoveredFiles(const fs::path& folder) {
  return QDir(QString::fromStdString(folder.string()))
      .entryList({QStringLiteral("*_recovered*")}, QDir::Files, QDir::Name);
}

class Recover : public LibraryTest {
 protected:
  // Several tests compare literal English texts, so the language must not depend on the system or
  // on an earlier test.
  void SetUp() override { ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish))); }
  void TearDown() override {
    // The fixture's closing accepts dialogs; a reference question accepted then would start work.
    for (QWidget* w : QApplication::allWidgets())
      if (auto* dialog = qobject_cast<RecoverDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    // The players are released before the events are drained, so that what they leave in the queue
    // is handled while the fixture still exists.
    video->disposeVideo();
    test::drainEvents();
  }

  // Front and rear (or front only) files of one moment; returns the front then the rear.
  QStringList recording(const char* time, const char* form = "ch", bool frontOnly = false) {
    // Short, small and silent recordings keep the tests quick, yet they hold real video that can
    // play and be recovered.
    std::vector<std::string> args{"pair", dir.path().string(), "--time", time, "--trigger", "N", "--form", form,
                                  "--duration", "3", "--size", "160x90", "--no-audio"};
    if (frontOnly) args.push_back("--front-only");
    return printedPaths(args);
  }
  // Adds the folder directly instead of going through the picker, so no entry is played by the
  // load. The cut recordings are therefore still unmarked when a test starts.
  void loadFolder() {
    QString error;
    ASSERT_TRUE(sideBar->addVideoDirectory(qs(dir.path().string()), ExType::MP4, &error)) << error.toStdString();
    sideBar->rebuildTabLists(true);
  }
  // Matches either half, so a pair can be found by its front or its rear file. Returns null when
  // no entry holds the file.
  std::shared_ptr<FileListModel> entryWith(const QString& file) const {
    for (const auto& entry : sideBar->fileList())
      if (entry->filePath == file || entry->filePathRear == file) return entry;
    return nullptr;
  }
  std::optional<bool> play(const std::shared_ptr<FileListModel>& entry) {
    return await([&](auto done) { sideBar->playVideo(&window, entry, true, done); });
  }
  // Plays a damaged entry to its failure and dismisses the alert.
  void playToFailure(const std::shared_ptr<FileListModel>& entry) {
    ASSERT_TRUE(entry);
    EXPECT_EQ(play(entry), false);
    // The alert may appear after the play result is reported, so it is waited for separately.
    ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
    EXPECT_EQ(alertOnScreen(), QStringLiteral("MP4 File is Corrupted"));
    // A later check for an alert would otherwise find this one.
    closeDialogs();
  }

  // A folder of one camera family at 10:00 and 10:15, the other family's file at 10:10:01, a cut
  // recording at 10:11 already played to its failure, and the cut pair of 10:10 not yet played.
  void cameraFolder() {
    // Measured from the cut pair at 10:10, the healthy files of its family are 10 minutes before
    // and 5 minutes after, so the later pair is the expected reference. The files at 10:10:01 and
    // 10:11 are nearer but must be passed over.
    early = recording("20240101_100000");
    late = recording("20240101_101500");
    otherFamily = recording("20240101_101001", "fr", true);
    failedNear = recording("20240101_101100", "ch", true);
    cut = recording("20240101_101000");
    // The tests index both halves, so a pair that was not written completely has to stop here.
    ASSERT_EQ(cut.size(), 2);
    // The files are cut before the folder is loaded, so the side bar never sees them intact.
    for (const QString& file : cut + failedNear) cutIndex(file);
    loadFolder();
    playToFailure(entryWith(failedNear.front()));
  }

  // In each pair the front file is at index 0 and the rear file at index 1.
  QStringList early, late, otherFamily, failedNear, cut;
};

TEST_F(Recover, AFailedCutRecordingOffersRecoverWithTheNearestSameCameraReferences) {
  cameraFolder();
  const auto entry = entryWith(cut.front());
  ASSERT_TRUE(entry);
  // Loading alone does not classify the entry as corrupted; the failed play below does.
  EXPECT_FALSE(sideBar->isCorruptedMP4(*entry));
  playToFailure(entry);
  EXPECT_TRUE(entry->playFailed);
  EXPECT_TRUE(sideBar->isCorruptedMP4(*entry));

  FileListView view(sideBar, &window);
  view.rowModel()->setEntries(sideBar->fileList());
  // The view was given the same list, so an index in it is also the row in the view.
  const int row = static_cast<int>(sideBar->fileList().indexOf(entry));
  // The caller owns the menu that createContextMenu returns, hence the unique_ptr.
  std::unique_ptr<QMenu> menu(view.createContextMenu(row));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Recover…"));
  // A healthy entry keeps its own menu, without the recovery.
  const int healthyRow = static_cast<int>(sideBar->fileList().indexOf(entryWith(late.front())));
  std::unique_ptr<QMenu> healthy(view.createContextMenu(healthyRow));
  ASSERT_NE(healthy, nullptr);
  for (QAction* action : healthy->actions()) EXPECT_NE(action->text(), QStringLiteral("Recover…"));

  // Both halves lost their index: two jobs, each against its own camera's nearest healthy file
  // (not the failed 10:11 one, not the other family's 10:10:01).
  const auto jobs = sideBar->recoverJobs(*entry);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].src, cut[0]);
  EXPECT_FALSE(jobs[0].rear);
  EXPECT_EQ(jobs[0].ref, late[0]);
  EXPECT_EQ(jobs[1].src, cut[1]);
  EXPECT_TRUE(jobs[1].rear);
  EXPECT_EQ(jobs[1].ref, late[1]);

  // Of a pair with one healthy half only the cut half is recovered.
  const QStringList half = recording("20240101_120000");
  cutIndex(half[1]);
  // These files were made after the load and are in no list, so the entry is put together by hand.
  auto pair = std::make_shared<FileListModel>();
  pair->filePath = half[0];
  pair->filePathRear = half[1];
  // The distance to the references is measured from this moment: 10:15 is 1 h 45 min away and
  // 10:00 is two hours, so the later pair wins again.
  pair->dateTime = QDateTime(QDate(2024, 1, 1), QTime(12, 0));
  const auto halfJobs = sideBar->recoverJobs(*pair);
  ASSERT_EQ(halfJobs.size(), 1u);
  EXPECT_EQ(halfJobs[0].src, half[1]);
  EXPECT_EQ(halfJobs[0].ref, late[1]);
}

TEST_F(Recover, OutputNamesAreUniqueForTheRun) {
  const QString folder = qs(dir.path().string());
  const QString src = folder + QStringLiteral("/20240101_101000_N_CH0.mp4");
  const QString first = folder + QStringLiteral("/20240101_101000_N_CH0_recovered.mp4");
  // Taken on disk, then taken by an earlier recovery of the run (written or not).
  test::writeFile(first.toStdString(), "x");
  EXPECT_EQ(sideBar->recoveredPath(src), folder + QStringLiteral("/20240101_101000_N_CH0_recovered(1).mp4"));
  // The name ending in (1) was never written, but it was handed out once and so stays taken.
  EXPECT_EQ(sideBar->recoveredPath(src), folder + QStringLiteral("/20240101_101000_N_CH0_recovered(2).mp4"));
  QFile::remove(first);
  // The plain name was only blocked by the file on disk and never handed out, so it is free as
  // soon as the file is gone.
  EXPECT_EQ(sideBar->recoveredPath(src), first);
  // By now the plain name, (1) and (2) have all been handed out, though none of them exists on
  // disk.
  EXPECT_EQ(sideBar->recoveredPath(src), folder + QStringLiteral("/20240101_101000_N_CH0_recovered(3).mp4"));
}

TEST_F(Recover, TheReferenceQuestionShowsTheDefaultAndTakesAnotherPick) {
  cameraFolder();
  const auto entry = entryWith(cut.front());
  playToFailure(entry);
  sideBar->showRecoverDialog(&window, entry);
  auto* dialog = visibleDialog<RecoverDialog>("recoverDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->jobs().size(), 2u);
  EXPECT_EQ(dialog->referenceBox(0)->path(), late[0]);
  EXPECT_EQ(dialog->referenceBox(1)->path(), late[1]);
  EXPECT_EQ(dialog->recoverButton()->accessibleName(), QStringLiteral("Recover"));
  EXPECT_TRUE(dialog->recoverButton()->isEnabled());

  QTest::mouseClick(dialog->chooseButton(0), Qt::LeftButton);
  auto* picker = visibleDialog<QFileDialog>("recoverReferenceDialog");
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->nameFilters().join(u';').contains(QStringLiteral("*.mp4")));
  picker->selectFile(early[0]);
  // Called through QDialog because QFileDialog makes accept protected.
  static_cast<QDialog*>(picker)->accept();
  test::drainEvents();
  EXPECT_EQ(dialog->referenceBox(0)->path(), early[0]);
  // The new choice must reach the job of the front half and leave the rear half's job alone.
  EXPECT_EQ(dialog->jobs()[0].ref, early[0]);
  EXPECT_EQ(dialog->jobs()[1].ref, late[1]);

  // The source itself is no reference.
  QTest::mouseClick(dialog->chooseButton(1), Qt::LeftButton);
  picker = visibleDialog<QFileDialog>("recoverReferenceDialog");
  ASSERT_NE(picker, nullptr);
  // Picking the damaged file as its own reference is ignored, and the earlier choice stays.
  picker->selectFile(cut[1]);
  static_cast<QDialog*>(picker)->accept();
  test::drainEvents();
  EXPECT_EQ(dialog->jobs()[1].ref, late[1]);

  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  test::drainEvents();
  EXPECT_EQ(visibleDialog<RecoverDialog>("recoverDialog"), nullptr);
  // Cancelling the question must leave no recovery running and no output behind.
  EXPECT_FALSE(sideBar->isRecovering());
  EXPECT_TRUE(recoveredFiles(dir.path()).isEmpty());
}

TEST_F(Recover, WithoutACandidateRecoverWaitsForAChosenReference) {
  // The only recording in the folder is the damaged one, so there is nothing to propose as a
  // reference.
  const QStringList alone = recording("20240101_101000", "ch", true);
  cutIndex(alone[0]);
  loadFolder();
  const auto entry = entryWith(alone[0]);
  playToFailure(entry);
  sideBar->showRecoverDialog(&window, entry);
  auto* dialog = visibleDialog<RecoverDialog>("recoverDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->referenceBox(0)->path().isEmpty());
  EXPECT_FALSE(dialog->recoverButton()->isEnabled());
  std::optional<bool> started;
  // Passes the jobs with their empty reference past the disabled button. The refusal is reported
  // before the call returns, as the next check does not wait.
  sideBar->recoverMP4(&window, entry, dialog->jobs(), [&](bool ok) { started = ok; });
  EXPECT_EQ(started, false);
  EXPECT_FALSE(sideBar->isRecovering());
  // The test writes no such file: a path is enough to enable the button, and whether it is a
  // usable recording shows only during recovery.
  dialog->setReference(0, qs(dir.file("other.mp4")));
  EXPECT_TRUE(dialog->recoverButton()->isEnabled());
}

TEST_F(Recover, RecoveredPairJoinsTheListAsOneEntryAndPlays) {
  cameraFolder();
  const auto entry = entryWith(cut.front());
  playToFailure(entry);
  const qsizetype before = sideBar->fileList().size();

  std::optional<bool> result;
  sideBar->showRecoverDialog(&window, entry, [&](bool ok) { result = ok; });
  auto* dialog = visibleDialog<RecoverDialog>("recoverDialog");
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->recoverButton(), Qt::LeftButton);
  // The recovery works on real files in the background, hence the long limit. The wait ends as
  // soon as the result arrives.
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
  ASSERT_EQ(result, true) << alertOnScreen().value_or(QString()).toStdString();

  const QString front = QFileInfo(cut[0]).absolutePath() + QStringLiteral("/20240101_101000_N_CH0_recovered.mp4");
  const QString rear = QFileInfo(cut[1]).absolutePath() + QStringLiteral("/20240101_101000_N_CH1_recovered.mp4");
  EXPECT_EQ(recoveredFiles(dir.path()), (QStringList{QFileInfo(front).fileName(), QFileInfo(rear).fileName()}));
  // Two new files but one new entry, because front and rear are grouped under their common moment.
  ASSERT_EQ(sideBar->fileList().size(), before + 1);
  const auto added = entryWith(front);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->filePathRear, rear);
  // The added suffix must not keep the date from being read out of the name.
  EXPECT_EQ(added->dateTime, entry->dateTime);
  EXPECT_EQ(main->selectedFile(), added);
  EXPECT_TRUE(added->isSelected);
  ASSERT_NE(video->frontPlayer(), nullptr);
  ASSERT_NE(video->rearPlayer(), nullptr);
  // A duration above zero shows that each output was opened as a video and not merely written.
  EXPECT_GT(video->frontPlayer()->value().duration.count(), 0);
  EXPECT_GT(video->rearPlayer()->value().duration.count(), 0);
  ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
  EXPECT_TRUE(alertOnScreen()->contains(QStringLiteral("Recovered"))) << alertOnScreen()->toStdString();
  closeDialogs();
  // The sources are left as they were.
  EXPECT_TRUE(sideBar->isCorruptedMP4(*entry));

  // Again: new names, the first outputs untouched.
  result.reset();
  sideBar->recoverMP4(&window, entry, sideBar->recoverJobs(*entry), [&](bool ok) { result = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(result, true);
  // Two outputs from each run: the second run took fresh names instead of writing over the first
  // ones.
  EXPECT_EQ(recoveredFiles(dir.path()).size(), 4);
  EXPECT_TRUE(entryWith(QFileInfo(front).absolutePath() + QStringLiteral("/20240101_101000_N_CH0_recovered(1).mp4")));
  closeDialogs();
}

TEST_F(Recover, CancelLeavesNoFileAndNoEntry) {
  cameraFolder();
  const auto entry = entryWith(cut.front());
  playToFailure(entry);
  const qsizetype before = sideBar->fileList().size();
  std::optional<bool> result;
  sideBar->recoverMP4(&window, entry, sideBar->recoverJobs(*entry), [&](bool ok) { result = ok; });
  // The call returns while the work is still going on, which is what makes it possible to cancel.
  EXPECT_TRUE(sideBar->isRecovering());
  sideBar->cancelRecovery();
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
  // A cancelled run still reports, with false, so a caller waiting for the callback is not left
  // hanging.
  EXPECT_EQ(result, false);
  EXPECT_FALSE(sideBar->isRecovering());
  EXPECT_TRUE(recoveredFiles(dir.path()).isEmpty());
  EXPECT_EQ(sideBar->fileList().size(), before);
  // Cancelling was the user's own wish, so no message follows, unlike a failed recovery.
  EXPECT_FALSE(alertOnScreen().has_value());
}

TEST_F(Recover, AFailedRecoveryNamesTheReasonAndAddsNothing) {
  cameraFolder();
  const auto entry = entryWith(cut.front());
  playToFailure(entry);
  const qsizetype before = sideBar->fileList().size();
  // A reference that is no recording at all.
  const QString junk = qs(dir.file("junk.mp4"));
  test::writeFile(junk.toStdString(), std::string(4096, 'j'));
  // A single job for the front half, given as source, reference and the rear flag. It bypasses
  // recoverJobs, which would have chosen a healthy reference.
  std::vector<SideBarController::RecoverJob> jobs{{cut[0], junk, false}};
  std::optional<bool> result;
  sideBar->recoverMP4(&window, entry, jobs, [&](bool ok) { result = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(result, false);
  ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
  // Compared with the translated text of the reference error, so a message for some other failure
  // would not pass.
  EXPECT_EQ(alertOnScreen(), qtTrId("recover.error_reference"));
  EXPECT_TRUE(recoveredFiles(dir.path()).isEmpty());
  EXPECT_EQ(sideBar->fileList().size(), before);
  closeDialogs();
}

TEST_F(Recover, EveryNoticeSpeaksBothLanguages) {
  const char* ids[] = {"recover.done",           "recover.front",          "recover.rear",
                       "recover.error_source",   "recover.error_reference", "recover.error_mismatch",
                       "recover.error_write",    "recover.error_nothing",  "recover.error_unavailable"};
  // English comes last, so the check after the loop reads the English text.
  for (const char* locale : {kLocaleJapanese, kLocaleEnglish}) {
    ASSERT_TRUE(setAppLocale(QString::fromLatin1(locale)));
    // qtTrId returns the id itself when a translation is missing, so a result that differs from
    // the id shows that the text exists.
    for (const char* id : ids) EXPECT_NE(qtTrId(id), QLatin1String(id)) << locale << " " << id;
  }
  // The notice needs its placeholder, or there would be no place to fill in a value.
  EXPECT_TRUE(qtTrId("recover.done").contains(QStringLiteral("%1")));
}

}  // namespace
}  // namespace zavix::app
