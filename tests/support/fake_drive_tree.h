#pragma once
// A system root laid out like Linux's /proc, /sys and /dev with removable cards in it, for the
// drive listing and the card menu. Device nodes are real file-system images made with mkfs, so
// labels and file systems are read by the same probe as on a real card.

#include <filesystem>
#include <string>
#include <vector>

namespace zavix::test {

// ZAVIX_SYSTEM_ROOT set for the scope: the drive listing and the mount watcher read below it.
class ScopedSystemRoot {
 public:
  explicit ScopedSystemRoot(const std::filesystem::path& root);
  ~ScopedSystemRoot();
  ScopedSystemRoot(const ScopedSystemRoot&) = delete;
  ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;
};

// The mkfs program of that name (mkfs.vfat, mkfs.exfat, ...) from PATH or the sbin folders; empty
// when it is not installed.
std::string mkfsProgram(const std::string& name);

struct FakeCard {
  std::string label;
  // "vfat" (made as FAT32), "exfat", or anything mkfs.<fs> makes.
  std::string fs = "vfat";
  // The folder it is mounted on; made when missing.
  std::filesystem::path mountPoint;
  enum class Bus { Usb, SdCard, Sata } bus = Bus::Usb;
  bool writeProtected = false;  // the device's ro attribute
  bool readOnlyMount = false;   // mounted with "ro"
  bool removableFlag = true;    // the disk's removable attribute
};

class FakeDriveTree {
 public:
  explicit FakeDriveTree(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  // Makes the card's device (image), sysfs entries and mount; the table is rewritten. Returns
  // the device name ("sdb1", "mmcblk0p1", ...).
  std::string add(const FakeCard& card);
  // Takes the card mounted there out of the table (the device stays, as after an unmount).
  void unmount(const std::filesystem::path& mountPoint);
  // Appends a raw line to the table, for odd content.
  void addRawLine(const std::string& line);
  std::filesystem::path devicePath(const std::string& name) const { return root_ / "dev" / name; }

  // The mount table's text for a mount point (octal escapes as the kernel writes them).
  static std::string escapeMountPoint(const std::string& path);

 private:
  void writeTable() const;

  struct Mount {
    std::string line;
    std::filesystem::path mountPoint;
  };
  std::filesystem::path root_;
  std::vector<Mount> mounts_;
  int disks_ = 0;
};

}  // namespace zavix::test
