/*
 * Builds a directory tree that imitates Linux's mount table, sysfs block entries and device nodes,
 * for code that reads below ZAVIX_SYSTEM_ROOT. Adding a card derives its names and numbers from a
 * running index, writes its sysfs attributes, formats an image file as its device and records a
 * mountinfo line. Cards, unmounts and raw lines all change one list, from which the whole table is
 * rewritten each time. Nothing is really mounted, so the mount points are plain folders.
 */
#include "tests/support/fake_drive_tree.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace zavix::test {

namespace fs = std::filesystem;

ScopedSystemRoot::ScopedSystemRoot(const fs::path& root) { ::setenv("ZAVIX_SYSTEM_ROOT", root.c_str(), 1); }
// Unsets the variable instead of restoring an earlier value, so these scopes must not be nested.
ScopedSystemRoot::~ScopedSystemRoot() { ::unsetenv("ZAVIX_SYSTEM_ROOT"); }

// Tries four fixed folders in order and returns the first executable match.
std::string mkfsProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

namespace {

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  writeFile(path.string(), text);
}

void makeImage(const fs::path& image, const FakeCard& card) {
  fs::create_directories(image.parent_path());
  // Sparse: a FAT32 file system needs some room, the disk needs none of it.
  const std::uintmax_t size = card.fs == "vfat" ? 40u << 20 : 8u << 20;
  { std::ofstream(image.string(), std::ios::binary); }
  // Growing the file by resizing gives it its length without writing any data.
  fs::resize_file(image, size);
  std::vector<std::string> argv{mkfsProgram("mkfs." + card.fs)};
  if (argv[0].empty()) throw std::runtime_error("mkfs." + card.fs + " is not installed");
  // The flags differ per tool: -F is the FAT width for vfat, but for ntfs and the ext family it
  // forces formatting of something that is not a block device.
  if (card.fs == "vfat") argv.insert(argv.end(), {"-F", "32", "-n", card.label});
  else if (card.fs == "exfat") argv.insert(argv.end(), {"-L", card.label});
  else if (card.fs == "ntfs") argv.insert(argv.end(), {"-F", "-f", "-L", card.label});
  else argv.insert(argv.end(), {"-F", "-q", "-L", card.label});
  argv.push_back(image.string());
  const CommandResult r = run(argv);
  if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

}  // namespace

FakeDriveTree::FakeDriveTree(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_ / "proc/self");
  fs::create_directories(root_ / "sys/dev/block");
  fs::create_directories(root_ / "dev");
  writeTable();
}

// Fields in mountinfo are separated by blanks, so "/media/My Card" must appear as
// "/media/My\040Card". The backslash is escaped too, which keeps the escapes unambiguous.
std::string FakeDriveTree::escapeMountPoint(const std::string& path) {
  std::string out;
  for (const char c : path) {
    switch (c) {
      case ' ': out += "\\040"; break;
      case '\t': out += "\\011"; break;
      case '\n': out += "\\012"; break;
      case '\\': out += "\\134"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FakeDriveTree::add(const FakeCard& card) {
  // The index is shared by all buses and not given back on unmount, so device names and mount ids
  // never repeat within a tree.
  const int n = disks_++;
  std::string disk, part, busPath;
  int major = 8, minor = 0;
  switch (card.bus) {
    case FakeCard::Bus::Usb:
      disk = std::string("sd") + static_cast<char>('b' + n);
      part = disk + "1";
      // Linux gives each sd disk 16 minor numbers: the first card is sdb, and its partition sdb1
      // is 8:17.
      minor = 16 * (n + 1) + 1;
      busPath = "devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n + 1) + "/1-" + std::to_string(n + 1) +
                ":1.0/host" + std::to_string(6 + n) + "/target" + std::to_string(6 + n) + ":0:0/" +
                std::to_string(6 + n) + ":0:0:0/block/" + disk;
      break;
    case FakeCard::Bus::SdCard:
      disk = "mmcblk" + std::to_string(n);
      part = disk + "p1";
      major = 179;
      // An mmcblk disk gets 8 minors here, so mmcblk1p1 is 179:9.
      minor = 8 * n + 1;
      busPath = "devices/pci0000:00/0000:00:1c.0/mmc_host/mmc" + std::to_string(n) + "/mmc" + std::to_string(n) +
                ":aaaa/block/" + disk;
      put(root_ / "sys" / ("devices/pci0000:00/0000:00:1c.0/mmc_host/mmc" + std::to_string(n) + "/mmc" +
                           std::to_string(n) + ":aaaa/type"),
          "SD\n");
      break;
    case FakeCard::Bus::Sata:
      disk = std::string("sd") + static_cast<char>('b' + n);
      part = disk + "1";
      minor = 16 * (n + 1) + 1;
      busPath = "devices/pci0000:00/0000:00:17.0/ata" + std::to_string(n + 1) + "/host" + std::to_string(n) +
                "/target" + std::to_string(n) + ":0:0/" + std::to_string(n) + ":0:0:0/block/" + disk;
      break;
  }
  const fs::path diskDir = root_ / "sys" / busPath;
  put(diskDir / "removable", card.removableFlag ? "1\n" : "0\n");
  put(diskDir / "ro", card.writeProtected ? "1\n" : "0\n");
  put(diskDir / part / "partition", "1\n");
  put(diskDir / part / "ro", card.writeProtected ? "1\n" : "0\n");
  const std::string number = std::to_string(major) + ":" + std::to_string(minor);
  // The target is relative to sys/dev/block, where ../.. leads back to sys, so the link stays
  // inside the fake root.
  fs::create_directory_symlink(fs::path("../..") / busPath / part, root_ / "sys/dev/block" / number);
  // Formatting comes before the table entry, so a failing mkfs throws without listing a mount that
  // has no device.
  makeImage(devicePath(part), card);

  fs::create_directories(card.mountPoint);
  const std::string options = card.readOnlyMount ? "ro,nosuid,nodev,relatime" : "rw,nosuid,nodev,relatime";
  // Parent id 22 is the root mount that writeTable always lists first, and ids from 40 up stay
  // clear of its fixed lines.
  const std::string line = std::to_string(40 + n) + " 22 " + number + " / " + escapeMountPoint(card.mountPoint.string()) +
                           " " + options + " shared:" + std::to_string(100 + n) + " - " + card.fs + " /dev/" + part +
                           (card.readOnlyMount ? " ro" : " rw") + ",uid=1000,gid=1000";
  // The unescaped path is kept beside the line because unmount compares against it.
  mounts_.push_back({line, card.mountPoint});
  writeTable();
  return part;
}

void FakeDriveTree::unmount(const fs::path& mountPoint) {
  std::erase_if(mounts_, [&](const Mount& m) { return m.mountPoint == mountPoint; });
  writeTable();
}

void FakeDriveTree::addRawLine(const std::string& line) {
  // The empty mount point keeps a raw line from matching when a real folder is unmounted.
  mounts_.push_back({line, {}});
  writeTable();
}

void FakeDriveTree::writeTable() const {
  std::string text = "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                     "26 22 0:24 / /proc rw,relatime shared:12 - proc proc rw\n";
  for (const Mount& m : mounts_) text += m.line + "\n";
  // Replaced in one step, as the kernel's table never shows half a change.
  const fs::path table = root_ / "proc/self/mountinfo";
  // The temporary sits in the same folder because a rename replaces its target atomically only
  // within one file system.
  const fs::path next = root_ / "proc/self/.mountinfo.next";
  writeFile(next.string(), text);
  fs::rename(next, table);
}

}  // namespace zavix::test
