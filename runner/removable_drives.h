#pragma once
// The removable drives that may hold a recorder's card, found in the mount table and sysfs.
// Everything is read below a system root, so that a test can lay out a fake /proc, /sys and
// /dev. Plain functions without state: safe from any thread.

#include <string>

namespace zavix {

// Folder below which /proc, /sys and /dev are read: $ZAVIX_SYSTEM_ROOT when set and not
// empty, else "/".
std::string systemRoot();

// The reply of "getDrives": a json-c object in json-c's default text form, keyed by each
// removable mount point with a trailing "/", in mount-table order. Values are
// {"drive", "name", "filesystem"} for a writable FAT32 or exFAT volume, {"drive", "error"}
// for one that is write-protected (19) or cannot be opened (-1). Never throws.
std::string listRemovableDrives(const std::string& root = systemRoot());

struct VolumeInfo {
  bool opened = false;    // the device (or image file) could be opened
  int openErrno = 0;      // errno of a failed open
  std::string label;      // volume label, always valid UTF-8 (invalid bytes -> U+FFFD)
  std::string fsType;     // libblkid TYPE ("vfat", "exfat", "ntfs", ...)
  std::string fsVersion;  // libblkid VERSION ("FAT32", "FAT16", ...)
};

// Reads the file system's superblock with libblkid from a read-only descriptor. Only block
// devices and regular (image) files are opened; anything else counts as not openable (ENODEV),
// so a FIFO or a character device in the table can neither hang nor be disturbed.
VolumeInfo probeVolume(const std::string& devicePath);

}  // namespace zavix
