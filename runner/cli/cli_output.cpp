/*
 * Hands out output paths that clash neither with a file on disk nor with a path given earlier, and
 * sets up how a signal ends the process.
 */
#include "runner/cli/cli_output.h"

#include <unistd.h>

#include <csignal>
#include <system_error>

#include "media/safe_output.h"

namespace zavix::cli {

namespace fs = std::filesystem;

std::string uniqueOutputPath(const fs::path& folder, const std::string& stem, const std::string& extension,
                             std::set<std::string>& given) {
  for (long long n = 0;; ++n) {
    const fs::path candidate =
        folder / (stem + (n == 0 ? std::string() : "(" + std::to_string(n) + ")") + "." + extension);
    std::error_code ec;
    // The canonical form makes two spellings of one folder, such as "a/../b" and "b", yield the
    // same key in given.
    const std::string key = fs::weakly_canonical(candidate, ec).string();
    if (given.count(key) != 0 || fs::exists(fs::symlink_status(candidate, ec))) continue;
    given.insert(key);
    return candidate.string();
  }
}

void onStopSignals(void (*handler)(int)) {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

void endOnSignal(int sig) {
  // Removal comes first because _exit runs no destructors or atexit handlers.
  media::removeTemporaryOutputsNow();
  _exit(128 + sig);
}

}  // namespace zavix::cli
