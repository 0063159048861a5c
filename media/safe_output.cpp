#include "media/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace zavix::media {

namespace {

// More outputs than this at once are still written safely; only a signal's clean-up misses them.
constexpr int kSlots = 64;
constexpr int kNameMax = 255;

enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
std::array<Slot, kSlots> gSlots;
std::atomic<bool> gAbandon{false};
// Set once the process is ending: no temporary is made after that.
std::atomic<bool> gClosing{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers read these");

int claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].state.store(kLive);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) gSlots[slot].state.store(kFree);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string randomTag() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string tag(8, 'x');
  for (char& c : tag) c = kAlphabet[pick(engine)];
  return tag;
}

// Data first, then the folder entry, so a crash after the rename cannot leave an empty file.
bool syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string destinationConflict(const std::string& destination, std::initializer_list<std::string> inputs) {
  if (destination.empty()) return "no destination given";
  struct stat dst {};
  if (::stat(destination.c_str(), &dst) != 0) return {};  // a new file is no input
  if (S_ISDIR(dst.st_mode)) return destination + " is a folder";
  // A device or a pipe would be replaced by a plain file, not written to.
  if (!S_ISREG(dst.st_mode)) return destination + " is not a regular file";
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && sameInode(in, dst)) {
      return destination + " is the input " + input + "; refusing to write over it";
    }
  }
  return {};
}

bool sameDestination(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool haveA = ::stat(a.c_str(), &sa) == 0;
  const bool haveB = ::stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sameInode(sa, sb);
  if (haveA != haveB) return false;
  // Neither exists yet: the same name in the same folder is one file to be.
  struct stat fa {}, fb {};
  if (::stat(folderOf(a).c_str(), &fa) != 0 || ::stat(folderOf(b).c_str(), &fb) != 0) return a == b;
  return sameInode(fa, fb) && nameOf(a) == nameOf(b);
}

TemporaryOutput::~TemporaryOutput() { discard(); }

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept { *this = std::move(other); }

TemporaryOutput& TemporaryOutput::operator=(TemporaryOutput&& other) noexcept {
  if (this != &other) {
    discard();
    destination_ = std::move(other.destination_);
    temporary_ = std::move(other.temporary_);
    error_ = std::move(other.error_);
    slot_ = other.slot_;
    other.temporary_.clear();
    other.slot_ = -1;
  }
  return *this;
}

bool TemporaryOutput::create(const std::string& destination) {
  discard();
  error_.clear();
  destination_ = destination;
  struct stat entry {};
  if (::lstat(destination.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    // Writing through the link, as a plain open for writing would; a dangling link is replaced.
    if (char* resolved = ::realpath(destination.c_str(), nullptr)) {
      destination_ = resolved;
      std::free(resolved);
    }
  }
  struct stat existing {};
  const bool exists = ::stat(destination_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    error_ = destination + (S_ISDIR(existing.st_mode) ? " is a folder" : " is not a regular file");
    return false;
  }

  const std::string folder = folderOf(destination_);
  std::string name = nameOf(destination_);
  if (name.empty()) {
    error_ = destination + " names no file";
    return false;
  }
  // "." + name + "." + tag + ".part" must stay a valid name.
  const size_t room = kNameMax - 1 - 1 - 8 - 5;
  if (name.size() > room) name.resize(room);
  const std::string prefix = (folder == "/" ? std::string() : folder) + "/." + name + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (gClosing.load()) {
      error_ = "the program is ending";
      return false;
    }
    std::string candidate = prefix + randomTag() + ".part";
    // Listed before it exists: a signal between the creation and the listing would leave it behind.
    const int slot = claimSlot(candidate);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      releaseSlot(slot);
      if (error == EEXIST) continue;
      error_ = reason("cannot write in " + folder, error);
      return false;
    }
    // A replaced file keeps its permissions.
    if (exists) (void)::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
    temporary_ = std::move(candidate);
    slot_ = slot;
    return true;
  }
  error_ = "cannot find a free temporary name in " + folder;
  return false;
}

bool TemporaryOutput::commit() {
  if (temporary_.empty()) {
    if (error_.empty()) error_ = "nothing to commit";
    return false;
  }
  if (!syncPath(temporary_, O_RDONLY)) {
    error_ = reason("cannot flush " + temporary_, errno);
    discard();
    return false;
  }
  // A signal that came after the last packet, or while the file was flushed, still means:
  // leave the destination alone. Checked last, so only the rename itself can follow it.
  if (abandonRequested()) {
    error_ = "stopped before " + destination_ + " was replaced";
    discard();
    return false;
  }
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    error_ = reason("cannot move the finished file onto " + destination_, errno);
    discard();
    return false;
  }
  releaseSlot(slot_);
  slot_ = -1;
  temporary_.clear();
  (void)syncPath(folderOf(destination_), O_RDONLY | O_DIRECTORY);
  return true;
}

void TemporaryOutput::discard() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  releaseSlot(slot_);
  slot_ = -1;
  temporary_.clear();
}

namespace {

void unlinkLiveTemporaries() {
  for (Slot& slot : gSlots) {
    if (slot.state.load() == kLive) ::unlink(slot.path);
  }
}

}  // namespace

void removeTemporaryOutputsNow() {
  gClosing.store(true);
  unlinkLiveTemporaries();
  // Another thread may be inside the call that creates one: it finishes that call even while
  // the process ends. Listed before it is created, it goes in a second pass a moment later.
  struct timespec pause {
    0, 20'000'000
  };
  ::nanosleep(&pause, nullptr);
  unlinkLiveTemporaries();
}

void requestAbandon() { gAbandon.store(true); }
bool abandonRequested() { return gAbandon.load(); }

}  // namespace zavix::media
