/*
 * Shows a VIGL record as six flag pictures with translated labels, and formats its speed for the
 * speed bar. The table kFlags drives it: entry i belongs to pictures_[i] and labels_[i], so the
 * constructor, showRecord and retranslate rely on the same order. A new record changes only
 * pictures and accessible names; a language change replaces the label texts, and both that and a
 * resize fit the label fonts again.
 */
#include "app/view/info/event/flavor/view_subtitle_info_vigl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zavix::app::ViewSubtitleInfoVIGL {

// The unit only picks the label, the speed is not converted: speed 55 with unit 1 gives "055" and
// " mph".
SpeedBarTexts speedBarTexts(const VIGLDataStruct& r) {
  return {EventArea::zeroPadded(r.speed, 3), r.speedUnit == 1 ? QStringLiteral(" mph") : QStringLiteral(" km/h"),
          QString()};
}

namespace {

// One row of the table. isSet reads the flag from a record, and asset gets its "_alert" or "_none"
// ending in showRecord.
struct Flag {
  const char* asset;     // under "assets/event/", without "_alert" / "_none"
  const char* trId;      // the label under the picture
  const char* alertName;
  const char* clearName;
  bool (*isSet)(const VIGLDataStruct&);
};

namespace vm = ViewModelSubtitleInfoVIGL;
// The order decides the place: entries 0 to 2 fill the DSM row, 3 to 5 the DRIVE row. The count of
// 6 is also the size of both widget arrays and is built into the constructor's loops, so they have
// to change together.
const std::array<Flag, 6> kFlags = {{
    {"distraction", "vigl_event.distraction", "Distraction alert", "No distraction", vm::isDistraction},
    {"yawning", "vigl_event.yawning", "Yawning alert", "No yawning", vm::isYawning},
    {"drowsiness", "vigl_event.drowsiness", "Drowsiness alert", "No drowsiness", vm::isDrowsiness},
    {"phone", "vigl_event.phone", "Phone alert", "No phone use", vm::isPhone},
    {"smoking", "vigl_event.smoke", "Smoking alert", "No smoking", vm::isSmoking},
    {"no-seatbelt", "vigl_event.seatbelt", "Seat belt alert", "Seat belt fastened", vm::isNoSeatbelt},
}};

}  // namespace

StateArea::StateArea(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 4);
  column->setSpacing(4);
  const char* const rowTitles[] = {"DSM : ", "DRIVE : "};
  for (int row = 0; row < 2; ++row) {
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    auto* title = new QLabel(QString::fromLatin1(rowTitles[row]), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // Both titles get the same width, so the cells of the two rows line up although the texts
    // differ in length.
    title->setFixedWidth(62);
    line->addWidget(title);
    // Row 0 takes indexes 0 to 2 and row 1 takes 3 to 5.
    for (int i = row * 3; i < row * 3 + 3; ++i) {
      auto* cell = new QWidget(this);
      auto* cellColumn = new QVBoxLayout(cell);
      cellColumn->setContentsMargins(0, 0, 0, 0);
      cellColumn->setSpacing(1);
      pictures_[i] = new EventArea::StatePicture({40, 40}, cell);
      labels_[i] = new QLabel(cell);
      QFont small = labels_[i]->font();
      small.setPointSize(8);
      labels_[i]->setFont(small);
      labels_[i]->setAlignment(Qt::AlignHCenter);
      cellColumn->addWidget(pictures_[i], 0, Qt::AlignHCenter);
      cellColumn->addWidget(labels_[i], 0, Qt::AlignHCenter);
      line->addWidget(cell, 1);
    }
    column->addLayout(line);
  }
  column->addStretch(1);
  // Both calls reach through the widget arrays, so they come after the loops.
  retranslate();
  showRecord(VIGLDataStruct{});
}

// The flags are independent of each other, so several alerts can show at once.
void StateArea::showRecord(const VIGLDataStruct& r) {
  for (size_t i = 0; i < kFlags.size(); ++i) {
    const Flag& f = kFlags[i];
    const bool set = f.isSet(r);
    pictures_[i]->setAsset(EventArea::assetPath(QStringLiteral("event/") + f.asset + (set ? "_alert" : "_none")),
                           QString::fromLatin1(set ? f.alertName : f.clearName));
  }
}

void StateArea::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) retranslate();
}

void StateArea::resizeEvent(QResizeEvent* event) {
  // The cells' widths follow this widget's width, so font sizes chosen for the old width no longer
  // hold.
  QWidget::resizeEvent(event);
  fitLabels();
}

void StateArea::retranslate() {
  for (size_t i = 0; i < kFlags.size(); ++i) labels_[i]->setText(qtTrId(kFlags[i].trId));
  fitLabels();
}

// Two pixels of the cell's width are kept free: a cell 80 wide offers 78 by 40. The call from the
// constructor runs before the cells have their final widths; resizeEvent fits the labels again
// afterwards.
void StateArea::fitLabels() {
  for (QLabel* label : labels_) {
    const QWidget* cell = label->parentWidget();
    QFont font = label->font();
    font.setPointSize(EventArea::fittedPointSize(label->text(), font, QSize(cell->width() - 2, 40), 8, 6));
    label->setFont(font);
  }
}

}  // namespace zavix::app::ViewSubtitleInfoVIGL
