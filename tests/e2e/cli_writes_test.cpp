// Every writing method through zavix_cli, on the ways a call can go wrong for its files: a
// destination that is the source under another name, a signal mid-way, a write that fails.
// Nothing may damage a source or leave a broken file under a destination's name.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

extern char** environ;

namespace zavix {
namespace {

namespace fs = std::filesystem;

std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The names in a folder, hidden ones included.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool anyTemporary(const std::string& dir) {
  for (const std::string& n : namesIn(dir)) {
    if (n.front() == '.' && n.ends_with(".part")) return true;
  }
  return false;
}

// The recordings every case works on, written once.
struct Sources {
  test::TempDir dir;
  std::string mp4, mp4Copy, rcv;
  Sources() {
    mp4 = dir.file("20240315_142530_N_CH0.mp4");
    // Another writer's tag: the export without overlay copies it byte for byte.
    mp4Copy = dir.file("20240315_142531_N_CH0.mp4");
    rcv = dir.file("20240501_083000_N.rcv");
    test::samplegen({"mp4", mp4, "--duration", "8", "--size", "640x360", "--encoder", "Lavf57.66.102"});
    test::samplegen({"mp4", mp4Copy, "--duration", "8", "--size", "640x360", "--bitrate", "8000000", "--encoder",
                     "Lavf60.3.100"});
    test::samplegen({"rcv", rcv, "--duration", "8", "--size", "640x360", "--rear-size", "160x90"});
  }
};

Sources& sources() {
  static Sources s;
  return s;
}

// One way of calling a writing method: its arguments for a source and a destination, and how
// its last line tells failure from success.
struct Method {
  const char* name;
  std::function<std::string()> source;
  std::function<std::vector<std::string>(const std::string& src, const std::string& dst)> args;
};

const std::vector<Method>& methods() {
  static const std::vector<Method> all = {
      {"restoreMP4", [] { return sources().mp4; },
       [](const std::string& s, const std::string& d) {
         return std::vector<std::string>{"restoreMP4", "src=" + s, "dst=" + d};
       }},
      {"mp4BackupWithOSD osd 0", [] { return sources().mp4Copy; },
       [](const std::string& s, const std::string& d) {
         return std::vector<std::string>{"mp4BackupWithOSD", "src=" + s, "dst=" + d, "osd=0"};
       }},
      {"mp4BackupWithOSD osd 1", [] { return sources().mp4; },
       [](const std::string& s, const std::string& d) {
         return std::vector<std::string>{"mp4BackupWithOSD", "src=" + s, "dst=" + d, "osd=1"};
       }},
      {"rcv2mp4Backup", [] { return sources().rcv; },
       [](const std::string& s, const std::string& d) {
         return std::vector<std::string>{"rcv2mp4Backup", "src=" + s, "dst=" + d, "osd=0", "channel=0"};
       }},
      {"rcv2mp4", [] { return sources().rcv; },
       [](const std::string& s, const std::string& d) {
         return std::vector<std::string>{"rcv2mp4", "src=" + s, "dst=" + d, "dst_rear=" + d + ".rear.mp4",
                                         "osd=0"};
       }},
  };
  return all;
}

std::vector<std::string> cliArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ZAVIX_CLI, "call"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The last line is the method's failure form.
void expectFailureForm(const std::string& method, const nlohmann::json& last) {
  if (method == "restoreMP4") {
    EXPECT_EQ(last, nlohmann::json::parse(R"({"reply":"failed"})"));
  } else if (method == "rcv2mp4") {
    EXPECT_EQ(last["arguments"], nlohmann::json::parse(R"({"result":-1})"));
  } else {
    EXPECT_EQ(last["arguments"], nlohmann::json::parse(R"({"error":-1,"max":0,"progress":0})"));
  }
}

TEST(CliWrites, ADestinationThatIsTheSourceIsRefusedAndTheSourceKept) {
  struct Alias {
    const char* name;
    std::function<std::string(const test::TempDir& dir, const std::string& src)> make;
  };
  const Alias aliases[] = {
      {"the same path", [](const test::TempDir&, const std::string& src) { return src; }},
      {"through ./",
       [](const test::TempDir&, const std::string& src) {
         const fs::path p(src);
         return (p.parent_path() / "." / p.filename()).string();
       }},
      {"a symbolic link",
       [](const test::TempDir& dir, const std::string& src) {
         const std::string link = dir.file("link.mp4");
         fs::create_symlink(src, link);
         return link;
       }},
      {"a hard link",
       [](const test::TempDir& dir, const std::string& src) {
         const std::string link = dir.file("hard.mp4");
         fs::create_hard_link(src, link);
         return link;
       }},
  };
  for (const Method& method : methods()) {
    for (const Alias& alias : aliases) {
      SCOPED_TRACE(std::string(method.name) + " with " + alias.name);
      test::TempDir dir;
      const std::string src = dir.file(fs::path(method.source()).filename().string());
      fs::copy_file(method.source(), src);
      const std::string before = test::readFile(src);
      const std::string dst = alias.make(dir, src);
      const std::vector<std::string> namesBefore = namesIn(dir.path().string());
      const auto args = method.args(src, dst);
      const auto r = test::run(cliArgv(args));
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("refusing to write over it"), std::string::npos) << r.err;
      const auto lines = jsonLines(r.out);
      ASSERT_FALSE(lines.empty());
      expectFailureForm(args[0], lines.back());
      EXPECT_TRUE(test::readFile(src) == before) << "the source changed";
      // Nothing new beside the source: no temporary, not even the rear file of a two-file conversion.
      EXPECT_EQ(namesIn(dir.path().string()), namesBefore);
    }
  }
}

TEST(CliWrites, TwoDestinationsThatAreOneFileAreRefused) {
  test::TempDir dir;
  const std::string out = dir.file("out.mp4");
  const std::string sameNames[] = {out, (dir.path() / "." / "out.mp4").string()};
  for (const std::string& rear : sameNames) {
    SCOPED_TRACE(rear);
    const auto r = test::run(cliArgv({"rcv2mp4", "src=" + sources().rcv, "dst=" + out, "dst_rear=" + rear, "osd=0"}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(jsonLines(r.out).back()["arguments"], nlohmann::json::parse(R"({"result":-1})"));
    EXPECT_TRUE(namesIn(dir.path().string()).empty());
  }
}

TEST(CliWrites, AFolderThatCannotBeWrittenFailsBeforeAnyWork) {
  // Not even root may create files in /proc.
  const std::string dst = "/proc/zavix-out.mp4";
  for (const Method& method : methods()) {
    SCOPED_TRACE(method.name);
    const auto args = method.args(method.source(), dst);
    const auto r = test::run(cliArgv(args));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write in /proc"), std::string::npos) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    expectFailureForm(args[0], lines.back());
    // No progress of any work: at most the failure report before the final message.
    for (const auto& line : lines) {
      if (line.contains("arguments") && line["arguments"].contains("error")) {
        EXPECT_EQ(line["arguments"]["error"], -1) << line;
      }
    }
  }
}

// A child zavix_cli whose output goes to files, so that it can be stopped and signalled.
struct Child {
  pid_t pid = -1;
  std::string outFile, errFile;

  Child(const std::vector<std::string>& argv, const test::TempDir& logs) {
    outFile = logs.file("out.txt");
    errFile = logs.file("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  int wait() { return test::waitForExit(pid); }
};

// Waits until something is written into a temporary file of dir, then stops the child there.
// False when the child ended first or nothing was written in time.
bool stopWhileWriting(const Child& child, const std::string& dir) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  inotify_add_watch(fd, dir.c_str(), IN_MODIFY);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool stopped = false;
  alignas(inotify_event) char buf[4096];
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (waitpid(child.pid, nullptr, WNOHANG) != 0) break;  // it ended without writing
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      const std::string name = e->len ? e->name : "";
      if (!name.empty() && name.front() == '.' && name.ends_with(".part")) {
        kill(child.pid, SIGSTOP);
        stopped = true;
        break;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return stopped;
}

TEST(CliWrites, ASignalMidwayLeavesTheDestinationAsItWas) {
  struct Case {
    bool existed;
    std::vector<int> signals;
    std::vector<int> exits;
  };
  const Case cases[] = {
      {false, {SIGTERM}, {143}},
      {true, {SIGINT}, {130}},
      // The second signal ends the process at once; which of the two is handled first is the kernel's choice.
      {true, {SIGTERM, SIGINT}, {130, 143}},
  };
  for (const Method& method : methods()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method.name) + (c.existed ? ", destination existed" : ", new destination") +
                   ", signals: " + std::to_string(c.signals.size()));
      test::TempDir dir, logs;
      const std::string dst = dir.file("out.mp4");
      const std::string earlier = "an earlier export\n";
      if (c.existed) test::writeFile(dst, earlier);
      const auto args = method.args(method.source(), dst);

      // The signal must find the export writing; a child that finished first is tried again.
      bool caught = false;
      int exitCode = -1;
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        Child child(cliArgv(args), logs);
        ASSERT_GT(child.pid, 0);
        // Stopped with its temporary still there, the export is certainly not done yet.
        caught = stopWhileWriting(child, dir.path().string()) && anyTemporary(dir.path().string());
        if (caught) {
          for (int sig : c.signals) kill(child.pid, sig);
        }
        kill(child.pid, SIGCONT);
        exitCode = child.wait();
        if (!caught) {
          fs::remove(dst);
          fs::remove(dst + ".rear.mp4");
          if (c.existed) test::writeFile(dst, earlier);
        }
      }
      ASSERT_TRUE(caught) << "the export was never caught writing";
      EXPECT_TRUE(std::find(c.exits.begin(), c.exits.end(), exitCode) != c.exits.end())
          << exitCode << "\n" << test::readFile(logs.file("err.txt"));
      if (c.existed) {
        EXPECT_EQ(test::readFile(dst), earlier);
      } else {
        EXPECT_FALSE(fs::exists(dst));
      }
      EXPECT_FALSE(fs::exists(dst + ".rear.mp4"));
      EXPECT_FALSE(anyTemporary(dir.path().string())) << ::testing::PrintToString(namesIn(dir.path().string()));
      if (c.signals.size() == 1) {
        // Handled as a cancel: the work's own final message still went out.
        const auto lines = jsonLines(test::readFile(logs.file("out.txt")));
        ASSERT_FALSE(lines.empty());
        const std::string name = args[0];
        if (name == "mp4BackupWithOSD" && args[3] == "osd=1") {
          // The re-encode reports the cancel, then ends as a cancelled export of its kind does.
          ASSERT_GE(lines.size(), 2u);
          EXPECT_EQ(lines[lines.size() - 2]["arguments"]["error"], -5);
          EXPECT_EQ(lines.back()["arguments"], nlohmann::json::parse(R"({"error":0,"max":2,"progress":2})"));
        } else {
          expectFailureForm(name, lines.back());
        }
      }
    }
  }
}

// A shell that sets a file size limit and ignores the signal it raises, then runs the tool.
test::CommandResult runLimited(const std::vector<std::string>& args, long kilobytes) {
  std::string command = "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes) + "; exec";
  for (const std::string& a : cliArgv(args)) command += " '" + a + "'";
  return test::run({"/bin/sh", "-c", command});
}

TEST(CliWrites, AWriteThatFailsLeavesNoPartialFile) {
  for (const Method& method : methods()) {
    SCOPED_TRACE(method.name);
    test::TempDir dir;
    const std::string dst = dir.file("out.mp4");
    const auto args = method.args(method.source(), dst);
    const auto r = runLimited(args, 64);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    expectFailureForm(args[0], lines.back());
    EXPECT_TRUE(namesIn(dir.path().string()).empty()) << ::testing::PrintToString(namesIn(dir.path().string()));
  }
}

// With room for the small rear file only, the conversion names only that one.
TEST(CliWrites, TwoFileConversionNamesOnlyTheFilesWritten) {
  test::TempDir dir;
  const std::string front = dir.file("front.mp4"), rear = dir.file("rear.mp4");
  const auto args = std::vector<std::string>{"rcv2mp4", "src=" + sources().rcv, "dst=" + front, "dst_rear=" + rear,
                                             "osd=0"};
  const auto whole = test::run(cliArgv(args));
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const auto frontSize = fs::file_size(front), rearSize = fs::file_size(rear);
  ASSERT_GT(frontSize, rearSize + 8192);
  fs::remove(front);
  fs::remove(rear);

  const auto r = runLimited(args, static_cast<long>((rearSize + frontSize) / 2 / 1024));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto result = jsonLines(r.out).back()["arguments"];
  EXPECT_EQ(result["result"], 0);
  EXPECT_EQ(result["type"], 2);
  EXPECT_EQ(result["dst"], "");
  EXPECT_EQ(result["dst_rear"], rear);
  EXPECT_NE(r.err.find("channel 0 could not be written"), std::string::npos) << r.err;
  EXPECT_EQ(namesIn(dir.path().string()), std::vector<std::string>{"rear.mp4"});
  const auto probe = test::run({test::ffmpegPath(), "-v", "error", "-i", rear, "-f", "null", "-"});
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(probe.err, "");
}

}  // namespace
}  // namespace zavix
