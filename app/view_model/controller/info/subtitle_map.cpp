/*
 * Keeps records in a vector in insertion order, with an index from key text to position. Positions
 * stay valid because put only appends or replaces in place, and clear empties both together. put
 * also maintains ascending_, by which window chooses binary search or a scan.
 */
#include "app/view_model/controller/info/subtitle_map.h"

#include <algorithm>

#include "app/model/json_fields.h"

namespace zavix::app {

void SubtitleMap::clear() {
  entries_.clear();
  index_.clear();
  ascending_ = true;
}

DataStructAbstract* SubtitleMap::find(const std::string& key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : entries_[it->second].record.get();
}

void SubtitleMap::put(std::string key, std::unique_ptr<DataStructAbstract> record) {
  if (const auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].record = std::move(record);
    return;
  }
  const std::optional<int64_t> ms = parseInteger(key);
  // Once false it stays so until clear: keys 100, 200, 150 leave window scanning.
  if (!ms || (!entries_.empty() && (!entries_.back().ms || *entries_.back().ms > *ms))) ascending_ = false;
  // Done before the push, while size() is still the new entry's position and key is not yet moved
  // from.
  index_.emplace(key, entries_.size());
  entries_.push_back(Entry{std::move(key), ms, std::move(record)});
}

std::optional<std::vector<SubtitleMap::Entry*>> SubtitleMap::window(int64_t ms, int64_t radius) {
  // Keys come from the file and may lie anywhere in the 64-bit range: distances are taken wider.
  __extension__ using Wide = __int128;
  const Wide lo = Wide{ms} - radius, hi = Wide{ms} + radius;
  std::vector<Entry*> found;
  if (ascending_) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), lo,
                               [](const Entry& e, Wide low) { return *e.ms < low; });
    for (; it != entries_.end() && *it->ms <= hi; ++it) found.push_back(&*it);
    return found;
  }
  for (Entry& e : entries_) {
    // Drops matches already found; an empty vector, by contrast, means nothing was near.
    if (!e.ms) return std::nullopt;
    if (*e.ms >= lo && *e.ms <= hi) found.push_back(&e);
  }
  return found;
}

}  // namespace zavix::app
