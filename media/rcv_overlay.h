#pragma once
// What the KTL display burnt into an exported recorder channel shows: one item per second of
// driving records, found for each frame by its time, and the header texts of the file.

#include <cstdint>
#include <string>
#include <vector>

#include "media/drv_record.h"
#include "media/osd_render.h"

namespace zavix::media {

struct RcvHeaders;

// The second an aggregate covers, as the display shows it. The aggregate must hold a record.
KtlDisplayItem ktlDisplayItemOf(const DrvAggregate& aggregate);

// The items of a file, in file order; empty (after a diagnostic) for an unknown signature.
std::vector<KtlDisplayItem> readKtlDisplayItems(const std::string& path);

// Everything the display of one recording needs; built once, read by every frame.
class KtlOverlaySource {
 public:
  KtlOverlaySource(const RcvHeaders& headers, std::vector<KtlDisplayItem> items);

  // The lines for the frame ms after the start: the item is the first one later than the
  // frame's second (or at it, on a whole second), else the last. Without items only the
  // time and header lines are drawn.
  std::vector<OsdLine> linesAt(int64_t ms) const;
  // The item linesAt uses; null when the recording has none.
  const KtlDisplayItem* itemAt(int64_t ms) const;

 private:
  int64_t startTime_ = 0;
  KtlOsdTexts texts_;
  std::vector<KtlDisplayItem> items_;
  bool sorted_ = false;
};

}  // namespace zavix::media
