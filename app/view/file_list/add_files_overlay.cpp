/*
 * Dims the area it covers and paints a dashed rounded frame and centred words over it, all in
 * paintEvent() and scaled to the widget's present size.
 */
#include "app/view/file_list/add_files_overlay.h"

#include <QPainter>

#include "app/system/text/outline_text.h"
#include "app/view/file_list/file_list_style.h"

namespace zavix::app {

AddFilesOverlay::AddFilesOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(text());
}

void AddFilesOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(rect(), QColor(0, 0, 0, 150));
  // The inset keeps the two-pixel pen inside the widget.
  const QRectF frame = QRectF(rect()).adjusted(6, 6, -6, -6);
  QPen framePen(file_list_style::accent(), 2, Qt::DashLine);
  p.setPen(framePen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, 8, 8);

  // Outlined, so the words stay readable over whatever rows are under the veil.
  QFont font = this->font();
  // A seventh of the width, within limits: 210 pixels gives 30, below 126 stays at 18, from 280 on
  // stays at 40.
  font.setPixelSize(qBound(18, width() / 7, 40));
  font.setBold(true);
  OutlineText::paint(p, QRectF(rect()), text(), font, file_list_style::textBright(), QColor(0x10, 0x11, 0x13), 4,
                     Qt::AlignCenter);
}

}  // namespace zavix::app
