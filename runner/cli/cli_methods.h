#pragma once
// What zavix_cli knows about the channel's methods: their arguments with types, what they
// answer, which run as exports. Help, argument typing and failure reasons all read this one
// table; a test holds it against the dispatcher's own method table.

#include <string>
#include <string_view>
#include <vector>

namespace zavix::cli {

enum class ArgType { String, Int32 };

// What a path argument names, so a failure can say what is wrong with the file.
enum class FileRole { None, Mp4Input, RcvInput, DrvInput, Output };

struct CliArgument {
  const char* key;
  ArgType type;
  FileRole file;
  const char* meaning;
};

struct CliMethod {
  const char* name;
  std::vector<CliArgument> arguments;
  const char* summary;
  const char* answer;    // the reply, and for exports the messages up to the last
  bool runsAsExport;     // replies at once, then reports progress until its final message
  bool notInCli;         // served by the viewer's window or not at all: not-implemented here
  bool replyHidesBadSource;  // answers the same for a file that is no recording: the tool checks
  const char* failure;   // what went wrong when the call failed yet its files look right
};

const std::vector<CliMethod>& methods();
const CliMethod* findMethod(std::string_view name);

// Argument values of these keys are parsed as int32, all others stay strings.
bool isInt32Key(std::string_view key);

// Optimal string alignment distance (a swap of two neighbours counts as one edit), ignoring case.
size_t editDistance(std::string_view a, std::string_view b);
// The names closest to a misspelt one, nearest first; empty when none is near.
std::vector<std::string> nearestNames(std::string_view name, const std::vector<std::string>& names);

// `zavix_cli --help`: usage, options, exit statuses and every method in short.
std::string overviewHelp();
// `zavix_cli help METHOD`: one method in full.
std::string methodHelp(const CliMethod& method);

}  // namespace zavix::cli
