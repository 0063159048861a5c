// The removable-drive listing on fake system roots: a mount table, sysfs folders linked the
// way the kernel links them, and real file-system images made by mkfs in place of /dev nodes,
// read back through libblkid.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include "runner/removable_drives.h"
#include "tests/support/fake_drive_tree.h"
#include "tests/support/test_support.h"

namespace zavix {
namespace {

namespace fs = std::filesystem;

// Builds throwaway system roots out of plain files, links and images, asks listRemovableDrives
// about them, and compares the reply with a hand-written list. A Mount describes one device and
// one table line; FakeSystem turns it into sysfs folders, links and an mkfs image. The reply is
// parsed into ordered entries, so the order of the drives counts as well as their members.
// REQUIRE_MKFS has to come before the first image is made. Later tests cover empty answers,
// malformed table lines, a caller who may not open the nodes, the probe alone and the variable
// that selects the root.
std::string missingTool(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (test::mkfsProgram(name).empty()) return name;
  }
  // An empty result means that no tool is missing, which is what REQUIRE_MKFS tests for.
  return {};
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, so from a
// helper they would end only the helper and the test would go on. A missing tool fails the test in
// CI and skips it elsewhere.
#define REQUIRE_MKFS(...)                                                                         \
  do {                                                                                            \
    if (const std::string missing = missingTool({__VA_ARGS__}); !missing.empty()) {                \
      if (::zavix::test::ciRun()) FAIL() << missing << " is missing (scripts/setup-deps installs it)"; \
      GTEST_SKIP() << missing << " is missing";                                                   \
    }                                                                                             \
  } while (false)

// The two FAT widths are separate kinds although they share one mount type, so the tests can show
// that only the image tells them apart.
enum class Fs { Fat32, Fat16, ExFat, Ext4 };

// Gives the type field of a table line. FAT16 and FAT32 both give vfat, so the table alone cannot
// say that a FAT16 card has to be left out.
const char* mountType(Fs f) {
  switch (f) {
    case Fs::Fat32:
    case Fs::Fat16:
      return "vfat";
    case Fs::ExFat:
      return "exfat";
    case Fs::Ext4:
      return "ext4";
  }
  return "";
}

// The three bus folders are relative to /sys. Block folders are made below them, so the bus of a
// disk shows in the path that its sysfs links resolve to.
constexpr const char* kUsb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
constexpr const char* kSdSlot = "devices/platform/fe320000.mmc/mmc_host/mmc1/mmc1:aaaa";
constexpr const char* kSata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

// One partition on one disk as sysfs shows it; the defaults describe a writable USB card that is
// flagged removable. The flags are kept as the text that goes into their files.
struct Device {
  std::string bus = kUsb;
  std::string disk = "sdb";
  std::string part = "sdb1";
  std::string majorMinor = "8:17";
  const char* removable = "1";
  const char* diskRo = "0";
  const char* partRo = "0";
  const char* cardType = nullptr;  // the MMC card's type: "SD", or "MMC" for soldered eMMC
};

// The caller has to pass the minor that fits the letter, as nothing here derives it. Linux gives
// each sd disk 16 minors, so the first partition of sdb is 17, of sdc 33 and of sdd 49. The number
// names a link in sysfs, so two devices in one system must not share it.
Device usbCard(char letter, int minor) {
  Device d;
  d.disk = std::string("sd") + letter;
  d.part = d.disk + "1";
  d.majorMinor = "8:" + std::to_string(minor);
  return d;
}

Device unflagged(Device d) {
  d.removable = "0";
  return d;
}

// An SD card and soldered eMMC come out alike here except for the type text, so a listing that
// tells them apart has to read that file.
Device sdSlot(const char* type) {
  Device d;
  d.bus = kSdSlot;
  d.disk = "mmcblk0";
  d.part = "mmcblk0p1";
  d.majorMinor = "179:1";
  d.removable = "0";  // MMC hosts do not flag their cards
  d.cardType = type;
  return d;
}

// With the default FAT32 image this differs from an unflagged USB card in its bus path, names and
// number, so the file system cannot be what keeps it out of the listing.
Device sataDisk() {
  Device d;
  d.bus = kSata;
  d.disk = "sda";
  d.part = "sda1";
  d.majorMinor = "8:1";
  d.removable = "0";
  return d;
}

// The disk and the partition have their own ro files, and a 1 in either is expected to mark the
// drive with an error.
Device withRo(Device d, const char* diskRo, const char* partRo) {
  d.diskRo = diskRo;
  d.partRo = partRo;
  return d;
}

// What stands at the device path. Missing creates nothing there while the table and sysfs still
// name the device. Fifo is a trap for a reader that opens it in blocking mode, since such an open
// waits until a writer comes.
enum class Node { Image, Missing, Fifo };

// One table line and the device behind it. The fs member decides both the image that mkfs writes
// and the type in the table, so the two agree.
struct Mount {
  std::string dir;  // below the test's mount folder
  Device device;
  Fs fs = Fs::Fat32;
  std::string label = "TRAX_SD";
  std::string options = "rw,nosuid,nodev,relatime";
  Node node = Node::Image;
  // A value other than "/" says that only a sub-folder of the file system is mounted there.
  std::string rootInFs = "/";
  std::string tableMajorMinor;  // in the table instead of the device's own, when set
};

// What is not a parameter keeps its default: a read-write mount of the whole file system from a
// real image. Tests change those members afterwards.
Mount mountOf(std::string dir, Device device, Fs f = Fs::Fat32, std::string label = "TRAX_SD") {
  Mount m;
  m.dir = std::move(dir);
  m.device = std::move(device);
  m.fs = f;
  m.label = std::move(label);
  return m;
}

// A system root with /proc/self/mountinfo, /sys and /dev, and a folder of real mount points.
class FakeSystem {
 public:
  FakeSystem() {
    // Others need read and execute rights here, because one test reads the tree from a child that
    // has given up root.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    for (const char* d : {"proc/self", "sys/dev/block", "sys/class/block", "dev/disk/by-label"}) {
      fs::create_directories(root_ / d);
    }
    fs::create_directories(mnt_);
  }

  std::string root() const { return root_.string(); }
  std::string mountPoint(const std::string& dir) const { return (mnt_ / dir).string(); }
  std::string devicePath(const std::string& part) const { return (root_ / "dev" / part).string(); }

  // Lays out the device (once per kernel name) and appends its mount to the table.
  void mount(const Mount& m) {
    // A second mount of the same partition keeps the image, label and flags of the first and adds
    // only a table line.
    addDevice(m);
    fs::create_directories(mountPoint(m.dir));
    const std::string number = m.tableMajorMinor.empty() ? m.device.majorMinor : m.tableMajorMinor;
    // The first line starts "40 22 8:17 /" and carries shared:100; lines_ also counts lines put in
    // by addLine, so the IDs made here do not repeat. The text after the device is the same for
    // every mount and says rw, so a read-only mount shows only in m.options, and the "ro" inside
    // errors=remount-ro must not be taken for one.
    addLine(std::to_string(40 + lines_) + " 22 " + number + " " + m.rootInFs + " " +
            test::FakeDriveTree::escapeMountPoint(mountPoint(m.dir)) +
            " " + m.options + " shared:" + std::to_string(100 + lines_) + " - " + mountType(m.fs) + " /dev/" +
            m.device.part + " rw,errors=remount-ro");
  }

  // Writes the whole table again each time, so the file is complete after each call. The line goes
  // in unchecked, which lets tests add broken ones.
  void addLine(const std::string& line) {
    table_ += line + "\n";
    ++lines_;
    test::writeFile((root_ / "proc/self/mountinfo").string(), table_);
  }

  // udev's link for a labelled volume, named with udev's escapes.
  void labelLink(const std::string& linkName, const std::string& part) {
    // The target is relative: from dev/disk/by-label, "../.." is the fake root's own dev folder,
    // so the link never leads to the host's /dev.
    fs::create_symlink(fs::path("../..") / part, root_ / "dev/disk/by-label" / linkName);
  }

 private:
  void addDevice(const Mount& m) {
    const Device& d = m.device;
    const fs::path bus = root_ / "sys" / d.bus;
    const fs::path disk = bus / "block" / d.disk;
    const fs::path part = disk / d.part;
    // The partition's folder doubles as the mark that the device has been laid out; going on would
    // fail on links that already exist.
    if (fs::exists(part)) return;
    fs::create_directories(part);
    test::writeFile((disk / "removable").string(), std::string(d.removable) + "\n");
    test::writeFile((disk / "ro").string(), std::string(d.diskRo) + "\n");
    test::writeFile((part / "ro").string(), std::string(d.partRo) + "\n");
    test::writeFile((part / "partition").string(), "1\n");
    // Seen from block/sdb, "../.." is the bus folder, so device/type below the disk reaches the
    // card type written on the next line.
    fs::create_directory_symlink("../..", disk / "device");
    if (d.cardType != nullptr) test::writeFile((bus / "type").string(), std::string(d.cardType) + "\n");
    const fs::path inSys = fs::path(d.bus) / "block" / d.disk / d.part;
    // Both links lie two levels below sys, so one relative target serves both. The link by number
    // answers a normal table line; the link by name is what remains when the table shows an
    // anonymous number.
    fs::create_directory_symlink("../.." / inSys, root_ / "sys/dev/block" / d.majorMinor);
    fs::create_directory_symlink("../.." / inSys, root_ / "sys/class/block" / d.part);

    const std::string node = devicePath(d.part);
    if (m.node == Node::Fifo) {
      ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    }
    if (m.node == Node::Image) makeImage(node, m.fs, m.label);
  }

  // Returns void because ASSERT_EQ can only stand in a function that returns nothing.
  static void makeImage(const std::string& path, Fs f, const std::string& label) {
    std::vector<std::string> argv;
    std::uintmax_t size = 8u << 20;
    switch (f) {
      case Fs::Fat32:
        size = 40u << 20;  // FAT32 needs 65525 clusters
        argv = {test::mkfsProgram("mkfs.vfat"), "-F", "32", "-n", label};
        break;
      case Fs::Fat16:
        size = 16u << 20;
        argv = {test::mkfsProgram("mkfs.vfat"), "-F", "16", "-n", label};
        break;
      case Fs::ExFat:
        argv = {test::mkfsProgram("mkfs.exfat"), "-L", label};
        break;
      case Fs::Ext4:
        argv = {test::mkfsProgram("mkfs.ext4"), "-q", "-F", "-L", label};
        break;
    }
    argv.push_back(path);
    // resize_file needs an existing file, and mkfs takes the size of the volume from it, so both
    // steps come before the run.
    test::writeFile(path, "");
    fs::resize_file(path, size);  // sparse
    const test::CommandResult r = test::run(argv);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
  }

  test::TempDir dir_;
  // The initialisers use dir_, so dir_ has to be declared first. The mount points lie beside the
  // root and not in it, and the table names them by their real path.
  fs::path root_ = dir_.path() / "root";
  fs::path mnt_ = dir_.path() / "mnt";
  std::string table_;
  int lines_ = 0;
};

// A member left unset must be absent from the reply, because the member maps are compared whole.
struct Want {
  std::string dir;
  std::optional<std::string> name;
  std::optional<std::string> filesystem;
  std::optional<int> error;
};

Want listed(std::string dir, std::string name, std::string filesystem) {
  return {std::move(dir), std::move(name), std::move(filesystem), std::nullopt};
}
// The tests expect 19 for a write-protected or read-only drive and -1 for a node that cannot be
// read as a device.
Want failed(std::string dir, int error) { return {std::move(dir), std::nullopt, std::nullopt, error}; }

// The listing as (key, {member: value}) in the object's own order, values as JSON texts.
using Entries = std::vector<std::pair<std::string, std::map<std::string, std::string>>>;

// Gives back the one reference that the parser or constructor returned. Objects inside a parent
// belong to it and must not be released on their own.
struct JsonPut {
  void operator()(json_object* o) const { json_object_put(o); }
};

// json-c walks an object in insertion order, and the vector keeps that order, so the mount order
// can be compared. A reply that is no object fails the test and gives an empty list.
Entries parseListing(const std::string& text) {
  const std::unique_ptr<json_object, JsonPut> parsed(json_tokener_parse(text.c_str()));
  EXPECT_TRUE(parsed && json_object_is_type(parsed.get(), json_type_object)) << text;
  Entries entries;
  if (!parsed || !json_object_is_type(parsed.get(), json_type_object)) return entries;
  json_object_object_foreach(parsed.get(), key, value) {
    std::map<std::string, std::string> members;
    if (json_object_is_type(value, json_type_object)) {
      json_object_object_foreach(value, member, v) {
        // Keeping the JSON text preserves the type: the number 19 and the string "19" stay
        // different. The text belongs to the object and is copied before that is released.
        members[member] = json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
      }
    }
    entries.emplace_back(key, members);
  }
  return entries;
}

// Uses the same library and flags as parseListing, so both sides escape a label in the same way.
std::string quoted(const std::string& s) {
  const std::unique_ptr<json_object, JsonPut> o(json_object_new_string(s.c_str()));
  return json_object_to_json_string_ext(o.get(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

Entries expected(const FakeSystem& sys, const std::vector<Want>& wants) {
  Entries entries;
  for (const Want& w : wants) {
    const std::string key = sys.mountPoint(w.dir) + "/";
    std::map<std::string, std::string> members{{"drive", quoted(key)}};
    if (w.name) members["name"] = quoted(*w.name);
    if (w.filesystem) members["filesystem"] = quoted(*w.filesystem);
    if (w.error) members["error"] = std::to_string(*w.error);
    entries.emplace_back(key, members);
  }
  return entries;
}

struct Row {
  const char* what;
  std::vector<Mount> mounts;
  std::vector<Want> wants;
};

TEST(RemovableDrives, ListsWritableCardsAndMarksOrLeavesOutTheRest) {
  REQUIRE_MKFS("mkfs.vfat", "mkfs.exfat", "mkfs.ext4");
  Mount exfatSd = mountOf("sd", sdSlot("SD"), Fs::ExFat, "KTL_SD");
  Mount roMount = mountOf("card", usbCard('b', 17));
  roMount.options = "ro,nosuid,nodev";
  Mount vanished = mountOf("card", usbCard('b', 17));
  vanished.node = Node::Missing;
  Mount fifo = mountOf("card", usbCard('b', 17));
  fifo.node = Node::Fifo;
  Mount anonymous = mountOf("card", usbCard('b', 17));
  anonymous.tableMajorMinor = "0:52";  // as a btrfs mount shows it: found by the device name instead
  Mount bind = mountOf("dcim", usbCard('b', 17));
  bind.rootInFs = "/DCIM";

  // Cards that are write-protected or unreadable are expected as entries with an error, while
  // fixed disks, other file systems and bind mounts leave no entry at all.
  const Row rows[] = {
      {"a TRAX card on USB", {mountOf("card", usbCard('b', 17))}, {listed("card", "TRAX_SD", "FAT32")}},
      {"a USB reader that does not flag its card removable",
       {mountOf("card", unflagged(usbCard('b', 17)))},
       {listed("card", "TRAX_SD", "FAT32")}},
      {"an exFAT card in an SD slot", {exfatSd}, {listed("sd", "KTL_SD", "exFAT")}},
      {"eMMC on the same bus is fixed", {mountOf("emmc", sdSlot("MMC"), Fs::ExFat, "KTL_SD")}, {}},
      {"a write-protected card", {mountOf("card", withRo(usbCard('b', 17), "1", "0"))}, {failed("card", 19)}},
      {"a write-protected partition", {mountOf("card", withRo(usbCard('b', 17), "0", "1"))}, {failed("card", 19)}},
      {"a read-only mount", {roMount}, {failed("card", 19)}},
      {"an ext4 stick is left out", {mountOf("stick", usbCard('b', 17), Fs::Ext4, "STICK")}, {}},
      {"a FAT16 card is left out", {mountOf("old", usbCard('b', 17), Fs::Fat16, "OLD")}, {}},
      {"a fixed SATA disk with FAT32 is never listed", {mountOf("data", sataDisk())}, {}},
      {"a mount point with spaces",
       {mountOf("SD CARD 1", usbCard('b', 17))},
       {listed("SD CARD 1", "TRAX_SD", "FAT32")}},
      {"a device node that vanished", {vanished}, {failed("card", -1)}},
      {"a FIFO in place of the device", {fifo}, {failed("card", -1)}},
      {"a non-ASCII exFAT label",
       {mountOf("sd", usbCard('b', 17), Fs::ExFat, "ドラレコ")},
       {listed("sd", "ドラレコ", "exFAT")}},
      {"an anonymous device number", {anonymous}, {listed("card", "TRAX_SD", "FAT32")}},
      {"a bind mount of a sub-folder", {bind}, {}},
      {"two cards in mount order",
       {mountOf("z_front", usbCard('c', 33), Fs::ExFat, "KTL_SD"), mountOf("a_rear", usbCard('b', 17))},
       {listed("z_front", "KTL_SD", "exFAT"), listed("a_rear", "TRAX_SD", "FAT32")}},
      {"a second mount on the same point: the first wins",
       {mountOf("card", usbCard('b', 17)), mountOf("card", usbCard('c', 33), Fs::ExFat, "KTL_SD")},
       {listed("card", "TRAX_SD", "FAT32")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new system for each row lets the rows reuse sdb1 and 8:17 without finding the image of the
    // row before.
    FakeSystem sys;
    for (const Mount& m : row.mounts) sys.mount(m);
    EXPECT_EQ(parseListing(listRemovableDrives(sys.root())), expected(sys, row.wants));
  }
}

TEST(RemovableDrives, NothingToListGivesTheEmptyObject) {
  test::TempDir empty;
  // Compared as raw text, so the space between the braces counts. These two checks come before
  // REQUIRE_MKFS and so run without any tools.
  EXPECT_EQ(listRemovableDrives(empty.path().string()), "{ }");
  EXPECT_EQ(listRemovableDrives((empty.path() / "missing").string()), "{ }");

  REQUIRE_MKFS("mkfs.vfat");
  FakeSystem sys;
  sys.mount(mountOf("data", sataDisk()));
  EXPECT_EQ(listRemovableDrives(sys.root()), "{ }");
}

// The broken lines stand before the good card, so a reader that gave up at one of them would lose
// it. Several name 8:17 and sdb1, which the last mount makes real, so it is the flaw in the line
// that has to keep them out.
TEST(RemovableDrives, OddTableContentIsSkippedAndTheRestStillRead) {
  REQUIRE_MKFS("mkfs.vfat");
  FakeSystem sys;
  const std::string card = sys.mountPoint("card");
  sys.addLine("");
  sys.addLine("garbage");
  sys.addLine("36 25 8:17 / " + card + " rw");                  // cut before the separator
  sys.addLine("36 25 8:17 / " + card + " rw shared:1 - vfat");  // no source
  // Would name a real card if it were cut instead of skipped.
  fs::create_directories(sys.mountPoint("huge"));
  sys.addLine("36 25 8:17 / " + sys.mountPoint("huge") + " rw - vfat /dev/sdb1 rw," + std::string(200000, 'x'));
  sys.addLine("36 25 8:17 / " + card + "\\04 rw - vfat /dev/sdb1 rw");  // a cut escape: no such folder
  sys.addLine("36 25 8:17 / " + sys.mountPoint("gone") + " rw - vfat /dev/sdb1 rw");
  sys.addLine("36 25 x:y / relative rw - vfat /dev/../../sdb1 rw");
  // A folder whose name is no UTF-8 cannot be a key of the reply.
  Mount latin1 = mountOf("caf\xE9", usbCard('c', 33));
  sys.mount(latin1);
  sys.mount(mountOf("card", usbCard('b', 17)));
  EXPECT_EQ(parseListing(listRemovableDrives(sys.root())), expected(sys, {listed("card", "TRAX_SD", "FAT32")}));
}

// The listing as an ordinary user runs it: unable to open /dev/sdX. Run in a child that drops
// root's rights where the test runs as root, who opens any file whatever its mode.
std::string listWithoutDeviceAccess(const std::string& root) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    // Groups go first and the user ID last, because after setuid the process no longer has the
    // right to change the other two.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    const std::string text = listRemovableDrives(root);
    size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = ::write(pipeFds[1], text.data() + at, text.size() - at);
      // _exit leaves without running the exit handlers or flushing the output buffers that fork
      // copied from the test process.
      if (n <= 0) ::_exit(4);
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buf[4096];
  ssize_t n = 0;
  // Reads to the end before waiting for the child: a reply larger than the pipe's buffer would
  // block the child's write, and it would never exit. The end is only seen because the parent has
  // closed its own write end.
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  EXPECT_EQ(test::waitForExit(pid), 0);
  return text;
}

TEST(RemovableDrives, WithoutAccessToTheDeviceTheLabelComesFromUdevAndTheTypeFromTheTable) {
  REQUIRE_MKFS("mkfs.vfat", "mkfs.exfat", "mkfs.ext4");
  FakeSystem sys;
  sys.mount(mountOf("trax", usbCard('b', 17), Fs::Fat32, "TRAX SD"));
  sys.labelLink("TRAX\\x20SD", "sdb1");
  Mount locked = mountOf("ktl", withRo(usbCard('c', 33), "1", "0"), Fs::ExFat, "KTL_SD");
  sys.mount(locked);
  sys.labelLink("KTL_SD", "sdc1");
  sys.mount(mountOf("stick", usbCard('d', 49), Fs::Ext4, "STICK"));
  sys.labelLink("STICK", "sdd1");
  // udev escapes a byte that is no UTF-8, here a Latin-1 label's "É".
  sys.mount(mountOf("latin", usbCard('e', 65), Fs::Fat32, "CAFE"));
  // The image is labelled CAFE and the link is not, so a name taken from the image would show. The
  // byte C9 alone is no valid UTF-8 and is expected as U+FFFD.
  sys.labelLink("CAF\\xc9", "sde1");
  // Points to a partition that does not exist, so its label must not turn up on another drive.
  sys.labelLink("OTHER", "sdz1");
  // Comes after the mounts, since mkfs has to write to the nodes first.
  for (const char* part : {"sdb1", "sdc1", "sdd1", "sde1"}) fs::permissions(sys.devicePath(part), fs::perms::none);

  EXPECT_EQ(parseListing(listWithoutDeviceAccess(sys.root())),
            expected(sys, {listed("trax", "TRAX SD", "FAT32"), failed("ktl", 19),
                           listed("latin", "CAF\uFFFD", "FAT32")}));
}

TEST(RemovableDrives, ProbeReadsTheImageAndReportsWhyItCouldNotOpen) {
  REQUIRE_MKFS("mkfs.vfat");
  FakeSystem sys;
  // A card with no label link: the probe alone names it, with the FAT version.
  sys.mount(mountOf("card", usbCard('b', 17), Fs::Fat32, "TRAX_SD"));
  const VolumeInfo card = probeVolume(sys.devicePath("sdb1"));
  EXPECT_TRUE(card.opened);
  EXPECT_EQ(card.label, "TRAX_SD");
  EXPECT_EQ(card.fsType, "vfat");
  EXPECT_EQ(card.fsVersion, "FAT32");

  // No such node was laid out, so the error number has to be that of a missing file, and no type
  // may be reported.
  const VolumeInfo missing = probeVolume(sys.devicePath("sdz1"));
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.openErrno, ENOENT);
  EXPECT_TRUE(missing.fsType.empty());
}

TEST(RemovableDrives, SystemRootIsTheEnvironmentsWhenSet) {
  const char* saved = std::getenv("ZAVIX_SYSTEM_ROOT");
  // Copied at once, because setenv and unsetenv can make the pointer from getenv invalid.
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::pair<const char*, const char*> rows[] = {{nullptr, "/"}, {"", "/"}, {"/tmp/fake root", "/tmp/fake root"}};
  for (const auto& [value, root] : rows) {
    if (value) {
      ::setenv("ZAVIX_SYSTEM_ROOT", value, 1);
    } else {
      ::unsetenv("ZAVIX_SYSTEM_ROOT");
    }
    EXPECT_EQ(systemRoot(), root) << (value ? value : "(unset)");
  }
  // Puts the variable back for the tests that follow in this process. The loop uses EXPECT and not
  // ASSERT, so a failing row still gets here.
  if (old) {
    ::setenv("ZAVIX_SYSTEM_ROOT", old->c_str(), 1);
  } else {
    ::unsetenv("ZAVIX_SYSTEM_ROOT");
  }
}

}  // namespace
}  // namespace zavix
