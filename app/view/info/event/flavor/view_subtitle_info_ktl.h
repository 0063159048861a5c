#pragma once
// The event area of a KTL driving-record frame: lane lines and the headway car on top, then the
// driver-state (DSM) and driving-assistance (ADAS) event strips; and the speed bar's texts. Lives
// on the UI thread.

#include <optional>
#include <vector>

#include <QWidget>

#include "app/model/report/drv/drv_data_struct.h"
#include "app/model/report/drv/frame_data.h"
#include "app/view/info/event/event_area_widgets.h"

class QHBoxLayout;
class QScrollArea;
class QStackedLayout;

namespace zavix::app::ViewSubtitleInfoKtl {

// The speed in km/h for unit "kmh", else in mph; truncated and padded to 3 digits; the RPM to 5.
SpeedBarTexts speedBarTexts(const KTLDrvFrame& frame);

// The strips' images of a frame: the driver-state ones and the others, in occurrence order.
struct StripImages {
  std::vector<InfoImageNumber> dsm;
  std::vector<InfoImageNumber> adas;
  bool operator==(const StripImages&) const = default;
};
// The frame's position in the document gives the occurrences' time.
StripImages stripImages(const KTLDrvFrame& frame, const DrvDataStruct& document);
// What a strip picture is called for screen readers.
QString stripImageName(InfoImageNumber image);

// One strip: a scrollable row of pictures over its faint name, or an empty box without a document.
class EventStrip : public QWidget {
 public:
  EventStrip(const QString& title, QWidget* parent);
  // Nothing: no document.
  void setImages(const std::optional<std::vector<InfoImageNumber>>& images);
  QScrollArea* row() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QStackedLayout* stack_;
  QWidget* emptyPage_;
  QScrollArea* scroll_;
  QHBoxLayout* items_;
  std::vector<EventArea::StatePicture*> pictures_;
  std::optional<std::vector<InfoImageNumber>> shown_;
  bool first_ = true;
};

class StateArea : public QWidget {
 public:
  explicit StateArea(QWidget* parent = nullptr);
  // document: the controller's, when it has one.
  void showFrame(const KTLDrvFrame& frame, const DrvDataStruct* document);
  EventStrip* dsmStrip() const { return dsm_; }
  EventStrip* adasStrip() const { return adas_; }

 private:
  EventArea::StatePicture* lineLeft_;
  EventArea::StatePicture* car_;
  EventArea::StatePicture* lineRight_;
  EventStrip* dsm_;
  EventStrip* adas_;
};

}  // namespace zavix::app::ViewSubtitleInfoKtl
