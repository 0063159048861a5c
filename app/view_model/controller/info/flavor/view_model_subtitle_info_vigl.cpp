/*
 * Derives the driver-state alerts of a VIGL record from bits of its pfid and psr fields. One table
 * pairs each test with its word, key and picture. The event text and the occurrences both walk
 * that table, so they agree on which alerts are active and in what order.
 */
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"

namespace zavix::app {

namespace {

// One alert: the test is a plain function pointer, so a new alert needs a test function and one
// row in the table.
struct Flag {
  bool (*test)(const VIGLDataStruct&);
  const char* word;
  EventKey key;
  InfoImageNumber image;
};

// One order for the text and the occurrences.
const Flag kFlags[] = {
    {ViewModelSubtitleInfoVIGL::isDistraction, "DISTRACTION", EventKey::DISTRACTION_ALERT,
     InfoImageNumber::DISTRACTION_ALERT},
    {ViewModelSubtitleInfoVIGL::isDrowsiness, "DROWSINESS", EventKey::DROWSINESS_ALERT,
     InfoImageNumber::DROWSINESS_ALERT},
    {ViewModelSubtitleInfoVIGL::isYawning, "YAWNING", EventKey::YAWNING_ALERT, InfoImageNumber::YAWNING_ALERT},
    {ViewModelSubtitleInfoVIGL::isPhone, "PHONE", EventKey::PHONE_ALERT, InfoImageNumber::PHONE_ALERT},
    {ViewModelSubtitleInfoVIGL::isSmoking, "SMOKING", EventKey::SMOKING_ALERT, InfoImageNumber::SMOKING_ALERT},
    {ViewModelSubtitleInfoVIGL::isNoSeatbelt, "NO SEATBELT", EventKey::NO_SEATBELT_ALERT,
     InfoImageNumber::NO_SEATBELT_ALERT},
};

}  // namespace

namespace ViewModelSubtitleInfoVIGL {

// Any one of the mask's bits is enough. The masks do not overlap, yet a record can hold several
// states: pfid 0x28 has 0x8 and 0x20 set, so it counts as distraction and drowsiness.
bool isDistraction(const VIGLDataStruct& r) { return (r.pfid & (0x4 | 0x8 | 0x100000 | 0x200000)) != 0; }
bool isDrowsiness(const VIGLDataStruct& r) { return (r.pfid & (0x20 | 0x40 | 0x1000000)) != 0; }
bool isYawning(const VIGLDataStruct& r) { return (r.pfid & (0x200 | 0x400)) != 0; }
bool isPhone(const VIGLDataStruct& r) { return (r.psr & 0x2) != 0; }
bool isSmoking(const VIGLDataStruct& r) { return (r.psr & 0x4) != 0; }
bool isNoSeatbelt(const VIGLDataStruct& r) { return (r.psr & 0x8) != 0; }

// The prefix is added only when some alert is active. With psr 0x6 and no pfid bits, the text is
// "DSM ALERT : PHONE , SMOKING".
std::string getVIGLEventString(const VIGLDataStruct& r) {
  std::string words;
  for (const Flag& flag : kFlags) {
    if (!flag.test(r)) continue;
    if (!words.empty()) words += " , ";
    words += flag.word;
  }
  return words.empty() ? std::string() : "DSM ALERT : " + words;
}

}  // namespace ViewModelSubtitleInfoVIGL

namespace ViewSubtitleInfoVIGL {

// Gives one entry per active alert, at level 1 and time t; a record without alerts gives an empty
// list.
std::vector<EventImageData> viglEventImageData(const VIGLDataStruct& r, double t) {
  std::vector<EventImageData> out;
  for (const Flag& flag : kFlags) {
    if (flag.test(r)) out.push_back(EventImageData{flag.image, t, 1, flag.key});
  }
  return out;
}

}  // namespace ViewSubtitleInfoVIGL

}  // namespace zavix::app
