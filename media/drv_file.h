#pragma once
// Standalone driving-record files (the name-block layout and the binary layout with
// sections) turned into one document grouped by device-local day: a summary per day and
// the frames of short windows of consecutive records.

#include <string>
#include <string_view>

namespace zavix::media {

// The reply text for the file at path: a JSON object with "Header" (when the layout was
// recognised), "DRV" (the document text, as a string) and "res" ("ok" or "failed").
// The file is streamed; memory follows the document, not the file.
std::string buildDrvFileDocument(const std::string& path);

// The same for a file's bytes already in memory.
std::string buildDrvFileDocumentFromBytes(std::string_view bytes);

}  // namespace zavix::media
