#pragma once
// The tick rules of the MP4 list dialog: how a change of one box moves the entries' flags and the
// three header flags. Pure logic, so the dialog only draws what these leave behind.

#include <memory>
#include <vector>

#include "app/model/file_list/file_list_model.h"

namespace zavix::app {

// The header boxes, held by the controller; the rules write through these references.
struct BackupHeaderFlags {
  bool& isCheckAll;
  bool& isCheckAllCamera0;
  bool& isCheckAllCamera1;
};

class BackupListRules {
 public:
  using List = std::vector<std::shared_ptr<FileListModel>>;
  // front: CH_1 or UNKNOWN (a name that tells no channel is treated as the only one); rear: CH_2;
  // both: ALL.
  enum class Kind { front, rear, both };
  static Kind kindOf(const FileListModel& entry);

  // The "(all)" boxes only mean something when some entry has a rear file.
  static bool hasRearFile(const List& list);
  static bool anyChecked(const List& list);
  static bool anyCamera0(const List& list);
  static bool anyCamera1(const List& list);

  static void setAll(List& list, BackupHeaderFlags flags, bool value);
  static void setAllCamera0(List& list, BackupHeaderFlags flags, bool value);
  static void setAllCamera1(List& list, BackupHeaderFlags flags, bool value);
  // The entry's own boxes; index is its place in list (out of range changes nothing).
  static void setEntry(List& list, BackupHeaderFlags flags, std::size_t index, bool value);
  static void setEntryCamera0(List& list, BackupHeaderFlags flags, std::size_t index, bool value);
  static void setEntryCamera1(List& list, BackupHeaderFlags flags, std::size_t index, bool value);

 private:
  // Ticks the channels an entry of this kind has, or clears both.
  static void setChannelsByKind(FileListModel& entry, bool value);
};

}  // namespace zavix::app
