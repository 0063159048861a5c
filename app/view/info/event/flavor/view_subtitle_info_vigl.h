#pragma once
// The event area of a VIGL sample: the driver-state flags in two rows of pictures, and the speed
// bar's texts. Lives on the UI thread. The namespace also holds viglEventImageData, beside the
// flags it is made of.

#include <array>

#include <QWidget>

#include "app/model/subtitle_data/mp4/vigl_data_struct.h"
#include "app/view/info/event/event_area_widgets.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"

class QLabel;

namespace zavix::app::ViewSubtitleInfoVIGL {

// The speed padded to 3 digits; " mph" for speed unit 1, else " km/h"; nothing on the right.
SpeedBarTexts speedBarTexts(const VIGLDataStruct& record);

class StateArea : public QWidget {
 public:
  explicit StateArea(QWidget* parent = nullptr);
  void showRecord(const VIGLDataStruct& record);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void retranslate();
  // A label wider than its cell would run into its neighbours: it shrinks to fit, down to 6 pt.
  void fitLabels();

  // distraction, yawning, drowsiness, phone, smoking, no seat belt
  std::array<EventArea::StatePicture*, 6> pictures_{};
  std::array<QLabel*, 6> labels_{};
};

}  // namespace zavix::app::ViewSubtitleInfoVIGL
