/*
 * Boils driving records down to one display item per run of equal timestamps, then picks the item
 * for a video frame by its time and turns it into text lines. readKtlDisplayItems scans the file
 * once and folds records into an aggregate, which ktlDisplayItemOf averages. The list then goes to
 * KtlOverlaySource, where linesAt asks itemAt for the item of each frame. The source does not
 * change after construction.
 */
#include "media/rcv_overlay.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "media/rcv.h"

namespace zavix::media {

namespace {

// Big reads: the driving records are spread over the whole file.
constexpr size_t kItemsReadAhead = 1 << 20;
constexpr int kLastHeaderLine = 5;  // time, info header, serial, version, driver

}  // namespace

KtlDisplayItem ktlDisplayItemOf(const DrvAggregate& a) {
  KtlDisplayItem item;
  // The floor of 1 keeps an aggregate without records from dividing by zero.
  const int64_t n = std::max<uint32_t>(a.count, 1);
  item.time = a.time;
  // A sum of 12345 over 2 records gives 61; the fraction is dropped.
  item.speed = static_cast<int32_t>(a.speedSum / 100 / n);
  item.engineSpeed = static_cast<int32_t>(a.rpmSum / n);
  item.panic = a.panic;
  item.overSpeed = a.overSpeed;
  item.fvsa = a.fvsa;
  item.fpw = a.fpw;
  item.fcw = a.fcw;
  item.ldw = a.ldw;
  item.hmw = a.hmw;
  item.pcw = a.pcw;
  item.gsensorEvents = a.gsensorEvents;
  item.distraction = a.distraction;
  item.drowsiness = a.drowsiness;
  item.yawning = a.yawning;
  item.phone = a.phone;
  item.smoking = a.smoking;
  item.noSeatBelt = a.noSeatBelt;
  item.gpsValid = a.gpsValid;
  item.latitude = a.latitude;
  item.longitude = a.longitude;
  item.gsensorX = static_cast<int32_t>(a.gsensorSum[0] / n);
  item.gsensorY = static_cast<int32_t>(a.gsensorSum[1] / n);
  item.gsensorZ = static_cast<int32_t>(a.gsensorSum[2] / n);
  item.gyroX = static_cast<int32_t>(a.gyroSum[0] / n);
  item.gyroY = static_cast<int32_t>(a.gyroSum[1] / n);
  item.gyroZ = static_cast<int32_t>(a.gyroSum[2] / n);
  return item;
}

std::vector<KtlDisplayItem> readKtlDisplayItems(const std::string& path) {
  std::vector<KtlDisplayItem> items;
  RcvOpenError error;
  std::unique_ptr<RcvReader> reader = openRcv(path, error, kItemsReadAhead);
  if (!reader || !reader->headers().knownSignature) {
    std::fputs("[ERROR]RCV DRV DATA READ FAILED\n", stderr);
    return items;
  }
  DrvAggregate aggregate;
  RcvRecord record;
  std::string payload;
  while (reader->nextRcvRecord(record)) {
    // A driving record of another size is skipped before its payload is read, since parseDrvRecord
    // gets no length.
    if (record.kind != RcvKind::DrivingRecord || record.size != kDrvRecordSize) continue;
    // An unreadable payload ends the scan, but the items gathered so far and the open aggregate
    // are still returned.
    if (!reader->readPayload(payload) || payload.size() != kDrvRecordSize) break;
    const DrvRecord drv = parseDrvRecord(reinterpret_cast<const uint8_t*>(payload.data()));
    // Only neighbouring records are grouped: times 10, 10, 11, 10 give three items, 10, 11 and 10.
    if (aggregate.count > 0 && drv.time != aggregate.time) {
      items.push_back(ktlDisplayItemOf(aggregate));
      aggregate = DrvAggregate{};
    }
    addDrvRecord(aggregate, drv);
  }
  // No later record closes the last group, so it is added here.
  if (aggregate.count > 0) items.push_back(ktlDisplayItemOf(aggregate));
  return items;
}

KtlOverlaySource::KtlOverlaySource(const RcvHeaders& headers, std::vector<KtlDisplayItem> items)
    : startTime_(headers.startTime), items_(std::move(items)) {
  // A basic file has no such texts.
  if (headers.variant == RcvVariant::Extended) {
    texts_.serial = headers.serial;
    texts_.firmwareVersion = headers.firmware;
    texts_.driver = headers.driver;
  }
  // Decides whether itemAt may use binary search; equal times still count as sorted.
  sorted_ = std::is_sorted(items_.begin(), items_.end(),
                           [](const KtlDisplayItem& a, const KtlDisplayItem& b) { return a.time < b.time; });
}

// With a start of 100 and items at 100, 101 and 102, ms 1000 finds 101, ms 1500 finds 102, and ms
// 2500 falls back to the last item. The pointer refers into items_, so it must not outlive this
// object.
const KtlDisplayItem* KtlOverlaySource::itemAt(int64_t ms) const {
  if (items_.empty()) return nullptr;
  const int64_t t = startTime_ + ms / 1000;
  const bool wholeSecond = ms % 1000 == 0;
  // Records in time order (the usual case) are searched; anything else is walked in order.
  if (sorted_) {
    const auto it = wholeSecond ? std::lower_bound(items_.begin(), items_.end(), t,
                                                   [](const KtlDisplayItem& a, int64_t v) { return a.time < v; })
                                : std::upper_bound(items_.begin(), items_.end(), t,
                                                   [](int64_t v, const KtlDisplayItem& a) { return v < a.time; });
    return it == items_.end() ? &items_.back() : &*it;
  }
  for (const KtlDisplayItem& item : items_) {
    if (item.time > t || (wholeSecond && item.time == t)) return &item;
  }
  return &items_.back();
}

std::vector<OsdLine> KtlOverlaySource::linesAt(int64_t ms) const {
  // Works on a copy because the time text differs per frame while texts_ stays shared.
  KtlOsdTexts texts = texts_;
  const time_t t = static_cast<time_t>(startTime_ + ms / 1000);
  struct tm local {};
  char text[64] = "";
  // The clock is shown in the process's local time zone; if the conversion fails the text stays
  // empty.
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  texts.timeText = text;
  const KtlDisplayItem* item = itemAt(ms);
  std::vector<OsdLine> lines = osdLinesKtl(item ? *item : KtlDisplayItem{}, texts);
  // The lines came from a default item, so those past the header would show values nobody
  // recorded.
  if (!item) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const OsdLine& l) { return l.line > kLastHeaderLine; }),
                lines.end());
  }
  return lines;
}

}  // namespace zavix::media
