#include "runner/removable_drives.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/file_descriptor.h"

namespace zavix {

namespace fs = std::filesystem;

namespace {

// Longer lines are no mount entry of any real kernel; they are skipped without being held.
constexpr size_t kMaxLineBytes = 64 * 1024;
// A sysfs attribute is a few bytes; more is not one.
constexpr size_t kMaxAttributeBytes = 64;
// A by-label folder with more links than this is not udev's.
constexpr int kMaxLabelLinks = 4096;

constexpr int kErrorCannotOpen = -1;
// What Windows reports for a write-protected medium, which the application expects.
constexpr int kErrorWriteProtected = 19;

constexpr const char* kEmptyObjectText = "{ }";


struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ProbeFree {
  void operator()(blkid_probe p) const { blkid_free_probe(p); }
};
using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

struct JsonPut {
  void operator()(json_object* o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// root joined with an absolute path of the system; "/" adds nothing.
std::string underRoot(const std::string& root, std::string_view path) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (path.empty() || path.front() != '/') base += '/';
  base += path;
  return base;
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The kernel writes space, tab, newline and backslash of mount fields as \ooo.
std::string unescapeOctal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        const char d = s[i + k];
        if (d < '0' || d > '7') {
          octal = false;
          break;
        }
        value = value * 8 + (d - '0');
      }
      if (octal && value <= 0xFF) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes the unsafe bytes of a label link's name as \xHH.
std::string unescapeUdev(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] == 'x') {
      const int hi = hexDigit(s[i + 2]), lo = hexDigit(s[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Opens a regular file only: a FIFO or device planted in a fake tree must not block the read.
FilePtr openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return FilePtr(f);
}

// One line without its newline; false at the end. A line past kMaxLineBytes is read to its
// end but comes back marked too long and cut.
bool readLine(std::FILE* f, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c = 0;
  bool any = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLineBytes) {
      line += static_cast<char>(c);
    } else {
      tooLong = true;
    }
  }
  return any;
}

std::optional<std::string> readAttribute(const fs::path& path) {
  FilePtr f = openRegularFile(path.string());
  if (!f) return std::nullopt;
  char buf[kMaxAttributeBytes];
  const size_t n = std::fread(buf, 1, sizeof buf, f.get());
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

bool attributeIsOne(const fs::path& path) { return readAttribute(path) == "1"; }

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (true) {
    const size_t end = s.find(separator, at);
    parts.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parts;
}

bool isMajorMinor(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == s.size() || colon > 10 ||
      s.size() - colon - 1 > 10) {
    return false;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != colon && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

struct MountEntry {
  std::string majorMinor;
  std::string rootInFs;
  std::string mountPoint;
  std::string options;
  std::string fsType;
  std::string source;
};

std::optional<MountEntry> parseMountLine(std::string_view line) {
  const std::vector<std::string_view> fields = split(line, ' ');
  size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // The separator must be there, with the type and the source after it.
  if (dash + 2 >= fields.size()) return std::nullopt;
  MountEntry e;
  e.majorMinor = std::string(fields[2]);
  e.rootInFs = unescapeOctal(fields[3]);
  e.mountPoint = unescapeOctal(fields[4]);
  e.options = std::string(fields[5]);
  e.fsType = unescapeOctal(fields[dash + 1]);
  e.source = unescapeOctal(fields[dash + 2]);
  return e;
}

bool hasOption(std::string_view options, std::string_view option) {
  for (std::string_view o : split(options, ',')) {
    if (o == option) return true;
  }
  return false;
}

// A key of the reply must be an absolute path in valid UTF-8.
bool usableMountPoint(const std::string& mountPoint) {
  if (mountPoint.empty() || mountPoint.front() != '/') return false;
  return mountPoint.find('\0') == std::string::npos && isValidUtf8(mountPoint);
}

// The device's folder in sysfs, resolved; none for what is not a block device.
std::optional<fs::path> sysfsDevice(const std::string& root, const MountEntry& e) {
  std::error_code ec;
  if (isMajorMinor(e.majorMinor)) {
    fs::path p = fs::canonical(underRoot(root, "/sys/dev/block/" + e.majorMinor), ec);
    if (!ec && fs::is_directory(p, ec)) return p;
  }
  const std::string name = e.source.substr(e.source.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  fs::path p = fs::canonical(underRoot(root, "/sys/class/block/" + name), ec);
  if (!ec && fs::is_directory(p, ec)) return p;
  return std::nullopt;
}

bool isRemovable(const std::string& root, const fs::path& device, const fs::path& disk) {
  if (attributeIsOne(device / "removable") || attributeIsOne(disk / "removable")) return true;
  // Only the components below sysfs count: the fake root's own folders may be named anything.
  std::error_code ec;
  const fs::path sys = fs::canonical(underRoot(root, "/sys"), ec);
  fs::path below = device;
  if (!ec) {
    const fs::path rel = device.lexically_relative(sys);
    if (!rel.empty() && *rel.begin() != "..") below = rel;
  }
  bool onMmcBus = false;
  for (const fs::path& part : below) {
    const std::string name = part.string();
    if (name.starts_with("usb")) return true;
    if (name.starts_with("mmc")) onMmcBus = true;
  }
  // eMMC sits on the same bus as an SD slot but is soldered in.
  return onMmcBus && readAttribute(disk / "device" / "type") == "SD";
}

// The label udev published for the device, for when the device itself may not be read.
std::string labelFromLinks(const std::string& root, const std::string& kernelName) {
  std::error_code ec;
  fs::directory_iterator it(underRoot(root, "/dev/disk/by-label"), ec);
  int seen = 0;
  for (; !ec && it != fs::directory_iterator() && seen < kMaxLabelLinks; it.increment(ec), ++seen) {
    std::error_code linkEc;
    const fs::path target = fs::canonical(it->path(), linkEc);
    if (!linkEc && target.filename() == kernelName) {
      return toValidUtf8(unescapeUdev(it->path().filename().string()));
    }
  }
  return {};
}

// The file-system names the application accepts; empty for any other.
std::string acceptedFileSystem(const std::string& type, const std::string& version) {
  if (type == "vfat" && version == "FAT32") return "FAT32";
  if (type == "exfat") return "exFAT";
  return {};
}

// Without access to the device only the mount type is known; a vfat card is FAT32 in practice.
std::string acceptedMountType(const std::string& type) {
  if (type == "vfat") return "FAT32";
  if (type == "exfat") return "exFAT";
  return {};
}

std::string lookupValue(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t len = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &len) != 0 || data == nullptr) return {};
  return std::string(data, ::strnlen(data, len));
}

void addEntry(json_object* drives, const std::string& key, JsonPtr entry) {
  if (json_object_object_get_ex(drives, key.c_str(), nullptr)) return;  // a second mount: the first stays
  json_object_object_add(drives, key.c_str(), entry.release());
}

JsonPtr errorEntry(const std::string& key, int error) {
  JsonPtr entry(json_object_new_object());
  json_object_object_add(entry.get(), "drive", json_object_new_string_len(key.data(), static_cast<int>(key.size())));
  json_object_object_add(entry.get(), "error", json_object_new_int(error));
  return entry;
}

JsonPtr volumeEntry(const std::string& key, const std::string& label, const std::string& fileSystem) {
  JsonPtr entry(json_object_new_object());
  json_object_object_add(entry.get(), "drive", json_object_new_string_len(key.data(), static_cast<int>(key.size())));
  json_object_object_add(entry.get(), "name",
                         json_object_new_string_len(label.data(), static_cast<int>(label.size())));
  json_object_object_add(entry.get(), "filesystem", json_object_new_string(fileSystem.c_str()));
  return entry;
}

void addMount(const std::string& root, const MountEntry& e, json_object* drives) {
  if (e.rootInFs != "/" || !usableMountPoint(e.mountPoint)) return;
  const std::string key = e.mountPoint.back() == '/' ? e.mountPoint : e.mountPoint + "/";
  if (json_object_object_get_ex(drives, key.c_str(), nullptr)) return;

  const std::optional<fs::path> device = sysfsDevice(root, e);
  if (!device) return;
  std::error_code ec;
  const fs::path disk = fs::exists(*device / "partition", ec) ? device->parent_path() : *device;
  if (!isRemovable(root, *device, disk)) return;
  // Only now: a stat of a hung network mount would block, and those are no block devices.
  if (!fs::is_directory(e.mountPoint, ec)) return;

  const VolumeInfo volume = probeVolume(underRoot(root, e.source));
  // Ordinary users may not read /dev/sdX; the card is still there and still usable.
  const bool permissionOnly = !volume.opened && (volume.openErrno == EACCES || volume.openErrno == EPERM);
  if (!volume.opened && !permissionOnly) {
    addEntry(drives, key, errorEntry(key, kErrorCannotOpen));
    return;
  }
  if (attributeIsOne(*device / "ro") || attributeIsOne(disk / "ro") || hasOption(e.options, "ro")) {
    addEntry(drives, key, errorEntry(key, kErrorWriteProtected));
    return;
  }
  const std::string fileSystem =
      volume.opened ? acceptedFileSystem(volume.fsType, volume.fsVersion) : acceptedMountType(e.fsType);
  if (fileSystem.empty()) return;
  const std::string label = volume.opened ? volume.label : labelFromLinks(root, device->filename().string());
  addEntry(drives, key, volumeEntry(key, label, fileSystem));
}

}  // namespace

std::string systemRoot() {
  const char* root = std::getenv("ZAVIX_SYSTEM_ROOT");
  return root != nullptr && root[0] != '\0' ? std::string(root) : std::string("/");
}

VolumeInfo probeVolume(const std::string& devicePath) {
  VolumeInfo info;
  // Checked before opening: opening a tape or a FIFO can itself do something.
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0) {
    info.openErrno = errno;
    return info;
  }
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
    info.openErrno = ENODEV;
    return info;
  }
  const media::FileDescriptor fd(::open(devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    info.openErrno = errno;
    return info;
  }
  if (::fstat(fd.get(), &st) != 0 || (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode))) {
    info.openErrno = ENODEV;
    return info;
  }
  info.opened = true;

  const ProbePtr probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), fd.get(), 0, 0) != 0) return info;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
  if (blkid_do_safeprobe(probe.get()) != 0) return info;
  info.fsType = lookupValue(probe.get(), "TYPE");
  info.fsVersion = lookupValue(probe.get(), "VERSION");
  info.label = toValidUtf8(lookupValue(probe.get(), "LABEL"));
  return info;
}

std::string listRemovableDrives(const std::string& root) {
  try {
    const FilePtr table = openRegularFile(underRoot(root, "/proc/self/mountinfo"));
    if (!table) return kEmptyObjectText;
    const JsonPtr drives(json_object_new_object());
    if (!drives) return kEmptyObjectText;
    std::string line;
    bool tooLong = false;
    while (readLine(table.get(), line, tooLong)) {
      if (tooLong) continue;
      if (const std::optional<MountEntry> entry = parseMountLine(line)) addMount(root, *entry, drives.get());
    }
    const char* text = json_object_to_json_string(drives.get());
    return text != nullptr ? std::string(text) : std::string(kEmptyObjectText);
  } catch (...) {
    // Out of memory, in practice: no drive is better than a crash of the caller.
    return kEmptyObjectText;
  }
}

}  // namespace zavix
