#pragma once
// A camera's card among the computer's drives, and how the native drive list is read.

#include <optional>
#include <vector>

#include <QString>

#include "app/model/file_list/file_list_model.h"

namespace zavix::app {

struct SDCardInfo {
  // The drive key of the native list; also the folder that is scanned.
  QString drive;
  // The volume label.
  QString name;

  bool operator==(const SDCardInfo&) const = default;
};

// One drive of the native list as it was reported.
struct SDDriveReading {
  QString drive;
  QString name;
  // 0 readable, -1 cannot be read, anything else an unknown error.
  int error = 0;
};

// The drives of a "getDrives" answer, in the order of its keys; none when the text is not a JSON
// object. An "error" that is not a whole number counts as an unknown error.
std::optional<std::vector<SDDriveReading>> readDriveList(const QString& json);

// Whether a volume label marks a card of the recorders (plain, case-sensitive substring test).
bool hasCardMarker(const QString& label);

// RCV for a KTL card, MP4 for every other.
ExType sdCardExType(const SDCardInfo& card);

}  // namespace zavix::app
