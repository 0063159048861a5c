#pragma once
// The MP4 records of a recording by their key, the time in milliseconds written in decimal, in
// insertion order. The camera writes its samples in ascending time, so the records near a play
// position are found by binary search; a text that breaks that order is still answered, by a scan.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/subtitle_data/data_struct_abstract.h"

namespace zavix::app {

class SubtitleMap {
 public:
  struct Entry {
    std::string key;
    std::optional<int64_t> ms;  // the key as an integer, if it is one
    std::unique_ptr<DataStructAbstract> record;
  };

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  void clear();

  DataStructAbstract* find(const std::string& key) const;
  // A record under an existing key replaces the old one in its place.
  void put(std::string key, std::unique_ptr<DataStructAbstract> record);

  const std::vector<Entry>& entries() const { return entries_; }

  // The entries whose key k satisfies |ms - k| <= radius, in map order; nothing when some key in
  // question is not an integer (the lookup fails as a whole).
  std::optional<std::vector<Entry*>> window(int64_t ms, int64_t radius);

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
  bool ascending_ = true;  // every key an integer, non-decreasing in map order
};

}  // namespace zavix::app
