#pragma once
// The event area of a TRAX or PRZ sample: signals, lane lines and the car on top, pedestrian
// warning, brake and speed limit below, and the speed bar's texts. Lives on the UI thread.

#include <QWidget>

#include "app/model/subtitle_data/mp4/tlgx_data_struct.h"
#include "app/view/info/event/event_area_widgets.h"

namespace zavix::app::ViewSubtitleInfoCommon {

// "-" without vehicle-bus speed or RPM; the speed padded to 3 digits, the RPM to 5.
SpeedBarTexts speedBarTexts(const TLGXDataStruct& record);

// The car picture and its accessible name for a car state; shared with the KTL headway car.
struct CarPicture {
  const char* asset;  // under "assets/event/"
  const char* name;
};
CarPicture carPicture(CarState state);

class StateArea : public QWidget {
 public:
  explicit StateArea(QWidget* parent = nullptr);
  // Changes only the pictures whose state changed.
  void showRecord(const TLGXDataStruct& record);

 private:
  EventArea::BlinkSlot* signalLeft_;
  EventArea::BlinkSlot* lineLeft_;
  EventArea::StatePicture* car_;
  EventArea::BlinkSlot* lineRight_;
  EventArea::BlinkSlot* signalRight_;
  EventArea::StatePicture* pcw_;
  EventArea::StatePicture* brake_;
  EventArea::StatePicture* slr_;
};

}  // namespace zavix::app::ViewSubtitleInfoCommon
