#pragma once
// The container, driving-record and file-name commands of zavix_samplegen. Each returns
// the exit status: 0 written, 1 failed (message on stderr, no partial file
// left), 2 usage error (usage on stderr).

#include <string>
#include <vector>

namespace zavix::samplegen {

int runRcvCommand(const std::vector<std::string>& args);
int runDrvFileCommand(const std::vector<std::string>& args);
int runNamesCommand(const std::vector<std::string>& args);

extern const char* const kRcvUsage;
extern const char* const kDrvFileUsage;
extern const char* const kNamesUsage;

}  // namespace zavix::samplegen
