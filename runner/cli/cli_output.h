#pragma once
// What the commands that write files share: names that never replace a file, and ending on a
// signal without leaving a temporary file behind.

#include <filesystem>
#include <set>
#include <string>

namespace zavix::cli {

// folder/"<stem>.<extension>", else "<stem>(1).<extension>", "<stem>(2)…": never a name that
// exists (a dangling link counts) or that given already holds; the name returned joins given.
std::string uniqueOutputPath(const std::filesystem::path& folder, const std::string& stem, const std::string& extension,
                             std::set<std::string>& given);

// SIGINT and SIGTERM go to handler (restarting interrupted calls).
void onStopSignals(void (*handler)(int));

// For a signal handler: removes the temporary outputs of the process and ends it with 128 + sig.
[[noreturn]] void endOnSignal(int sig);

}  // namespace zavix::cli
