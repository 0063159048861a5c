#pragma once
// The event occurrences of a recording: the list the event bars draw from, the names the viewer
// gives its pictures, and the occurrences made of that list (a lasting event counts once, events
// starting within a second of each other are one).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/report/drv/frame_data.h"
#include "app/model/subtitle_data/data_struct_abstract.h"
#include "app/view_model/controller/info/subtitle_map.h"

namespace zavix::telemetry {

// Every occurrence of the MP4 records in map order (a key that is no number ends the list).
std::vector<app::EventImageData> mp4EventImages(app::ModelType family, const app::SubtitleMap& map);
// The video time of driving-record frame i: frame i is second i.
double ktlFrameTimeMs(size_t index);
std::vector<app::EventImageData> ktlEventImages(const std::vector<app::KTLDrvFrame>& frames);

// What the event strip calls a picture ("Harsh brake"); the picture's identifier for the others.
std::string eventPictureName(app::InfoImageNumber image);
// The name of an occurrence of the picture: bar-only pictures are named after what they show.
std::string eventOccurrenceName(app::InfoImageNumber image);

struct EventOccurrence {
  std::chrono::milliseconds at;
  std::string name;                         // the pictures' names, joined with ", " without repeats
  std::vector<app::InfoImageNumber> images;  // the pictures starting there, without repeats
};

// In time order. A picture's occurrences at most 1.5 s after its previous one continue one
// lasting event (telemetry of 1 or 10 records a second), so only its start counts; starts less
// than one second apart are one occurrence (at the first one's time), and so is a chain of them.
// Times that are not finite or beyond any recording are left out.
std::vector<EventOccurrence> eventOccurrences(const std::vector<app::EventImageData>& events);

}  // namespace zavix::telemetry
