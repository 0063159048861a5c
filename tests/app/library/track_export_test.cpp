// "Export track…" from the file list: the format question, the save dialog's unique name, the
// records read through the real dispatcher and a file that other tools read, never replacing one.

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/system/app/app_locale.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/file_list/track_export_dialog.h"
#include "telemetry/track_document.h"
#include "tests/app/library/library_fixture.h"

namespace zavix::app {
namespace {

namespace fs = std::filesystem;
using telemetry::TrackFormat;

class TrackExport : public LibraryTest {
 protected:
  void SetUp() override {
    // The tests compare button texts, hints and alerts word for word, so the language must not
    // depend on the machine.
    ASSERT_TRUE(setAppLocale(QString::fromLatin1(kLocaleEnglish)));
    folder = qs(dir.path().string());
  }
  void TearDown() override {
    // The fixture accepts what is left open; an accepted question would start an export.
    for (QWidget* w : QApplication::allWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    test::drainEvents();
  }

  // Reads the whole folder as one type and returns the first entry of that type, or null, which
  // callers assert on. The type is checked because one test puts an MP4 and an RCV recording into
  // the same folder.
  std::shared_ptr<FileListModel> load(ExType type) {
    QString error;
    EXPECT_TRUE(sideBar->addVideoDirectory(folder, type, &error)) << error.toStdString();
    sideBar->rebuildTabLists(true);
    for (const auto& entry : sideBar->fileList())
      if (entry->exType == type) return entry;
    return nullptr;
  }
  // The file name is fixed, and the proposed export names derive from it. Extra arguments go to
  // samplegen; "--no-subtitle", for example, makes a recording without telemetry.
  std::shared_ptr<FileListModel> mp4(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"mp4", (dir.path() / "20240315_142530_N_CH0.mp4").string(), "--family", "vigl",
                                  "--duration", "3", "--size", "160x90", "--no-audio"};
    args.insert(args.end(), extra.begin(), extra.end());
    test::samplegen(args);
    return load(ExType::MP4);
  }
  std::shared_ptr<FileListModel> rcv() {
    test::samplegen({"rcv", (dir.path() / "20240501_173000_N.rcv").string()});
    return load(ExType::RCV);
  }

  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that has
  // one. On a timeout the failure is recorded and null comes back, so callers test the pointer.
  TrackExportDialog* question() {
    TrackExportDialog* dialog = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (dialog = visibleDialog<TrackExportDialog>("trackExportDialog")); }));
    return dialog;
  }
  QFileDialog* saveDialog() {
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(test::waitUntil([&] { return (dialog = visibleDialog<QFileDialog>("trackSaveDialog")); }));
    return dialog;
  }
  // The offset is typed only where the field is enabled, which it is not for RCV. A failed ASSERT
  // here leaves this helper, not the calling test.
  static void choose(TrackExportDialog* dialog, const char* format, const QString& offset) {
    dialog->formatBox()->setCurrentIndex(dialog->formatBox()->findText(QLatin1String(format)));
    if (dialog->offsetEdit()->isEnabled()) dialog->offsetEdit()->setText(offset);
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  }
  // The save dialog's proposal, then its acceptance with chosen (the proposal when empty).
  QString save(const QString& chosen = {}) {
    QFileDialog* dialog = saveDialog();
    if (!dialog) return {};
    // Read before selectFile(), which would overwrite the proposal.
    const QString proposed = dialog->selectedFiles().value(0);
    if (!chosen.isEmpty()) dialog->selectFile(chosen);
    // QFileDialog keeps its accept() to itself; through the base it runs as an OK press does.
    static_cast<QDialog*>(dialog)->accept();
    return proposed;
  }
  // One export through the dialogs; the proposed path and whether a file was written.
  std::pair<QString, std::optional<bool>> exportOnce(const std::shared_ptr<FileListModel>& entry, const char* format,
                                                     const QString& offset = {}, const QString& chosen = {}) {
    // The dialogs are worked from inside the function given to await, after the export was started
    // with its done callback. The proposal is captured by reference, so it is still at hand when
    // the result arrives.
    QString proposed;
    const auto result = await([&](auto done) {
      sideBar->showTrackExportDialog(&window, entry, done);
      if (auto* dialog = question()) choose(dialog, format, offset);
      proposed = save(chosen);
    });
    return {proposed, result};
  }
  QStringList hiddenLeftovers() const {
    // QDir::Hidden adds hidden files to the ordinary ones instead of selecting them, so the
    // leading dot is filtered for separately. What remains would be a temporary file that an
    // export failed to clear away.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^\\.")));
  }
  static QString snackBarTitle() {
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == QLatin1String("snackBar") && w->isVisible())
        if (auto* title = w->findChild<QLabel*>(QStringLiteral("snackBarTitle"))) return title->text();
    return {};
  }
  // The tool found on PATH reads the file without complaint.
  static bool parses(std::vector<std::string> argv) {
    // env looks the tool up on PATH, so no fixed install location is needed.
    argv.insert(argv.begin(), "/usr/bin/env");
    const test::CommandResult r = test::run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0;
  }

  QString folder;
};

TEST_F(TrackExport, TheMenuEntryExportsAnMp4TrackUnderUniqueNamesWithUtcOnlyWhenAnOffsetIsGiven) {
  ZAVIX_REQUIRE_PROGRAMS("xmllint");
  const auto entry = mp4();
  ASSERT_TRUE(entry);
  FileListView view(sideBar, &window);
  // The view gets the same list as the side bar, so an index in fileList() is also the row that
  // createContextMenu() expects.
  view.rowModel()->setEntries(sideBar->fileList());
  std::unique_ptr<QMenu> menu(view.createContextMenu(static_cast<int>(sideBar->fileList().indexOf(entry))));
  ASSERT_NE(menu, nullptr);
  // Found by object name, which keeps the visible text free to be checked on its own.
  auto* action = menu->findChild<QAction*>(QStringLiteral("trackExportAction"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Export track…"));
  action->trigger();

  TrackExportDialog* dialog = question();
  ASSERT_NE(dialog, nullptr);
  for (QWidget* control : std::initializer_list<QWidget*>{dialog->formatBox(), dialog->offsetEdit(),
                                                          dialog->okButton(), dialog->cancelButton()})
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  EXPECT_TRUE(dialog->offsetEdit()->isEnabled());
  // Text that is no offset keeps the export back and says how to write one.
  for (const char* bad : {"9", "+25:00", "JST"}) {
    // "9" has neither sign nor minutes, "+25:00" has the right form but an hour out of range, and
    // "JST" is a zone name instead of a number.
    dialog->offsetEdit()->setText(QLatin1String(bad));
    EXPECT_FALSE(dialog->okButton()->isEnabled()) << bad;
    EXPECT_EQ(dialog->offsetHint()->text(), QStringLiteral("Write the offset as +09:00 or -05:30.")) << bad;
  }
  const QString first = folder + QStringLiteral("/20240315_142530_N_CH0.gpx");
  choose(dialog, "GPX", QStringLiteral("+09:00"));
  EXPECT_EQ(save(), first);
  // The menu entry offers no callback to wait for, so the end of the export is seen from the file
  // and the banner together.
  ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(first).isFile() && !snackBarTitle().isEmpty(); }));
  EXPECT_EQ(snackBarTitle(), QStringLiteral("Track exported"));
  EXPECT_TRUE(parses({"xmllint", "--noout", first.toStdString()}));
  // An ordinary file, not the private mode of its temporary file.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
  // The process mask can be read only by setting it, so it is put to 0 and restored at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, the file must have 0666 & ~022 = 0644. A temporary file made
  // for its owner alone and just renamed would have 0600.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // 14:25:30 on a clock nine hours east of UTC.
  const std::string utc = test::readFile(first.toStdString());
  // 14:25:30 minus nine hours is 05:25:30. The search text stops after the tens of seconds, so a
  // first point from :30 to :39 matches.
  EXPECT_NE(utc.find("<time>2024-03-15T05:25:3"), std::string::npos);
  EXPECT_NE(utc.find("Z</time>"), std::string::npos);

  // The name is taken now; without an offset the camera's clock is written without a zone.
  const auto [second, written] = exportOnce(entry, "GPX");
  // The first export still occupies the plain name, so the proposal counts up to (1).
  EXPECT_EQ(second, folder + QStringLiteral("/20240315_142530_N_CH0(1).gpx"));
  ASSERT_EQ(written, true);
  const std::string local = test::readFile(second.toStdString());
  EXPECT_TRUE(parses({"xmllint", "--noout", second.toStdString()}));
  EXPECT_NE(local.find("<time>2024-03-15T14:25:3"), std::string::npos);
  // A time without Z claims no zone, which is right when no offset was given: 14:25 is then just
  // the camera's own clock.
  EXPECT_EQ(local.find("Z</time>"), std::string::npos);
  // The second export must leave the first file as it was, byte for byte.
  EXPECT_EQ(test::readFile(first.toStdString()), utc);
  EXPECT_TRUE(hiddenLeftovers().isEmpty()) << hiddenLeftovers().join(u' ').toStdString();
}

TEST_F(TrackExport, TheFormatIsRememberedAndGeoJsonParses) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  const auto entry = mp4();
  ASSERT_TRUE(entry);
  const auto [path, written] = exportOnce(entry, "GeoJSON", QStringLiteral("-05:30"));
  ASSERT_EQ(written, true);
  EXPECT_EQ(path, folder + QStringLiteral("/20240315_142530_N_CH0.geojson"));
  // The script fails on broken JSON and also on an empty feature list, so a valid but empty
  // document does not pass.
  EXPECT_TRUE(parses({"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); assert d['features']",
                      path.toStdString()}));
  // The stored value is the lower-case "geojson", not the "GeoJSON" shown in the box.
  EXPECT_EQ(UserPreferences::getTrackFormat(), QStringLiteral("geojson"));
  // The next question starts at the format used last; cancelling it asks nothing more.
  const auto cancelled = await([&](auto done) {
    sideBar->showTrackExportDialog(&window, entry, done);
    TrackExportDialog* dialog = question();
    // This returns from the lambda only; the result is then checked outside.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->format(), TrackFormat::geojson);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  });
  // Cancelling still answers the callback, with false, so a caller that waits for the end is not
  // left hanging.
  EXPECT_EQ(cancelled, false);
  EXPECT_EQ(visibleDialog<QFileDialog>("trackSaveDialog"), nullptr);
}

TEST_F(TrackExport, AnRcvTrackIsWrittenInUtcWithTheOffsetFieldOff) {
  ZAVIX_REQUIRE_PROGRAMS("python3");
  const auto entry = rcv();
  ASSERT_TRUE(entry);
  // This first question is opened just to look at the disabled field and its hint. It is rejected
  // and the events are drained, so that question() cannot pick up the old dialog for the real
  // export below.
  sideBar->showTrackExportDialog(&window, entry);
  TrackExportDialog* dialog = question();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->offsetEdit()->isEnabled());
  EXPECT_EQ(dialog->offsetHint()->text(), QStringLiteral("RCV recordings carry their time zone; times are written in UTC."));
  dialog->reject();
  test::drainEvents();

  const auto [path, written] = exportOnce(entry, "GeoJSON");
  ASSERT_EQ(written, true);
  EXPECT_EQ(path, folder + QStringLiteral("/20240501_173000_N.geojson"));
  // The times are a list of runs, which the script flattens first. It tests that the result is not
  // empty as well, because all() is true for an empty list and would prove nothing.
  EXPECT_TRUE(parses({"python3", "-c",
                      "import json,sys\n"
                      "p=json.load(open(sys.argv[1]))['features'][0]['properties']\n"
                      "assert p['timeMode']=='utc', p['timeMode']\n"
                      "t=[x for run in p['times'] for x in run]\n"
                      "assert t and all(x.endswith('Z') for x in t), t[:3]\n",
                      path.toStdString()}));
}

TEST_F(TrackExport, AChosenFileThatExistsIsNotReplaced) {
  const auto entry = mp4();
  ASSERT_TRUE(entry);
  const QString existing = folder + QStringLiteral("/mine.gpx");
  // The short text is a sentinel: if the export opened the file for writing, "keep" would be gone.
  test::writeFile(existing.toStdString(), "keep");
  const auto [proposed, written] = exportOnce(entry, "GPX", {}, existing);
  EXPECT_EQ(proposed, folder + QStringLiteral("/20240315_142530_N_CH0.gpx"));
  EXPECT_EQ(written, false);
  // The alert is waited for on its own, as nothing here fixes its order against the callback.
  ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
  EXPECT_EQ(alertOnScreen(), QStringLiteral("The file exists; it is not replaced. Choose another name."));
  EXPECT_EQ(test::readFile(existing.toStdString()), "keep");
  // A refused name must not make the export fall back to its own proposal.
  EXPECT_FALSE(QFileInfo::exists(proposed));
  EXPECT_TRUE(hiddenLeftovers().isEmpty());
}

TEST_F(TrackExport, FailuresSaySoAndLeaveNoFile) {
  {
    const auto entry = mp4({"--no-subtitle"});
    ASSERT_TRUE(entry);
    const auto [proposed, written] = exportOnce(entry, "CSV");
    EXPECT_EQ(written, false);
    ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
    EXPECT_EQ(alertOnScreen(), QStringLiteral("No telemetry in this recording"));
    EXPECT_FALSE(QFileInfo::exists(proposed));
    // The first alert has to go, or the wait for the second one would be satisfied by the old
    // text.
    closeDialogs();
  }
  // A folder that cannot take the file: nothing appears there or beside it.
  const auto entry = rcv();
  ASSERT_TRUE(entry);
  // An ordinary file stands where the path needs a folder, so creating t.kml below it fails for
  // every user. A read-only folder would not do, since root can write to it.
  const QString blocked = folder + QStringLiteral("/not-a-folder");
  test::writeFile(blocked.toStdString(), "x");
  const auto written = await([&](auto done) {
    // Calls the export directly, since this path is not one to be picked in the save dialog.
    sideBar->exportTrack(&window, entry, TrackFormat::kml, std::nullopt, blocked + QStringLiteral("/t.kml"), done);
  });
  EXPECT_EQ(written, false);
  ASSERT_TRUE(test::waitUntil([] { return alertOnScreen().has_value(); }));
  EXPECT_EQ(alertOnScreen(), QStringLiteral("The track cannot be written."));
  // The full listing with hidden files proves that neither a result nor a temporary file was left
  // beside the blocked path.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({QStringLiteral("20240315_142530_N_CH0.mp4"), QStringLiteral("20240501_173000_N.rcv"),
                         QStringLiteral("not-a-folder")}));
}

}  // namespace
}  // namespace zavix::app
