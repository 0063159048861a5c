#pragma once
// Why a call failed, in one line for standard error, and the check that tells a source that
// is no recording where the method's reply cannot.

#include <string>

#include "runner/channel/method_channel.h"
#include "runner/cli/cli_methods.h"

namespace zavix::cli {

// What is wrong with path as a method's input of the given role ("PATH: the file is empty"),
// or "" when it looks like one. reply is the method's reply when it helps to tell.
std::string sourceProblem(const std::string& path, FileRole role, const MethodReply* reply = nullptr);

// True when the method's reply reads the same for a source that is no recording, and the
// source given is none: the call then fails although its reply does not say so.
bool sourceRejected(const CliMethod& method, const ChannelMap& arguments);

// The reason of a failed call: the error of its reply, else what is wrong with its files,
// else what failed.
std::string failureReason(const CliMethod& method, const ChannelMap& arguments, const MethodReply& reply);

}  // namespace zavix::cli
