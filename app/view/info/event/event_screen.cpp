/*
 * Picks one page of a stacked layout by the controller's family and fills it from the current
 * record. refresh() is the way in: it checks for a record and a playable selected file, builds the
 * family's page when first needed, passes the record to it and ends in showPage(). Built pages
 * stay in the stack, so their widgets are reused when the family comes back. Whatever cannot be
 * shown falls to the empty page.
 */
#include "app/view/info/event/event_screen.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view/info/event/event_area_widgets.h"
#include "app/view/info/event/flavor/view_subtitle_info_common.h"
#include "app/view/info/event/flavor/view_subtitle_info_ktl.h"
#include "app/view/info/event/flavor/view_subtitle_info_vigl.h"
#include "app/view_model/controller/info/info_data_controller.h"
#include "app/view_model/controller/main/main_controller.h"

namespace zavix::app {

EventScreen::EventScreen(InfoDataController& controller, const MainController* main, QWidget* parent)
    : QWidget(parent), controller_(controller), main_(main) {
  setObjectName(QStringLiteral("eventScreen"));
  setAccessibleName(QStringLiteral("Event information"));
  setFixedHeight(kHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, EventArea::kTextColor);
  setPalette(pal);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  empty_ = new QWidget(this);
  auto* column = new QVBoxLayout(empty_);
  column->addStretch(1);
  auto* picture = new EventArea::StatePicture({60, 60}, empty_);
  picture->setAsset(EventArea::assetPath(QStringLiteral("button/report")), QStringLiteral("No data"));
  column->addWidget(picture, 0, Qt::AlignHCenter);
  auto* text = new QLabel(QStringLiteral("no data"), empty_);
  text->setObjectName(QStringLiteral("eventNoData"));
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  stack_->addWidget(empty_);
  // This comes last because refresh() needs both stack_ and empty_, and falls back to the empty
  // page.
  refresh();
}

// Takes parentless widgets and gives them to the new page, which then owns them. The state area
// gets all the height the bar leaves. bar may be null, and the column then holds the state area
// alone.
EventScreen::FamilyPage EventScreen::makePage(QWidget* stateArea, SpeedBar* bar) {
  FamilyPage out;
  out.page = new QWidget(this);
  auto* column = new QVBoxLayout(out.page);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  stateArea->setParent(out.page);
  column->addWidget(stateArea, 1);
  if (bar) {
    bar->setParent(out.page);
    column->addWidget(bar);
  }
  out.bar = bar;
  stack_->addWidget(out.page);
  return out;
}

void EventScreen::showPage(Page page, QWidget* widget) {
  page_ = page;
  if (stack_->currentWidget() != widget) stack_->setCurrentWidget(widget);
}

void EventScreen::refresh() {
  const DataStructAbstract* record = controller_.currentData();
  // main_ is a guarded pointer, so a controller that has been destroyed counts as nothing
  // selected.
  const auto& selected = main_ ? main_->selectedFile() : nullptr;
  if (!record || !selected || selected->playFailed) return showPage(Page::Empty, empty_);

  switch (controller_.infoFamily()) {
    // Both families share one record type and therefore one page.
    case ModelType::TRAX:
    case ModelType::PRZ: {
      // Family and record are asked for separately and may disagree. The cast then gives null, and
      // the break leads to the empty page below the switch.
      const auto* r = dynamic_cast<const TLGXDataStruct*>(record);
      if (!r) break;
      // The area and the page are set together, so testing the page is enough for both. Later
      // records reuse them, which lets setState and setOn skip unchanged pictures.
      if (!tlgx_.page) {
        tlgxArea_ = new ViewSubtitleInfoCommon::StateArea;
        tlgx_ = makePage(tlgxArea_, new SpeedBar(true, nullptr));
      }
      tlgxArea_->showRecord(*r);
      tlgx_.bar->setTexts(ViewSubtitleInfoCommon::speedBarTexts(*r));
      return showPage(Page::Tlgx, tlgx_.page);
    }
    case ModelType::VIGL: {
      const auto* r = dynamic_cast<const VIGLDataStruct*>(record);
      if (!r) break;
      if (!vigl_.page) {
        viglArea_ = new ViewSubtitleInfoVIGL::StateArea;
        vigl_ = makePage(viglArea_, new SpeedBar(false, nullptr));
      }
      viglArea_->showRecord(*r);
      vigl_.bar->setTexts(ViewSubtitleInfoVIGL::speedBarTexts(*r));
      return showPage(Page::Vigl, vigl_.page);
    }
    case ModelType::KTL: {
      const auto* f = dynamic_cast<const KTLDrvFrame*>(record);
      if (!f) break;
      if (!ktl_.page) {
        ktlArea_ = new ViewSubtitleInfoKtl::StateArea;
        ktl_ = makePage(ktlArea_, new SpeedBar(false, nullptr));
      }
      const auto& document = controller_.drvData();
      // The area gets a plain pointer, null when the controller holds no document.
      ktlArea_->showFrame(*f, document ? &*document : nullptr);
      ktl_.bar->setTexts(ViewSubtitleInfoKtl::speedBarTexts(*f));
      return showPage(Page::Ktl, ktl_.page);
    }
    case ModelType::UNKNOWN: {
      // Two black boxes stand in for the state area and the bar. The lower one is no SpeedBar, so
      // makePage gets null for the bar and the box is added to the column by hand, at SpeedBar's
      // height to divide the page as the others are.
      if (!unknown_) {
        auto* state = new EventArea::Box(Qt::black, 0, nullptr);
        state->setAccessibleName(QStringLiteral("Unknown device: no states"));
        auto* bar = new EventArea::Box(Qt::black, 0, nullptr);
        bar->setFixedHeight(SpeedBar::kHeight);
        bar->setAccessibleName(QStringLiteral("Unknown device: no speed"));
        auto page = makePage(state, nullptr);
        bar->setParent(page.page);
        page.page->layout()->addWidget(bar);
        unknown_ = page.page;
      }
      return showPage(Page::Unknown, unknown_);
    }
  }
  // A record of another family than the one loaded is nothing this area can read.
  showPage(Page::Empty, empty_);
}

void EventScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(EventArea::kBoxColor);
  p.drawRoundedRect(rect(), 6, 6);
}

}  // namespace zavix::app
