// The two languages in the real window: the choice in Settings, Qt's own texts and colours in the
// pickers, and list rows that keep their titles whole at the side bar's default width.

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>

#include "app/system/app/app_locale.h"
#include "app/system/app/app_palette.h"
#include "app/system/shared_preferences/preferences.h"
#include "app/view/file_list/file_list_row_delegate.h"
#include "app/view/file_list/file_list_view.h"
#include "app/view/main/appbar.h"
#include "app/view_model/controller/file_list/side_bar_controller.h"
#include "tests/app/shell/shell_fixture.h"

namespace zavix::app {
namespace {

// Switches the running window between English and Japanese through the language menu and checks
// that the stored choice, the menu title, Qt's file picker and the list rows follow. Each test
// changes language with choose(), which triggers the menu action and drains events so the window
// has settled before anything is read. The picker test opens and closes a dialog for each
// language. The locale outlives the fixture's window, so TearDown() puts English back before the
// base class takes the window down.
class Language : public ShellTest {
 protected:
  void TearDown() override {
    setAppLocale(QString::fromLatin1(kLocaleEnglish));
    test::drainEvents();
    ShellTest::TearDown();
  }
  // The assertion leaves only this helper when the action is missing. The calling test records the
  // failure and carries on in the old language.
  void choose(const char* actionName) {
    auto* action = screen->appBar()->languageMenu()->findChild<QAction*>(QLatin1String(actionName));
    ASSERT_NE(action, nullptr) << actionName;
    action->trigger();
    test::drainEvents();
  }
  // Opens the folder picker as Ctrl+Y does; it closes with the test.
  QFileDialog* openPicker() {
    SideBarController::openFolderDialog(&window, QDir::tempPath(), [](std::optional<QString>) {});
    QFileDialog* picker = nullptr;
    // The result of the wait is ignored on purpose: on a timeout picker is still null, and the
    // caller asserts on that.
    test::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) picker = d;
      return picker != nullptr;
    });
    return picker;
  }
  static void closePicker(QFileDialog* picker) {
    // The dialog has to be gone before the next round, because openPicker() accepts any visible
    // file dialog and could otherwise return this one.
    picker->reject();
    test::drainEvents();
  }
};

TEST_F(Language, SettingsSwitchesAtOnceAndRemembersTheChoice) {
  QMenu* menu = screen->appBar()->languageMenu();
  ASSERT_NE(menu, nullptr);
  QStringList names;
  for (QAction* a : menu->actions()) names << a->text();
  EXPECT_EQ(names, (QStringList{"English", QStringLiteral("日本語")}));

  struct Row {
    const char* action;
    const char* locale;
    QString title;
  };
  // Japanese comes first, so the English row is sure to be a real switch back and not a repeat of
  // the starting state.
  const Row rows[] = {
      {"languageJapaneseAction", kLocaleJapanese, QStringLiteral("言語")},
      {"languageEnglishAction", kLocaleEnglish, QStringLiteral("Language")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    choose(row.action);
    EXPECT_EQ(appLocale(), QLatin1String(row.locale));
    EXPECT_EQ(UserPreferences::getAppLocale(), QLatin1String(row.locale));
    EXPECT_EQ(menu->title(), row.title);
    screen->appBar()->refresh();
    // The title was read before refresh() and so must follow the switch by itself; the check marks
    // are read after it. Exactly the action just triggered may be checked.
    for (QAction* a : menu->actions()) EXPECT_EQ(a->isChecked(), a->objectName() == QLatin1String(row.action));
  }
}

TEST_F(Language, PickersSpeakTheChosenLanguageInTheDarkPalette) {
  struct Row {
    const char* action;
    bool japanese;
  };
  for (const Row& row : {Row{"languageJapaneseAction", true}, Row{"languageEnglishAction", false}}) {
    SCOPED_TRACE(row.action);
    choose(row.action);
    QFileDialog* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    auto* lookIn = picker->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    // Qt's own catalogue, not the application's: the text comes from qtbase_ja.
    const QString english = QStringLiteral("Look in:");
    // Both checks are needed: translate() returns the source text when no catalogue is loaded, so
    // the equality alone would pass with an untranslated label.
    if (row.japanese) {
      EXPECT_NE(lookIn->text(), english);
      EXPECT_EQ(lookIn->text(), QCoreApplication::translate("QFileDialog", "Look in:"));
    } else {
      EXPECT_EQ(lookIn->text(), english);
    }
    EXPECT_EQ(picker->palette().color(QPalette::Window), appPalette().color(QPalette::Window));
    EXPECT_EQ(picker->palette().color(QPalette::Base), appPalette().color(QPalette::Base));
    // Drawn dark, not only told to be.
    const QImage shot = picker->grab().toImage().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Scaling to a single pixel averages the whole dialog, so the limit of 90 out of 255 judges
    // overall darkness and tolerates light text.
    EXPECT_LT(qGray(shot.pixel(0, 0)), 90);
    closePicker(picker);
  }
}

TEST_F(Language, RowsShowTheWholeTitleAtTheDefaultSideBarWidth) {
  ASSERT_EQ(find<SideBarController>()->sideBarWidth(), 220);
  FileListView* list = nullptr;
  for (auto* v : window.findChildren<FileListView*>())
    if (v->isVisible()) list = v;
  ASSERT_NE(list, nullptr);
  const int width = list->viewport()->width();
  ASSERT_GT(width, 150);
  const QStringList titles{"2024.03.15 14:25:30", "2024.12.28 08:08:08"};
  const QStringList events{"NORMAL", "EVENT", "ETC", "G-SENSOR", "corrupted"};
  for (const char* action : {"languageEnglishAction", "languageJapaneseAction"}) {
    choose(action);
    SCOPED_TRACE(appLocale().toStdString());
    for (const QString& number : {QStringLiteral("001"), QStringLiteral("999")}) {
      for (const QString& title : titles) {
        for (const QString& event : events) {
          const QRect row(0, 0, width, 22);
          const auto layout = FileListRowLayout::compute(row, list->font(), number, title, event);
          EXPECT_EQ(layout.titleText, title) << event.toStdString();
          EXPECT_GE(layout.title.width(), QFontMetrics(layout.textFont).horizontalAdvance(title));
          // QRect::right() is the last column inside the rectangle, so strictly less means that
          // neighbours share no pixel column.
          EXPECT_LT(layout.badge.right(), layout.title.left());
          EXPECT_LT(layout.title.right(), layout.event.left());
          EXPECT_LE(layout.event.right(), row.right());
          // The short event names keep their whole text beside the title.
          if (event.size() <= 6) {
            EXPECT_EQ(layout.eventText, event);
          }
        }
      }
    }
  }
  // Far narrower than the side bar can be: the event name gives way first, then the title.
  const QFont font = list->font();
  const auto narrow = FileListRowLayout::compute(QRect(0, 0, 170, 22), font, "001", titles[0], "G-SENSOR");
  EXPECT_EQ(narrow.titleText, titles[0]);
  EXPECT_NE(narrow.eventText, QStringLiteral("G-SENSOR"));
  const auto tiny = FileListRowLayout::compute(QRect(0, 0, 90, 22), font, "001", titles[0], "NORMAL");
  EXPECT_TRUE(tiny.titleText.endsWith(QChar(0x2026))) << tiny.titleText.toStdString();
  // A 90 pixel row starting at 0 ends at column 89, so even the shortened layout stays inside it.
  EXPECT_LE(tiny.event.right(), 89);
}

}  // namespace
}  // namespace zavix::app
