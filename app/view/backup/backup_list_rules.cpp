/*
 * Keeps the entry flags and the three header flags consistent when one box changes. The class has
 * no state: it edits the caller's entries and writes the header flags through the references in
 * BackupHeaderFlags. The setters change the entries first and then recount the flags that depend
 * on them, and a recounted header flag means that at least one entry is ticked, not that all are.
 * Null entries are skipped throughout.
 */
#include "app/view/backup/backup_list_rules.h"

#include <algorithm>

namespace zavix::app {

BackupListRules::Kind BackupListRules::kindOf(const FileListModel& entry) {
  switch (entry.cameraType) {
    case CameraChannelType::CH_2:
      return Kind::rear;
    case CameraChannelType::ALL:
      return Kind::both;
    case CameraChannelType::CH_1:
    case CameraChannelType::UNKNOWN:
      break;
  }
  return Kind::front;
}

// Looks at the rear path and not at cameraType, so its answer is independent of kindOf().
bool BackupListRules::hasRearFile(const List& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& e) { return e && e->filePathRear.has_value(); });
}

// False for an empty list, which is what keeps Save disabled there.
bool BackupListRules::anyChecked(const List& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& e) { return e && e->isChecked; });
}

bool BackupListRules::anyCamera0(const List& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& e) { return e && e->isCheckCamera0; });
}

bool BackupListRules::anyCamera1(const List& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& e) { return e && e->isCheckCamera1; });
}

void BackupListRules::setChannelsByKind(FileListModel& entry, bool value) {
  if (!value) {
    entry.isCheckCamera0 = false;
    entry.isCheckCamera1 = false;
    return;
  }
  // For a rear entry and value true this gives camera0 false and camera1 true; a front entry gets
  // the reverse, and both gets two ticks.
  const Kind kind = kindOf(entry);
  entry.isCheckCamera0 = kind != Kind::rear;
  entry.isCheckCamera1 = kind != Kind::front;
}

void BackupListRules::setAll(List& list, BackupHeaderFlags flags, bool value) {
  // flags is passed by value, yet its members are references, so these assignments reach the
  // controller.
  flags.isCheckAll = value;
  for (auto& entry : list) {
    if (!entry) continue;
    entry->isChecked = value;
    setChannelsByKind(*entry, value);
  }
  flags.isCheckAllCamera0 = value;
  flags.isCheckAllCamera1 = value;
}

void BackupListRules::setAllCamera0(List& list, BackupHeaderFlags flags, bool value) {
  flags.isCheckAllCamera0 = value;
  for (auto& entry : list) {
    if (!entry) continue;
    switch (kindOf(*entry)) {
      case Kind::front:
        entry->isChecked = entry->isCheckCamera0 = value;
        entry->isCheckCamera1 = false;
        break;
      case Kind::both:
        entry->isCheckCamera0 = value;
        // A two-channel entry stays chosen while its other channel is ticked: clearing CH 1 with
        // CH 2 on gives false || true, so isChecked remains true. A front entry has no other
        // channel and is dropped as a whole.
        entry->isChecked = value || entry->isCheckCamera1;
        break;
      case Kind::rear:
        break;
    }
  }
  // Recounted rather than set to value, since rear entries and ticked CH 2 boxes can keep entries
  // chosen after CH 1 is cleared.
  flags.isCheckAll = anyChecked(list);
}

void BackupListRules::setAllCamera1(List& list, BackupHeaderFlags flags, bool value) {
  flags.isCheckAllCamera1 = value;
  for (auto& entry : list) {
    if (!entry) continue;
    switch (kindOf(*entry)) {
      case Kind::rear:
        entry->isChecked = entry->isCheckCamera1 = value;
        entry->isCheckCamera0 = false;
        break;
      case Kind::both:
        entry->isCheckCamera1 = value;
        // Mirror of setAllCamera0(): the entry follows CH 2 unless CH 1 still holds it.
        entry->isChecked = value || entry->isCheckCamera0;
        break;
      case Kind::front:
        break;
    }
  }
  flags.isCheckAll = anyChecked(list);
}

void BackupListRules::setEntry(List& list, BackupHeaderFlags flags, std::size_t index, bool value) {
  if (index >= list.size() || !list[index]) return;
  FileListModel& entry = *list[index];
  entry.isChecked = value;
  setChannelsByKind(entry, value);
  // The entries must be final before this recount. With three entries and one ticked, isCheckAll
  // becomes true.
  flags.isCheckAll = anyChecked(list);
  flags.isCheckAllCamera0 = anyCamera0(list);
  flags.isCheckAllCamera1 = anyCamera1(list);
}

void BackupListRules::setEntryCamera0(List& list, BackupHeaderFlags flags, std::size_t index, bool value) {
  if (index >= list.size() || !list[index]) return;
  FileListModel& entry = *list[index];
  // Only a two-channel entry needs the other flag consulted. The dialog makes no CH 1 box for a
  // rear entry, so its clicks reach the other branch with front entries only.
  if (kindOf(entry) == Kind::both) {
    entry.isCheckCamera0 = value;
    entry.isChecked = value || entry.isCheckCamera1;
  } else {
    // A one-channel entry's box is the entry: it carries nothing without its channel.
    entry.isCheckCamera0 = entry.isChecked = value;
    entry.isCheckCamera1 = false;
  }
  flags.isCheckAll = anyChecked(list);
  flags.isCheckAllCamera0 = anyCamera0(list);
}

void BackupListRules::setEntryCamera1(List& list, BackupHeaderFlags flags, std::size_t index, bool value) {
  if (index >= list.size() || !list[index]) return;
  FileListModel& entry = *list[index];
  if (kindOf(entry) == Kind::both) {
    entry.isCheckCamera1 = value;
    entry.isChecked = value || entry.isCheckCamera0;
  } else {
    // From the dialog this branch sees rear entries only, as front ones have no CH 2 box; entry
    // and channel move together.
    entry.isCheckCamera1 = entry.isChecked = value;
    entry.isCheckCamera0 = false;
  }
  flags.isCheckAll = anyChecked(list);
  flags.isCheckAllCamera1 = anyCamera1(list);
}

}  // namespace zavix::app
