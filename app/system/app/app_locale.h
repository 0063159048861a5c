#pragma once
// The user interface's language: en-US or ja-JP, remembered between runs. Lives on the UI thread.

#include <QString>

class QApplication;

namespace zavix::app {

inline constexpr const char* kLocaleEnglish = "en-US";
inline constexpr const char* kLocaleJapanese = "ja-JP";

// At start-up: the remembered locale, or on first start the system's language (Japanese gives
// ja-JP, anything else en-US), kept under the preferences key
// "KEY_APP_LOCALE"; installs its translations and font and remembers it. Returns the
// locale in use. Registers the module's resource first.
QString loadAppLocale(QApplication& application);
// The same for the running application.
QString loadAppLocale();

// Switches to locale ("en-US" or "ja-JP"; anything else falls back to en-US): installs its
// translations into the application, with Qt's own (qtbase_ja from the system's Qt translations,
// so the pickers speak the same language), gives Japanese text a Japanese font, and remembers the
// choice. Widgets follow through QEvent::LanguageChange. Returns false when the translations could not be loaded (texts then show their ids).
bool setAppLocale(const QString& locale);

// The locale in use; en-US before anything was loaded.
QString appLocale();

// The locale for a system language name such as "ja_JP" or "de_DE".
QString localeForSystemLanguage(const QString& systemName);

// The font family that Japanese text is drawn with.
inline constexpr const char* kJapaneseFontFamily = "Noto Sans CJK JP";

}  // namespace zavix::app
