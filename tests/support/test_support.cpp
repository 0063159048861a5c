/*
 * Gives the tests temporary folders, child processes with captured output, and small file and text
 * helpers. A command is started directly, without a shell; both its output pipes are drained to
 * the end, and only then is its exit status collected.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace zavix::test {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("zavix-test-" + std::to_string(rd()));
    // Returns false when the folder already exists, so a name taken by another run leads to a new
    // number.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

CommandResult run(const std::vector<std::string>& argv) {
  CommandResult result;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the pipe ends out of the child; the copies dup2 makes as 1 and 2 do not
  // inherit the flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Reading comes before waiting: a child that fills a pipe nobody empties would block and never
  // exit.
  readUntilClosed({{outPipe[0], &result.out}, {errPipe[0], &result.err}});
  result.exitCode = waitForExit(pid);
  return result;
}

// Polls all sources together, so a busy stream cannot stall another, and closes each descriptor at
// its end.
void readUntilClosed(const std::vector<std::pair<int, std::string*>>& sources) {
  std::vector<pollfd> fds;
  for (const auto& [fd, sink] : sources) fds.push_back({fd, POLLIN, 0});
  size_t open = fds.size();
  char buf[65536];
  while (open > 0 && poll(fds.data(), fds.size(), -1) >= 0) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sources[i].second->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the indices of fds and sources stay aligned.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

int waitForExit(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus its number, as shells do: SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string samplegenPath() { return ZAVIX_SAMPLEGEN; }
std::string ffprobePath() { return ZAVIX_FFPROBE; }
std::string ffmpegPath() { return ZAVIX_FFMPEG; }

void samplegen(const std::vector<std::string>& args) {
  std::vector<std::string> argv{samplegenPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = run(argv);
  ASSERT_EQ(r.exitCode, 0) << "zavix_samplegen failed: " << r.err;
}

std::string missingProgram(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (const std::string& name : names) {
    bool found = false;
    // An empty PATH entry means the current folder. Going up to and including size() catches one
    // at the end, so "/bin:" tries /bin and then ".".
    for (std::size_t start = 0; start <= dirs.size() && !found;) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
      found = access((dir + "/" + name).c_str(), X_OK) == 0;
      start = end + 1;
    }
    if (!found) return name;
  }
  return {};
}

bool ciRun() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Empty lines are kept, but a final line break adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace zavix::test
