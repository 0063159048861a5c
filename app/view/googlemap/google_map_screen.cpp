#include "app/view/googlemap/google_map_screen.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace zavix::app {

GoogleMapScreen::GoogleMapScreen(QWidget* parent)
    : QWidget(parent), picture_(QStringLiteral(":/assets/googlemap/default_map.png")) {
  setMinimumHeight(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateAccessibleText();
}

void GoogleMapScreen::setInternetConnected(bool connected) {
  if (isInternetConnected_ == connected) return;
  isInternetConnected_ = connected;
  updateAccessibleText();
  update();
}

QString GoogleMapScreen::offlineText() const {
  return isInternetConnected_ ? qtTrId("google_map.error_no_gps_data") : qtTrId("google_map.error_no_internet");
}

void GoogleMapScreen::updateAccessibleText() {
  setAccessibleName(offlineText());
}

void GoogleMapScreen::changeEvent(QEvent* event) {
  // A locale switch installs a new translator: the line must follow it.
  if (event->type() == QEvent::LanguageChange) {
    updateAccessibleText();
    update();
  }
  QWidget::changeEvent(event);
}

void GoogleMapScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.fillRect(rect(), QColor(0xE0, 0xE0, 0xE0));
  if (!picture_.isNull() && width() > 0 && height() > 0) {
    // Cover the pane: scale until both sides are filled, crop the rest around the centre.
    const QSizeF source = picture_.deviceIndependentSize();
    const qreal scale = std::max(width() / source.width(), height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    p.drawPixmap(target, picture_, QRectF(QPointF(0, 0), picture_.size()));
  }
  p.fillRect(rect(), QColor(255, 255, 255, 138));  // 54 % white

  QFont font = this->font();
  font.setPixelSize(18);
  font.setBold(true);
  // One line: in a narrow side bar a long translation is made smaller rather than cut.
  const int room = width() - 16;
  const QString text = offlineText();
  const int needed = QFontMetrics(font).horizontalAdvance(text);
  if (room > 0 && needed > room) font.setPixelSize(std::max(9, 18 * room / needed));
  p.setFont(font);
  p.setPen(QColor(0x75, 0x75, 0x75));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace zavix::app
