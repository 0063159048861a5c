#pragma once
// What the application-side fuzz targets check, shared with the regression test that replays
// the inputs they found. Each check returns what went wrong, empty when nothing did.

#include <string>
#include <string_view>

namespace zavix::fuzz {

// Qt's own messages go nowhere, as the code's diagnostics do under fuzzing.
void silenceQtMessages();

// Recording paths, one a line, through the file-name grammar of the lists; the first byte picks
// the kind (odd: RCV, even: MP4).
std::string checkFileNames(std::string_view bytes);
// A records text of "getSubtitle" (lines ending in CR LF), read as TRAX/PRZ and as VIGL samples,
// kept by time and looked up around play positions, with what the panel and the bars derive.
std::string checkTelemetryRecords(std::string_view bytes);
// A driving-record document of "rcv2Json" with its frames and what the panel and bars derive.
std::string checkDrvDocument(std::string_view bytes);

}  // namespace zavix::fuzz
