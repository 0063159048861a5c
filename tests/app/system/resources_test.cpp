// The compiled-in resource: rendered pictures and translations, and the language at start-up.

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "app/system/app/app_locale.h"
#include "app/system/app/app_resources.h"
#include "app/system/shared_preferences/preferences.h"
#include "tests/app/system/settings_sandbox.h"

namespace zavix::app {
namespace {

TEST(AppResources, HoldsThePicturesAtTheirSizeAndBothCatalogues) {
  // Linking the module is enough; the explicit registration is only a safeguard.
  EXPECT_TRUE(QFile::exists(":/assets/common/common_popup_icon_info.png"));
  // Called twice because a repeated registration must do no harm; all the checks below run after
  // it.
  initAppResources();
  initAppResources();
  const QImage icon(":/assets/common/common_popup_icon_info.png");
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(30, 30));
  EXPECT_EQ(QImage(":/assets/common/common_popup_icon_info@2x.png").size(), QSize(60, 60));
  // The middle of the info mark is drawn, the corners are transparent.
  EXPECT_GT(icon.pixelColor(15, 15).alpha(), 200);
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
  // On a high-density screen the sharper rendering paints at the same logical size.
  const QPixmap sharp = assetPixmap(":/assets/common/common_popup_icon_info.png", 2);
  // The 60 x 60 pixels carry a device pixel ratio of 2, so they lay out as 30 x 30, and a screen
  // with ratio 1 gets the plain picture.
  EXPECT_EQ(sharp.size(), QSize(60, 60));
  EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(30, 30));
  EXPECT_EQ(assetPixmap(":/assets/common/common_popup_icon_info.png", 1).size(), QSize(30, 30));
  EXPECT_TRUE(QFile::exists(":/assets/translations/app_en-US.qm"));
  EXPECT_TRUE(QFile::exists(":/assets/translations/app_ja-JP.qm"));
}

TEST(AppResources, EveryPictureOfTheSourceTreeIsRenderedAtItsStatedSize) {
  initAppResources();
  const QString root = QStringLiteral(ZAVIX_ASSETS_DIR);
  int seen = 0;
  QDirIterator it(root, {"*.svg"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString svg = it.next();
    const QString stem = QDir(root).relativeFilePath(svg).chopped(4);
    const QSize stated = QSvgRenderer(svg).defaultSize();
    // A picture missing from the resource loads as a null image of size 0 x 0, so this comparison
    // catches it as well as a wrong size.
    EXPECT_EQ(QImage(":/assets/" + stem + ".png").size(), stated) << stem.toStdString();
    EXPECT_EQ(QImage(":/assets/" + stem + "@2x.png").size(), stated * 2) << stem.toStdString();
    ++seen;
  }
  // Without this, a wrong or empty folder would pass with nothing compared.
  EXPECT_GT(seen, 0);
}

TEST(AppLocale, JapaneseIsLoadedRememberedAndDrawnInAJapaneseFont) {
  // Has to stand before the first locale call, because setAppLocale also stores the choice in the
  // preferences.
  test::SettingsSandbox sandbox;
  ASSERT_TRUE(setAppLocale("ja-JP"));
  EXPECT_EQ(appLocale(), "ja-JP");
  EXPECT_EQ(qtTrId("common_dialog.cancel"), QString::fromUtf8("キャンセル"));
  EXPECT_EQ(qtTrId("common_dialog.notice"), QString::fromUtf8("お知らせ"));
  EXPECT_EQ(qtTrId("common_dialog.ok"), "OK");
  EXPECT_EQ(UserPreferences::getAppLocale(), "ja-JP");

  // A Japanese label draws every glyph from the Japanese font, none as a missing-glyph box.
  QLabel label(QString::fromUtf8("キャンセル確認"));
  // The label was given no font of its own, so its font is the application's default, which the
  // language switch is expected to have changed.
  QTextLayout layout(label.text(), label.font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const auto runs = layout.glyphRuns();
  ASSERT_FALSE(runs.isEmpty());
  // Each run has a single font, so a character taken from a fallback font would appear as a run
  // with another family name. Glyph index 0 is the missing-glyph box.
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    EXPECT_EQ(font.familyName(), kJapaneseFontFamily);
    for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << font.familyName().toStdString();
  }

  // The next start takes the remembered choice over the system's language.
  setAppLocale("en-US");
  EXPECT_EQ(qtTrId("common_dialog.cancel"), "Cancel");
  // Only the stored value changes here and the loaded texts are still English, so the Japanese
  // text below must come from loadAppLocale.
  UserPreferences::setAppLocale("ja-JP");
  EXPECT_EQ(loadAppLocale(*qApp), "ja-JP");
  EXPECT_EQ(qtTrId("common_dialog.notice"), QString::fromUtf8("お知らせ"));
  // Japanese is active at this point, so the checks show that an unsupported language switches to
  // English and does not keep the current one.
  setAppLocale("fr-FR");
  EXPECT_EQ(appLocale(), "en-US");
  EXPECT_EQ(qtTrId("common_dialog.notice"), "Notice");
}

TEST(AppLocale, FirstStartFollowsTheSystemLanguage) {
  struct Case {
    const char* system;
    const char* locale;
  };
  // The language part decides, with or without a country: "ja" and "ja_JP" both give Japanese.
  // Other languages and the neutral "C" locale give English.
  for (const Case& c : {Case{"ja_JP", "ja-JP"}, Case{"ja", "ja-JP"}, Case{"en_US", "en-US"}, Case{"de_DE", "en-US"},
                        Case{"C", "en-US"}}) {
    EXPECT_EQ(localeForSystemLanguage(c.system), c.locale) << c.system;
  }
  test::SettingsSandbox sandbox;
  // The expected value is worked out from this machine's own language, so the test holds on any
  // system. The sandbox is empty, so no stored choice gets in the way.
  EXPECT_EQ(loadAppLocale(*qApp), localeForSystemLanguage(QLocale::system().name()));
  // The first start also stores the language it picked, so later starts read it as the remembered
  // choice.
  EXPECT_EQ(UserPreferences::getAppLocale(), appLocale());
}

}  // namespace
}  // namespace zavix::app
