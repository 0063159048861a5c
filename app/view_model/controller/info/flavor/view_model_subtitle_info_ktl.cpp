/*
 * Turns one KTL frame into texts, event occurrences and picture paths. Tables pair a member of
 * FrameEvent with its word, or with its key and picture, and two small helpers walk them and keep
 * the rows whose event is active. The strips use one table from end to end. The bars join their
 * own leading rows, the states of the lane lines and the headway, the speed limit and the tail of
 * the strip table. Table order is output order, so moving a row changes what is shown first.
 */
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"

namespace zavix::app::ViewModelSubtitleInfoKTL {

namespace {

using Member = EventValue FrameEvent::*;

struct Word {
  Member member;
  const char* word;
};

// Also lists hmw and hmw2, which have no row in the strip or bar tables, so these two appear as
// text but give no occurrence of their own.
const Word kAdasWords[] = {
    {&FrameEvent::fvsa, "FVSA"},          {&FrameEvent::flc, "FLC"},
    {&FrameEvent::ldwRight, "LDWR"},      {&FrameEvent::ldwLeft, "LDWL"},
    {&FrameEvent::fpw, "FPW"},            {&FrameEvent::fcw, "FCW"},
    {&FrameEvent::fcw2, "FCW2"},          {&FrameEvent::hmw, "HMW"},
    {&FrameEvent::hmw2, "HMW2"},          {&FrameEvent::eCall, "E-CALL"},
    {&FrameEvent::impact, "IMPACT"},      {&FrameEvent::harshAccel, "HARSH ACCEL"},
    {&FrameEvent::harshBrake, "HARSH BRAKE"}, {&FrameEvent::harshTurn, "HARSH TURN"},
    {&FrameEvent::panic, "PANIC"},        {&FrameEvent::overSpeed, "OVER SPEED"},
    {&FrameEvent::rlc, "RLC"},
};

// Kept apart from the ADAS words because the two texts are asked for separately; a word belongs in
// one table only.
const Word kDsmWords[] = {
    {&FrameEvent::drowsiness, "DROWSINESS"},   {&FrameEvent::distraction, "DISTRACTION"},
    {&FrameEvent::drowsiness2, "DROWSINESS2"}, {&FrameEvent::distraction2, "DISTRACTION2"},
    {&FrameEvent::yawning, "YAWNING"},         {&FrameEvent::phone, "PHONE"},
    {&FrameEvent::smoking, "SMOKING"},         {&FrameEvent::noSeatbelt, "NO SEATBELT"},
};

// One row of an occurrence table. Several members may share a key, as fcw and fcw2 do; the picture
// then tells them apart.
struct Occurrence {
  Member member;
  EventKey key;
  InfoImageNumber image;
};

// The strips' table, in order; the bars reuse its rows from eCall on.
const Occurrence kStrip[] = {
    {&FrameEvent::fvsa, EventKey::FVSA, InfoImageNumber::FVSA},
    {&FrameEvent::flc, EventKey::FLC, InfoImageNumber::FLC},
    {&FrameEvent::ldwRight, EventKey::LDW, InfoImageNumber::LDWR},
    {&FrameEvent::ldwLeft, EventKey::LDW, InfoImageNumber::LDWL},
    {&FrameEvent::fpw, EventKey::FPW, InfoImageNumber::FPW},
    {&FrameEvent::fcw, EventKey::FCW, InfoImageNumber::FCW},
    {&FrameEvent::fcw2, EventKey::FCW, InfoImageNumber::FCW2},
    {&FrameEvent::eCall, EventKey::ECALL, InfoImageNumber::ECALL},
    {&FrameEvent::impact, EventKey::IMPACT, InfoImageNumber::IMPACT},
    {&FrameEvent::harshAccel, EventKey::HARSH_ACCEL, InfoImageNumber::HARSH_ACCEL},
    {&FrameEvent::harshBrake, EventKey::HARSH_BRAKE, InfoImageNumber::HARSH_BRAKE},
    {&FrameEvent::harshTurn, EventKey::HARSH_TURN, InfoImageNumber::HARSH_TURN},
    {&FrameEvent::panic, EventKey::PANIC, InfoImageNumber::PANIC},
    {&FrameEvent::overSpeed, EventKey::OVER_SPEED, InfoImageNumber::OVER_SPEED},
    {&FrameEvent::rlc, EventKey::RLC, InfoImageNumber::RLC},
    {&FrameEvent::drowsiness, EventKey::DROWSINESS_ALERT, InfoImageNumber::DROWSINESS_ALERT},
    {&FrameEvent::distraction, EventKey::DISTRACTION_ALERT, InfoImageNumber::DISTRACTION_ALERT},
    {&FrameEvent::drowsiness2, EventKey::DROWSINESS_2_ALERT, InfoImageNumber::DROWSINESS_2_ALERT},
    {&FrameEvent::distraction2, EventKey::DISTRACTION_2_ALERT, InfoImageNumber::DISTRACTION_2_ALERT},
    {&FrameEvent::yawning, EventKey::YAWNING_ALERT, InfoImageNumber::YAWNING_ALERT},
    {&FrameEvent::phone, EventKey::PHONE_ALERT, InfoImageNumber::PHONE_ALERT},
    {&FrameEvent::smoking, EventKey::SMOKING_ALERT, InfoImageNumber::SMOKING_ALERT},
    {&FrameEvent::noSeatbelt, EventKey::NO_SEATBELT_ALERT, InfoImageNumber::NO_SEATBELT_ALERT},
};
// The index of the eCall row: fvsa, flc, ldwRight, ldwLeft, fpw, fcw and fcw2 take 0 to 6. Adding
// or removing a row before eCall means changing this number, or the bars would repeat or lose an
// event.
constexpr size_t kStripFromECall = 7;

// The bars show lane departures with the line pictures, not the strip icons.
const Occurrence kBarLeading[] = {
    {&FrameEvent::fvsa, EventKey::FVSA, InfoImageNumber::FVSA},
    {&FrameEvent::flc, EventKey::FLC, InfoImageNumber::FLC},
    {&FrameEvent::ldwRight, EventKey::LDW, InfoImageNumber::LINE_RIGHT_ALERT},
    {&FrameEvent::ldwLeft, EventKey::LDW, InfoImageNumber::LINE_LEFT_ALERT},
    {&FrameEvent::fpw, EventKey::FPW, InfoImageNumber::FPW},
    {&FrameEvent::fcw, EventKey::FCW, InfoImageNumber::FCW},
    {&FrameEvent::fcw2, EventKey::FCW, InfoImageNumber::FCW2},
};

// N is deduced from the table, so a new row needs no count to be updated. Active words are joined
// by a comma without a space: fcw and panic give "FCW,PANIC", and no active event gives an empty
// string.
template <size_t N>
std::string joinedWords(const FrameEvent& e, const Word (&words)[N]) {
  std::string text;
  for (const Word& w : words) {
    if (!(e.*w.member).active) continue;
    if (!text.empty()) text += ",";
    text += w.word;
  }
  return text;
}

// Appends to out instead of replacing it, so calls can be chained. The range is half-open, which
// lets the bars pass just a part of the strip table. Each entry gets level 1.
void addActive(std::vector<EventImageData>& out, const FrameEvent& e, const Occurrence* begin, const Occurrence* end,
               double t) {
  for (const Occurrence* o = begin; o != end; ++o) {
    if ((e.*o->member).active) out.push_back(EventImageData{o->image, t, 1, o->key});
  }
}

}  // namespace

std::string getKTLEventStringADAS(const KTLDrvFrame& frame) { return joinedWords(frame.event, kAdasWords); }
std::string getKTLEventStringDSM(const KTLDrvFrame& frame) { return joinedWords(frame.event, kDsmWords); }

// The whole strip table is walked, so lane departures come with the strip icons here, not with the
// line pictures the bars use.
std::vector<EventImageData> ktlEventImageData(const KTLDrvFrame& frame, double t) {
  std::vector<EventImageData> out;
  addActive(out, frame.event, std::begin(kStrip), std::end(kStrip), t);
  return out;
}

// Looks up the picture for both lane lines as one pair. Pairs made only of none and normal have no
// occurrence. Left none and right warning reads row 0, column 1 and gives BAR_LDW_L_NONE_R_WARNING
// at level 1.
LaneLineCell laneLineOccurrence(LineState left, LineState right) {
  using I = InfoImageNumber;
  constexpr LaneLineCell empty{};
  auto cell = [](I image, int64_t level) { return LaneLineCell{true, image, level}; };
  // Rows: the left line; columns: the right line; both in the order none, warning, normal, alert.
  const LaneLineCell table[4][4] = {
      {empty, cell(I::BAR_LDW_L_NONE_R_WARNING, 1), empty, cell(I::BAR_LDW_L_NONE_R_DANGER, 3)},
      {cell(I::BAR_LDW_L_WARNING_R_NONE, 1), cell(I::BAR_LDW_L_WARNING_R_WARNING, 1),
       cell(I::BAR_LDW_L_WARNING_R_NORMAL, 1), cell(I::BAR_LDW_L_WARNING_R_DANGER, 3)},
      {empty, cell(I::BAR_LDW_L_NORMAL_R_WARNING, 1), empty, cell(I::BAR_LDW_L_NORMAL_R_DANGER, 3)},
      {cell(I::BAR_LDW_L_DANGER_R_NONE, 1), cell(I::BAR_LDW_L_DANGER_R_WARNING, 1),
       cell(I::BAR_LDW_L_DANGER_R_NORMAL, 1), cell(I::BAR_LDW_L_DANGER_R_DANGER, 3)},
  };
  // The enum values serve directly as indices, so LineState must keep the order none, warning,
  // normal, alert, counted from 0.
  const auto row = static_cast<size_t>(left);
  const auto column = static_cast<size_t>(right);
  // A state outside the table gives the empty cell instead of a read past the array; a negative
  // value becomes a huge size_t and fails the same test.
  return row < 4 && column < 4 ? table[row][column] : empty;
}

// Collects the bars' occurrences in a fixed order: the leading events, the lane pair, the headway,
// the speed limit, then the events from eCall on. One frame can give several entries with the same
// key, because departure events and the lane pair both use LDW.
std::vector<EventImageData> ktlPreLoadEventImageData(const KTLDrvFrame& frame, double t) {
  std::vector<EventImageData> out;
  const FrameEvent& e = frame.event;
  addActive(out, e, std::begin(kBarLeading), std::end(kBarLeading), t);

  const LaneLineCell lane = laneLineOccurrence(frame.adas.ldw.leftLine.state, frame.adas.ldw.rightLine.state);
  if (lane.present) out.push_back(EventImageData{lane.image, t, lane.level, EventKey::LDW});

  // The headway state is filed under the FCW key, next to the fcw and fcw2 events. The levels run
  // normal 1, near 2, warning 3, alert 4; near and warning share a picture, so only the level
  // separates them.
  switch (frame.adas.hmw.hmwState) {
    case HmwState::alert: out.push_back({InfoImageNumber::BAR_CAR_DANGER, t, 4, EventKey::FCW}); break;
    case HmwState::near: out.push_back({InfoImageNumber::BAR_CAR_WARNING, t, 2, EventKey::FCW}); break;
    case HmwState::warning: out.push_back({InfoImageNumber::BAR_CAR_WARNING, t, 3, EventKey::FCW}); break;
    case HmwState::normal: out.push_back({InfoImageNumber::BAR_CAR_DETECT, t, 1, EventKey::FCW}); break;
    case HmwState::none: break;
  }

  // The level is the value carried by the event, not a severity, and only the active flag decides
  // whether the entry is added.
  if (e.slr.active) out.push_back({InfoImageNumber::SLR_ALERT, t, e.slr.value, EventKey::SLR_ALERT});

  // The first seven events were already added from the bars' own table, so the strip table is
  // entered at eCall to avoid adding them twice.
  addActive(out, e, std::begin(kStrip) + kStripFromECall, std::end(kStrip), t);
  return out;
}

std::string getInfoImage(const EventImageData& occurrence) {
  using I = InfoImageNumber;
  // The starting value is also the fallback: a picture without a case below, such as SLR_ALERT or
  // the bar pictures, gets the panic icon instead of an empty path.
  const char* path = "adas/adas_icon_panic.png";
  switch (occurrence.image) {
    case I::DISTRACTION_ALERT: path = "dsm/dsm_icon_distraction_1.png"; break;
    case I::DROWSINESS_ALERT: path = "dsm/dsm_icon_drowsiness_1.png"; break;
    case I::DISTRACTION_2_ALERT: path = "dsm/dsm_icon_distraction_2.png"; break;
    case I::DROWSINESS_2_ALERT: path = "dsm/dsm_icon_drowsiness_2.png"; break;
    case I::PHONE_ALERT: path = "dsm/dsm_icon_phone.png"; break;
    case I::SMOKING_ALERT: path = "dsm/dsm_icon_smoking.png"; break;
    case I::YAWNING_ALERT: path = "dsm/dsm_icon_yawning.png"; break;
    case I::NO_SEATBELT_ALERT: path = "dsm/dsm_icon_seatbelt.png"; break;
    case I::ECALL: path = "adas/adas_icon_ecall.png"; break;
    case I::FCW2: path = "adas/adas_icon_fcw2.png"; break;
    case I::FCW: path = "adas/adas_icon_fcw.png"; break;
    case I::FLC: path = "adas/adas_icon_flc.png"; break;
    case I::FPW: path = "adas/adas_icon_fpw.png"; break;
    case I::FVSA: path = "adas/adas_icon_fvsa.png"; break;
    case I::HARSH_ACCEL: path = "adas/adas_icon_accel.png"; break;
    case I::HARSH_BRAKE: path = "adas/adas_icon_brake.png"; break;
    case I::HARSH_TURN: path = "adas/adas_icon_turn.png"; break;
    case I::HMW: path = "adas/adas_icon_hmw.png"; break;
    case I::HMW2: path = "adas/adas_icon_hmw2.png"; break;
    case I::IMPACT: path = "adas/adas_icon_impact.png"; break;
    // One icon serves both sides, so the path no longer tells left from right.
    case I::LDW:
    case I::LDWL:
    case I::LDWR: path = "adas/adas_icon_LDW.png"; break;
    case I::OVER_SPEED: path = "adas/adas_icon_speed.png"; break;
    case I::PANIC: path = "adas/adas_icon_panic.png"; break;
    case I::RLC: path = "adas/adas_icon_rlc.png"; break;
    default: break;
  }
  // The cases hold only the part below the common folder; FCW2 gives
  // "assets/drv/adas/adas_icon_fcw2.png".
  return std::string("assets/drv/") + path;
}

}  // namespace zavix::app::ViewModelSubtitleInfoKTL
