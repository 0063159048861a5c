/*
 * Builds the dark palette and gives it to the whole application. appPalette derives the roles from
 * a few named colours, filling all colour groups first and then overriding the disabled one.
 * applyAppPalette switches to Fusion where needed and sets the palette last.
 */
#include "app/system/app/app_palette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace zavix::app {

QPalette appPalette() {
  const QColor window(0x1B, 0x1E, 0x23);
  const QColor base(0x15, 0x17, 0x1A);
  const QColor button(0x2A, 0x2E, 0x33);
  const QColor ink(0xE6, 0xE8, 0xEB);
  const QColor dim(0x86, 0x8C, 0x94);
  const QColor faint(0x5C, 0x61, 0x68);
  const QColor accent(0x30, 0xB0, 0xC7);

  QPalette p;
  // setColor without a group writes the active, inactive and disabled groups alike, so the
  // Disabled overrides have to come after these calls or they would be overwritten.
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, ink);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x20, 0x23, 0x27));
  p.setColor(QPalette::Text, ink);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, ink);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0x2B, 0x2E, 0x33));
  p.setColor(QPalette::ToolTipText, ink);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::Link, accent);
  p.setColor(QPalette::LinkVisited, accent.lighter(120));
  // Fusion draws bevels and frames from these.
  p.setColor(QPalette::Light, button.lighter(140));
  p.setColor(QPalette::Midlight, button.lighter(120));
  p.setColor(QPalette::Mid, button.darker(120));
  p.setColor(QPalette::Dark, button.darker(160));
  p.setColor(QPalette::Shadow, Qt::black);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, faint);
  }
  // Disabled inputs and buttons take the window colour and so sink into the background.
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Button, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, button);
  return p;
}

void applyAppPalette() {
  // Only when another style is in use: a change of style repolishes every widget there is.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    // create returns null when the style is not available, and the current one then stays. The
    // application takes ownership of the new style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  }
  // Comes after setStyle because a change of style can reset the application palette.
  QApplication::setPalette(appPalette());
}

}  // namespace zavix::app
