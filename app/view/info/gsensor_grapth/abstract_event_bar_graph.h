#pragma once
// The strip under the chart where every event occurrence of the recording is an icon at its
// time, in rows by family. The layout (which icons, where) is a pure function of the occurrences,
// the duration, the width and the family; the graphs only paint what it gives. Lives on the UI
// thread.

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/model/subtitle_data/data_struct_abstract.h"

class QPainter;

namespace zavix::app {

class InfoDataController;

// The graph a family is drawn with: PRZ shares the TRAX graph; anything else unknown draws none.
ModelType eventBarGraphFamily(ModelType family);

// A row's vertical band in the strip.
struct EventBarRow {
  double top = 0;
  double bottom = 0;
  bool operator==(const EventBarRow&) const = default;
};
inline constexpr EventBarRow kEventBarTopRow{1, 24};
inline constexpr EventBarRow kEventBarMiddleRow{26, 49};
inline constexpr EventBarRow kEventBarBottomRow{52, 75};

// The row of an image's icon in a graph; none for the speed limit (a disc, not an icon) and for
// the graph of an unknown family.
std::optional<EventBarRow> eventBarRow(ModelType graphFamily, InfoImageNumber image);

// Where an occurrence at timeMs sits on a strip `width` wide for a recording of durationSec:
// never left of the margin, and never so far right that its icon would pass the end.
double eventBarOccurrenceX(double timeMs, int64_t durationSec, double width);

// The centre height of the speed-limit disc in a graph.
double eventBarSpeedLimitCentreY(ModelType graphFamily);

// One thing to draw: an icon scaled into target, or the speed-limit disc with its level.
struct EventBarItem {
  InfoImageNumber image = InfoImageNumber::SLR_ALERT;
  bool speedLimitDisc = false;
  QRectF target;      // icons
  QPointF centre;     // the disc
  int64_t level = 0;  // the disc's speed limit
  bool operator==(const EventBarItem&) const = default;
};

// The occurrences in list order after the thinning (an image is drawn again only 60 px right of
// where it was last drawn) and the row shift (an icon starts at least 10 px right of the row's
// previous one). Empty before the duration is known and for the unknown family.
std::vector<EventBarItem> eventBarLayout(const std::vector<EventImageData>& events, int64_t durationSec,
                                         double width, ModelType family);

// The labels of a graph's rows, from the top; empty texts for rows without one.
std::array<const char*, 3> eventBarRowLabels(ModelType graphFamily);

// The strip's background alone; the family graphs add their rows and icons.
class AbstractEventBarGraph {
 public:
  // controller may be null: no occurrences.
  AbstractEventBarGraph(const InfoDataController* controller, int64_t durationSec);
  virtual ~AbstractEventBarGraph() = default;
  AbstractEventBarGraph(const AbstractEventBarGraph&) = delete;
  AbstractEventBarGraph& operator=(const AbstractEventBarGraph&) = delete;

  void paint(QPainter& p, const QSizeF& size);

 protected:
  // The rows and icons; the base has none.
  virtual void eventBar(QPainter& p) { (void)p; }
  // Separators, row labels and every icon of the layout, for the graph of this family.
  void drawRowsAndIcons(QPainter& p, ModelType graphFamily);
  // Places one item of the layout.
  void setImages(QPainter& p, const EventBarItem& item) const;

  const InfoDataController* controller_;
  int64_t durationSec_;
  double left_ = 20;
  double right_ = 0;  // R = W - 20
  double width_ = 0;
  double height_ = 0;
};

}  // namespace zavix::app
