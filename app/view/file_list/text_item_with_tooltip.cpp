#include "app/view/file_list/text_item_with_tooltip.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QStringView>

namespace zavix::app {

TextWithTooltip::TextWithTooltip(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

QString TextWithTooltip::shortened(const QString& text) {
  // Counted in characters, not UTF-16 units, so a cut never splits a surrogate pair.
  qsizetype units = 0;
  int characters = 0;
  while (units < text.size()) {
    if (characters == kMaxCharacters) return text.left(units) + QStringLiteral("...");
    units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    ++characters;
  }
  return text;
}

void TextWithTooltip::setFullText(const QString& text) {
  fullText_ = text;
  setToolTip(text);
  setAccessibleName(text);
  refit();
}

QSize TextWithTooltip::minimumSizeHint() const {
  // It may shrink to nothing; the ellipsis takes up the loss.
  return QSize(0, QLabel::minimumSizeHint().height());
}

void TextWithTooltip::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void TextWithTooltip::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) refit();
}

void TextWithTooltip::refit() {
  const QString cut = shortened(fullText_);
  const int available = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
  // Before the first layout the label has no width yet: show the cut text whole.
  const QString shown =
      (available > 0 && testAttribute(Qt::WA_Resized)) ? fontMetrics().elidedText(cut, Qt::ElideRight, available) : cut;
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace zavix::app
