/*
 * A constant table describes the methods of the tool: names, arguments, help texts and flags. The
 * lookups and both help builders read that table, so a new row reaches them without further code.
 * Callers get references and pointers into it, which stay valid because the table is const and
 * lives as long as the program. The table is filled during static initialization, so code running
 * in another file's static initializers must not count on it. Name suggestions work apart from the
 * table: nearestNames ranks whatever list it is given by editDistance.
 */
#include "runner/cli/cli_methods.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace zavix::cli {

namespace {

using enum ArgType;
using enum FileRole;

// The answers below use the reply's JSON as zavix_cli prints it after {"reply": ...}.
const std::vector<CliMethod> kMethods = {
    {"setWindowTitle",
     {{"title", String, None, "the title"}},
     "Sets the title of the viewer's window (the viewer only).",
     "null.",
     false, true, false, nullptr},
    {"getSubtitle",
     {{"src", String, Mp4Input, "the MP4 recording"}},
     "The telemetry of an MP4 recording, one JSON record per sample.",
     "{\"result\":\"success\",\"stringlist\":TEXT,\"encoder\":TEXT}, TEXT the records one a line\n"
     "(CR LF after each); {\"result\":\"failed\",\"encoder\":TEXT} when no telemetry could be read.",
     false, false, false, "no telemetry could be read from the recording"},
    {"getRCVStartInfo",
     {{"src", String, RcvInput, "the RCV recording"}},
     "Start time, channel count and the channels holding video of an RCV recording.",
     "{\"type\":MASK,\"channel\":COUNT,\"time\":\"YYYY-MM-DD HH:MM:SS\"}, the time local,\n"
     "MASK bit 0 for front video, bit 1 for rear video. A file that is no RCV recording gets\n"
     "the same form (all 0 when it cannot be read) and the tool exits 1.",
     false, false, true, "the recording could not be read"},
    {"rcv2Json",
     {{"src", String, RcvInput, "the RCV recording"}},
     "The driving records of an RCV recording as a document, one frame per second.",
     "a JSON text {\"DRV\":DOCUMENT,\"res\":\"ok\"}; {\"res\":\"failed\"} when the file cannot\n"
     "be opened. A file that is no RCV recording gets {\"res\":\"ok\"} without \"DRV\" and the\n"
     "tool exits 1.",
     false, false, true, "the driving records could not be read"},
    {"drv2json",
     {{"src", String, DrvInput, "the driving-record file"}},
     "A driving-record file as one document of day summaries.",
     "a JSON text {\"Header\":{...},\"DRV\":DOCUMENT,\"res\":\"ok\"}; \"res\":\"failed\" when\n"
     "the file cannot be read as one.",
     false, false, false, "the records could not be read"},
    {"mp4BackupWithOSD",
     {{"src", String, Mp4Input, "the MP4 recording"},
      {"dst", String, Output, "the MP4 file to write"},
      {"osd", Int32, None, "0 copies the recording; any other value draws the telemetry into the picture"}},
     "Exports an MP4 recording, with its telemetry drawn into the picture when asked.",
     "\"success\" at once, then backupUpdateProgress messages\n"
     "{\"error\":0,\"max\":M,\"progress\":P}; the last is {\"error\":0,\"max\":2,\"progress\":2}\n"
     "on success, {\"error\":-1,\"max\":0,\"progress\":0} on failure.",
     true, false, false, "the export did not complete"},
    {"backupCancel",
     {},
     "Stops the running export; it ends with its final message.",
     "null.",
     false, false, false, nullptr},
    {"rcv2mp4Backup",
     {{"src", String, RcvInput, "the RCV recording"},
      {"dst", String, Output, "the MP4 file to write"},
      {"channel", Int32, None, "the camera channel to export (0 front, 1 rear)"},
      {"osd", Int32, None, "0 copies the frames; any other value draws the driving records into them"}},
     "Exports one camera channel of an RCV recording to an MP4 file.",
     "\"success\" at once, then backupUpdateProgress messages\n"
     "{\"error\":0,\"max\":M,\"progress\":P}; the last is {\"error\":0,\"max\":3,\"progress\":3}\n"
     "on success, {\"error\":-1,\"max\":0,\"progress\":0} on failure.",
     true, false, false, "the export did not complete"},
    {"rcv2mp4",
     {{"src", String, RcvInput, "the RCV recording"},
      {"dst", String, Output, "the MP4 file for the front channel"},
      {"dst_rear", String, Output, "the MP4 file for the rear channel"},
      {"osd", Int32, None, "0 copies the frames; any other value draws the driving records into them"}},
     "Turns an RCV recording into its front and rear MP4 files, each where it holds video.",
     "\"success\" at once, then backupUpdateProgress messages; the last is rcvResult\n"
     "{\"result\":0,\"type\":MASK,\"dst\":PATH,\"dst_rear\":PATH,\"time\":TEXT}, naming only\n"
     "the files written, or {\"result\":-1} on failure.",
     true, false, false, "the conversion did not complete"},
    {"restoreMP4",
     {{"src", String, Mp4Input, "the MP4 recording"}, {"dst", String, Output, "the MP4 file to write"}},
     "Copies every stream of an MP4 recording into a new file with its index at the front.",
     "\"success\", or \"failed\" (after the copy, which runs before the answer).",
     false, false, false, "the copy could not be made"},
    {"getDrives",
     {},
     "The mounted removable drives (USB, SD cards) that may hold a recorder's card.",
     "a JSON text of one object keyed by each drive's mount point with a trailing \"/\":\n"
     "{\"drive\":PATH,\"name\":LABEL,\"filesystem\":\"FAT32\"|\"exFAT\"} for a writable card,\n"
     "{\"drive\":PATH,\"error\":19} when it is write-protected, {\"drive\":PATH,\"error\":-1}\n"
     "when its device cannot be opened; other file systems are left out. \"{ }\" when there is\n"
     "none. ZAVIX_SYSTEM_ROOT, when set, is the folder read in place of / for /proc, /sys, /dev.",
     false, false, false, nullptr},
    {"getMonitorSize",
     {},
     "The size of the primary screen in device pixels (the viewer only).",
     "{\"width\":W,\"height\":H}.",
     false, true, false, nullptr},
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which is what bytes from 0x80 up become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Anything that is not Int32 prints as STRING, so a further ArgType would be mislabelled until it
// gets a case here.
const char* typeName(ArgType type) { return type == Int32 ? "INT32" : "STRING"; }

// One line without a line break, since both help builders put their own text around it.
// backupCancel, which has no arguments, yields just its name; rcv2mp4Backup yields "rcv2mp4Backup
// src=STRING dst=STRING channel=INT32 osd=INT32   [export]".
std::string synopsis(const CliMethod& m) {
  std::string line = m.name;
  for (const CliArgument& a : m.arguments) line += std::string(" ") + a.key + "=" + typeName(a.type);
  if (m.runsAsExport) line += "   [export]";
  if (m.notInCli) line += "   [not in zavix_cli: answers {\"notImplemented\":true}]";
  return line;
}

// Each line of text, indented.
std::string indented(const std::string& text, const char* indent) {
  std::string out;
  size_t at = 0;
  // The test is <= so that the piece after the last line break is handled too: empty text gives
  // one line holding just the indent. "a\nb" (size 3) takes at through 0, 2 and 4, and 4 ends the
  // loop.
  while (at <= text.size()) {
    // The last line has no line break after it, so find returns npos; min turns that into the end
    // of the text and keeps end + 1 from wrapping to 0.
    const size_t end = std::min(text.find('\n', at), text.size());
    out += indent + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

const std::vector<CliMethod>& methods() { return kMethods; }

// The match is exact, case included; an unknown name gives null. The pointer refers to the table
// row and is not the caller's to free.
const CliMethod* findMethod(std::string_view name) {
  for (const CliMethod& m : kMethods) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

// The key is looked up across all methods, not within one, so a key must keep the same type
// wherever it appears: an Int32 "osd" in one row makes "osd" an integer for the rest. An unknown
// key gives false, as a string key does.
bool isInt32Key(std::string_view key) {
  for (const CliMethod& m : kMethods) {
    for (const CliArgument& a : m.arguments) {
      if (key == a.key && a.type == Int32) return true;
    }
  }
  return false;
}

// Counts insertions, deletions, substitutions and swaps of neighbours as one edit each, ignoring
// case. Row i holds the distances from the first i characters of x to each prefix of y, so
// "getDrvies" is 1 away from "getDrives".
size_t editDistance(std::string_view a, std::string_view b) {
  const std::string x = lower(a), y = lower(b);
  // Three rows: the one before the previous is what a swap of two neighbours looks back to.
  std::vector<size_t> before(y.size() + 1), previous(y.size() + 1), current(y.size() + 1);
  // Row 0: reaching j characters from nothing takes j insertions. With an empty x the loop below
  // is skipped and this row already holds the answer.
  for (size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      // In order: drop x[i - 1], insert y[j - 1], or keep or replace the character at the
      // diagonal.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // The bounds on i and j keep the index - 2 reads in range and ensure that before already
      // holds row i - 2. For "ab" and "ba" the three choices above give 2, while before[0] + 1
      // gives 1.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: previous becomes before, current becomes previous, and the
    // oldest row is left to be overwritten. With the two swaps reversed, the new row would land in
    // before.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // The rotation has moved the last finished row into previous.
  return previous[y.size()];
}

// Returns at most three names, closest first. The limit depends on the length of the typed name: 5
// characters allow 2 edits, 12 allow 4.
std::vector<std::string> nearestNames(std::string_view name, const std::vector<std::string>& names) {
  // Near enough to be a slip of the keys: a third of the name, at least two edits.
  const size_t limit = std::max<size_t>(2, name.size() / 3);
  std::vector<std::tuple<size_t, std::string>> near;
  for (const std::string& candidate : names) {
    // Since case is ignored here, "getdrives" is at distance 0 from "getDrives" and gets
    // suggested, although findMethod rejects it.
    const size_t d = editDistance(name, candidate);
    if (d <= limit) near.emplace_back(d, candidate);
  }
  // Tuples compare by distance first and then by name, so ties come out in byte order whatever the
  // order of the input.
  std::sort(near.begin(), near.end());
  std::vector<std::string> out;
  for (const auto& [d, candidate] : near) {
    if (out.size() == 3) break;
    out.push_back(candidate);
  }
  return out;
}

// The text up to the method list is fixed. It names the INT32 keys literally, so a new integer key
// in the table has to be added there by hand.
std::string overviewHelp() {
  std::string text =
      "usage: zavix_cli [--quiet] call METHOD [key=value ...]\n"
      "       zavix_cli help [METHOD]        (also -h, --help)\n"
      "\n"
      "Runs one method of the viewer's native channel and prints JSON lines on standard output:\n"
      "first the reply ({\"reply\":V}, {\"error\":{...}} or {\"notImplemented\":true}), then, for exports,\n"
      "every message up to the last. Standard error gets the reason of a failure and diagnostics;\n"
      "while an export runs with standard error on a terminal, a progress bar shows there.\n"
      "\n"
      "  -q, --quiet   (before \"call\") no diagnostics and no progress bar; a failure's reason\n"
      "                still shows\n"
      "\n"
      "Values of INT32 arguments (osd, channel) are 32-bit integers, all others strings.\n"
      "Exit status: 0 success, 1 the call failed, 2 usage error or unknown method,\n"
      "130 / 143 ended by SIGINT / SIGTERM (a writing method is cancelled and cleaned up first).\n"
      "\n"
      "Methods:\n";
  for (const CliMethod& m : kMethods) {
    text += "  " + synopsis(m) + "\n";
    text += indented(m.summary, "      ");
    // The answer texts in the table are written to continue this word: "null." becomes "Answers
    // null." Their later lines get the indent alone.
    text += indented(std::string("Answers ") + m.answer, "      ");
  }
  text += "\n\"zavix_cli help METHOD\" describes each argument of a method.\n";
  return text;
}

std::string methodHelp(const CliMethod& m) {
  std::string text = "zavix_cli call " + synopsis(m) + "\n";
  text += indented(m.summary, "  ");
  if (!m.arguments.empty()) {
    text += "Arguments:\n";
    for (const CliArgument& a : m.arguments) {
      std::string key = a.key;
      // Pads the key to 9 columns; the max keeps a longer key whole, where a plain resize to 9
      // would cut it.
      key.resize(std::max<size_t>(key.size(), 9), ' ');
      std::string type = typeName(a.type);
      // There is no such guard here: "STRING" and "INT32" fit in 7 columns, but a longer type name
      // would be truncated.
      type.resize(7, ' ');
      text += "  " + key + " " + type + " " + a.meaning + "\n";
    }
  }
  text += "Answers:\n" + indented(m.answer, "  ");
  if (m.runsAsExport) {
    text += "Runs as an export: the tool waits for the final message; its exit status follows it.\n";
  }
  if (m.notInCli) text += "zavix_cli does not serve it: it answers {\"notImplemented\":true} and exits 1.\n";
  return text;
}

}  // namespace zavix::cli
