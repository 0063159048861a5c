#include "app/system/app/app_locale.h"

#include <memory>
#include <optional>

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "app/system/app/app_resources.h"
#include "app/system/shared_preferences/preferences.h"

namespace zavix::app {

namespace {

struct LocaleState {
  QString locale = QString::fromLatin1(kLocaleEnglish);
  std::unique_ptr<QTranslator> translator;
  std::unique_ptr<QTranslator> qtTranslator;  // Qt's own texts: the pickers' buttons, columns, menus
  std::optional<QFont> systemFont;  // the application font before any locale changed it
};

LocaleState& state() {
  static LocaleState s;
  return s;
}

QString normalised(const QString& locale) {
  return locale == QLatin1String(kLocaleJapanese) ? QString::fromLatin1(kLocaleJapanese)
                                                  : QString::fromLatin1(kLocaleEnglish);
}

// Japanese text in the font made for it: Qt's own fallback may pick a Chinese or Korean cut of
// the same family, whose kanji differ. Latin text keeps the system's family, listed first.
void applyFont(const QString& locale) {
  LocaleState& s = state();
  if (!s.systemFont) s.systemFont = QApplication::font();
  QFont font = *s.systemFont;
  if (locale == QLatin1String(kLocaleJapanese)) {
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    families.removeAll(QString::fromLatin1(kJapaneseFontFamily));
    families << QString::fromLatin1(kJapaneseFontFamily);
    font.setFamilies(families);
  }
  QApplication::setFont(font);
}

// Qt's own catalogue for the locale from the system's Qt translations; null for English (Qt's
// texts are English already) or when it is not installed, which leaves Qt's texts in English.
std::unique_ptr<QTranslator> qtTranslatorFor(const QString& locale) {
  if (locale != QLatin1String(kLocaleJapanese)) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  return translator;
}

}  // namespace

QString localeForSystemLanguage(const QString& systemName) {
  return systemName.startsWith(QLatin1String("ja"), Qt::CaseInsensitive) ? QString::fromLatin1(kLocaleJapanese)
                                                                         : QString::fromLatin1(kLocaleEnglish);
}

QString appLocale() { return state().locale; }

bool setAppLocale(const QString& requested) {
  initAppResources();
  LocaleState& s = state();
  const QString locale = normalised(requested);
  auto translator = std::make_unique<QTranslator>();
  const bool loaded = translator->load(QStringLiteral(":/assets/translations/app_%1.qm").arg(locale));
  if (s.translator) QCoreApplication::removeTranslator(s.translator.get());
  s.translator.reset();
  if (loaded) {
    QCoreApplication::installTranslator(translator.get());
    s.translator = std::move(translator);
  }
  if (s.qtTranslator) QCoreApplication::removeTranslator(s.qtTranslator.get());
  s.qtTranslator = qtTranslatorFor(locale);
  if (s.qtTranslator) QCoreApplication::installTranslator(s.qtTranslator.get());
  s.locale = locale;
  QLocale::setDefault(QLocale(locale == QLatin1String(kLocaleJapanese) ? QLocale::Japanese : QLocale::English,
                              locale == QLatin1String(kLocaleJapanese) ? QLocale::Japan : QLocale::UnitedStates));
  applyFont(locale);
  UserPreferences::setAppLocale(locale);
  return loaded;
}

QString loadAppLocale(QApplication&) { return loadAppLocale(); }

QString loadAppLocale() {
  QString locale = UserPreferences::getAppLocale();
  if (locale.isEmpty()) locale = localeForSystemLanguage(QLocale::system().name());
  setAppLocale(locale);
  return appLocale();
}

}  // namespace zavix::app
