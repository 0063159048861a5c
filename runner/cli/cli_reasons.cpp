/*
 * Finds a one-line reason for a failed call by looking again at the files its arguments name.
 * failureReason takes an error in the reply at its word; for a reply that arrived normally it
 * tests the inputs through sourceProblem, then the outputs through destinationProblem, and returns
 * the first problem met. sourceRejected runs the same input test for methods whose reply cannot
 * tell a bad source. An empty string means "no problem" throughout the helpers.
 */
#include "runner/cli/cli_reasons.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <QJsonDocument>
#include <QJsonObject>

#include "media/ffmpeg_util.h"
#include "media/rcv.h"
#include "media/safe_output.h"

namespace zavix::cli {

namespace {

std::string withErrno(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Points into arguments, so the result lives no longer than the map; null when the key is absent,
// which callers must test.
const std::string* stringArgument(const ChannelMap& arguments, const char* key) {
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : it->second.get<std::string>();
}

bool isMp4(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // The "file:" prefix keeps FFmpeg from taking a path with a colon in it for a protocol. A failed
  // open frees the context itself, so ownership is taken only after success.
  if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) return false;
  media::InputContextPtr in(raw);
  // The demuxer of the MP4 family names itself "mov,mp4,m4a,3gp,3g2,mj2".
  return std::string_view(in->iformat->name).find("mp4") != std::string_view::npos;
}

// The same test the reader makes: a container it can open, with one of the two signatures.
bool isRcv(const std::string& path) {
  media::RcvOpenError error;
  const std::unique_ptr<media::RcvReader> reader = media::openRcv(path, error);
  return reader && reader->headers().knownSignature;
}

// A driving-record reply holds "Header" once the file's layout was recognised.
bool replyKnowsLayout(const MethodReply* reply) {
  // Without a reply, or with one that is not text, there is no evidence against the file, so it
  // passes.
  if (reply == nullptr) return true;
  const auto* text = reply->value.get<std::string>();
  if (text == nullptr) return true;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
  return doc.isObject() && doc.object().contains("Header");
}

// "/a.mp4" gives "/", "/x/a.mp4" gives "/x", and a bare "a.mp4" gives the current folder.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string destinationProblem(const std::string& destination, const std::string* source) {
  std::string conflict = media::destinationConflict(destination, {source ? *source : std::string()});
  if (!conflict.empty()) return conflict;
  const std::string folder = folderOf(destination);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return withErrno("cannot write in " + folder, errno);
  if (!S_ISDIR(st.st_mode)) return "cannot write in " + folder + ": not a folder";
  // Creating an entry in a folder needs both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return withErrno("cannot write in " + folder, errno);
  return {};
}

}  // namespace

// The checks run from the path to the content, so the first failure is the most basic one. Testing
// for a regular file before opening also keeps a FIFO from blocking the probe.
std::string sourceProblem(const std::string& path, FileRole role, const MethodReply* reply) {
  if (role == FileRole::None || role == FileRole::Output) return {};
  if (path.empty()) return "no file named (the argument is empty)";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return withErrno(path, errno);
  if (S_ISDIR(st.st_mode)) return path + ": a folder, not a file";
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  if (access(path.c_str(), R_OK) != 0) return withErrno(path, errno);
  if (st.st_size == 0) return path + ": the file is empty";
  switch (role) {
    case FileRole::Mp4Input:
      if (!isMp4(path)) return path + ": not an MP4 recording";
      break;
    case FileRole::RcvInput:
      if (!isRcv(path)) return path + ": not an RCV recording";
      break;
    case FileRole::DrvInput:
      if (!replyKnowsLayout(reply)) return path + ": not a driving-record file";
      break;
    default:
      break;
  }
  return {};
}

bool sourceRejected(const CliMethod& method, const ChannelMap& arguments) {
  if (!method.replyHidesBadSource) return false;
  for (const CliArgument& a : method.arguments) {
    const std::string* path = stringArgument(arguments, a.key);
    // An argument of role None or Output yields an empty problem, so only inputs can reject the
    // call.
    if (path != nullptr && !sourceProblem(*path, a.file).empty()) return true;
  }
  return false;
}

std::string failureReason(const CliMethod& method, const ChannelMap& arguments, const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::Error:
      return reply.errorMessage.empty() ? reply.errorCode : reply.errorMessage;
    case MethodReply::Kind::NotImplemented:
      return method.notInCli ? "zavix_cli does not serve this method (\"zavix_cli help " + std::string(method.name) +
                                   "\")"
                             : "not available in this build";
    case MethodReply::Kind::Success:
      break;
  }
  // Ends up as the last input argument, or null if there is none; the outputs are then checked for
  // a conflict with it.
  const std::string* source = nullptr;
  for (const CliArgument& a : method.arguments) {
    const std::string* path = stringArgument(arguments, a.key);
    if (path == nullptr || a.file == FileRole::None || a.file == FileRole::Output) continue;
    source = path;
    if (std::string problem = sourceProblem(*path, a.file, &reply); !problem.empty()) return problem;
  }
  const std::string* firstOutput = nullptr;
  for (const CliArgument& a : method.arguments) {
    const std::string* path = stringArgument(arguments, a.key);
    if (path == nullptr || a.file != FileRole::Output) continue;
    if (std::string problem = destinationProblem(*path, source); !problem.empty()) return problem;
    if (firstOutput != nullptr && media::sameDestination(*firstOutput, *path)) {
      return *firstOutput + " and " + *path + " name one file";
    }
    firstOutput = path;
  }
  // Every file passed its checks, so only the method's own general wording is left.
  return method.failure != nullptr ? method.failure : "the call failed";
}

}  // namespace zavix::cli
