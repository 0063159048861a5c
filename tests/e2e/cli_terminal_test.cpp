// zavix_cli with standard error on a terminal (a pseudo-terminal here): the progress bar of an
// export, and standard output unchanged by it; and a reader of standard output that goes away.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

extern char** environ;

namespace zavix {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
  int exitCode = -1;
  std::string out;       // standard output, a pipe
  std::string terminal;  // every byte written to standard error, the terminal
};

// Runs zavix_cli with standard error on a raw pseudo-terminal, so the bytes arrive as written.
TerminalRun runOnTerminal(const std::vector<std::string>& args) {
  TerminalRun result;
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return result;
  int outPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv{ZAVIX_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(slave);
  if (rc != 0) {
    close(outPipe[0]);
    close(master);
    return result;
  }
  // Both read as they fill, or a full terminal buffer would stall the tool.
  test::readUntilClosed({{outPipe[0], &result.out}, {master, &result.terminal}});
  result.exitCode = test::waitForExit(pid);
  return result;
}

// What the terminal shows: a carriage return goes back to the start of the line, later text
// overwrites earlier; trailing blanks dropped.
std::vector<std::string> screenLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t column = 0;
  auto push = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (char c : bytes) {
    if (c == '\n') {
      push();
    } else if (c == '\r') {
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  if (!line.empty()) push();
  return lines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool isBar(const std::string& line) { return line.rfind("[", 0) == 0 && line.find("% ") != std::string::npos; }

struct Recordings {
  test::TempDir dir;
  std::string mp4, rcv;
  Recordings() {
    mp4 = dir.file("20240315_142530_N_CH0.mp4");
    rcv = dir.file("20240501_083000_N.rcv");
    test::samplegen({"mp4", mp4, "--duration", "3", "--size", "320x180"});
    test::samplegen({"rcv", rcv, "--duration", "3", "--size", "320x180", "--rear-size", "160x90"});
  }
};

Recordings& recordings() {
  static Recordings r;
  return r;
}

TEST(CliTerminal, ExportsDrawOneProgressBarAndKeepStdout) {
  struct Row {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the destination folder
  };
  const Recordings& rec = recordings();
  const Row rows[] = {
      {"overlay export", {"mp4BackupWithOSD", "src=" + rec.mp4, "dst=@/a.mp4", "osd=1"}},
      {"channel export", {"rcv2mp4Backup", "src=" + rec.rcv, "dst=@/a.mp4", "channel=1", "osd=0"}},
      {"two-file conversion", {"rcv2mp4", "src=" + rec.rcv, "dst=@/f.mp4", "dst_rear=@/r.mp4", "osd=0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same call twice, each into its own folder: once on a pipe, once on the terminal.
    test::TempDir pipeDir, ttyDir;
    auto argsFor = [&](const test::TempDir& d) {
      std::vector<std::string> args{"call"};
      for (std::string a : row.args) {
        if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, d.path().string());
        args.push_back(a);
      }
      return args;
    };
    std::vector<std::string> plainArgs{ZAVIX_CLI};
    for (const std::string& a : argsFor(pipeDir)) plainArgs.push_back(a);
    const auto plain = test::run(plainArgs);
    const auto tty = runOnTerminal(argsFor(ttyDir));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(tty.exitCode, 0) << tty.terminal;

    EXPECT_EQ(tty.out, replaced(plain.out, pipeDir.path().string(), ttyDir.path().string()));
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "a bar on a pipe";

    // Drawn in place more than once, then left at 100% on a line of its own, the last one.
    size_t draws = 0;
    for (size_t at = 0; (at = tty.terminal.find("\r[", at)) != std::string::npos; ++at) ++draws;
    EXPECT_GE(draws, 2u);
    ASSERT_FALSE(tty.terminal.empty());
    EXPECT_EQ(tty.terminal.back(), '\n');
    const std::vector<std::string> screen = screenLines(tty.terminal);
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back().rfind("[##############################] 100%", 0), 0u) << screen.back();
    EXPECT_NE(screen.back().find(" elapsed  0:00 left"), std::string::npos) << screen.back();
    // Diagnostics printed meanwhile stand on lines of their own above the bar.
    for (size_t i = 0; i + 1 < screen.size(); ++i) {
      EXPECT_FALSE(isBar(screen[i])) << screen[i];
      EXPECT_EQ(screen[i].find("% "), std::string::npos) << screen[i];
      EXPECT_NE(screen[i].rfind("{\"", 0), 0u) << "JSON on the terminal: " << screen[i];
    }

    // --quiet: nothing on the terminal, the same JSON.
    test::TempDir quietDir;
    std::vector<std::string> quietArgs{"--quiet"};
    for (const std::string& a : argsFor(quietDir)) quietArgs.push_back(a);
    const auto quiet = runOnTerminal(quietArgs);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.terminal, "");
    EXPECT_EQ(quiet.out, replaced(plain.out, pipeDir.path().string(), quietDir.path().string()));
  }
}

TEST(CliTerminal, AFailedExportEndsTheBarBeforeItsReason) {
  test::TempDir dir;
  const std::string missing = dir.file("missing.mp4");
  const auto r = runOnTerminal({"call", "mp4BackupWithOSD", "src=" + missing, "dst=" + dir.file("x.mp4"), "osd=1"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> screen = screenLines(r.terminal);
  ASSERT_FALSE(screen.empty()) << r.terminal;
  EXPECT_EQ(screen.back(), "zavix_cli: mp4BackupWithOSD failed: " + missing + ": No such file or directory");
  EXPECT_EQ(r.terminal.back(), '\n');
  // A method that is no export draws no bar.
  const auto answer = runOnTerminal({"call", "getSubtitle", "src=" + recordings().mp4});
  EXPECT_EQ(answer.exitCode, 0);
  for (const std::string& line : screenLines(answer.terminal)) EXPECT_FALSE(isBar(line)) << line;
  EXPECT_EQ(answer.terminal.find("\r["), std::string::npos);
}

// A reader that goes away after the first line (`zavix_cli ... | head -1`) stops the export;
// nothing is left at the destination, not even the temporary file.
TEST(CliTerminal, ClosedStandardOutputStopsTheExportAndLeavesNoFile) {
  const Recordings& rec = recordings();
  const std::vector<std::vector<std::string>> calls = {
      {"mp4BackupWithOSD", "src=" + rec.mp4, "dst=@/a.mp4", "osd=1"},
      {"rcv2mp4", "src=" + rec.rcv, "dst=@/f.mp4", "dst_rear=@/r.mp4", "osd=1"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0]);
    test::TempDir dir;
    std::vector<std::string> argv{ZAVIX_CLI, "call"};
    for (std::string a : call) {
      if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.path().string());
      argv.push_back(a);
    }
    int outPipe[2], errPipe[2];
    ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    std::string out;
    char buf[4096];
    while (out.find('\n') == std::string::npos) {
      const ssize_t n = read(outPipe[0], buf, 1);
      if (n <= 0) break;
      out.append(buf, 1);
    }
    EXPECT_EQ(out, "{\"reply\":\"success\"}\n");
    close(outPipe[0]);
    std::string err;
    for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    close(errPipe[0]);
    EXPECT_EQ(test::waitForExit(pid), 1) << err;
    EXPECT_NE(err.find("standard output was closed"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "left behind: " << fs::directory_iterator(dir.path())->path();
  }
}

}  // namespace
}  // namespace zavix
