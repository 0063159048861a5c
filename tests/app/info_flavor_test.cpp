// What one record shows per family: the derived states, the overlay text and the event
// occurrences of the bars and strips.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/view_model/controller/info/flavor/view_model_subtitle_info_common.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_ktl.h"
#include "app/view_model/controller/info/flavor/view_model_subtitle_info_vigl.h"

namespace zavix::app {
namespace {

using nlohmann::json;
using I = InfoImageNumber;
using K = EventKey;

// Feeds small hand-made records of three families (TLGXDataStruct, VIGLDataStruct and KTLDrvFrame)
// to static view-model functions and compares the answers with tables of expected values. A record
// goes down two paths, one giving overlay text and one giving a list of EventImageData. The lists
// are cut down by strip to the three compared members, and describe renders them for failure
// messages. Whole vectors are compared, so the order and number of occurrences matter as much as
// their content.
struct Occ {
  K key;
  I image;
  int64_t level;
  bool operator==(const Occ&) const = default;
};

// Checks the times on the way, since Occ has no place for them. EXPECT_EQ does not stop the loop,
// so after a wrong time the occurrences are still compared. An empty list passes without a time
// check.
std::vector<Occ> strip(const std::vector<EventImageData>& list, double t) {
  std::vector<Occ> out;
  for (const auto& e : list) {
    EXPECT_EQ(e.time, t);
    out.push_back({e.eventKey, e.image, e.level});
  }
  return out;
}

// One "image/level " piece per occurrence, so a limit of 80 ends in "/80 ". The event key is not
// part of the text.
std::string describe(const std::vector<Occ>& list) {
  std::string s;
  for (const auto& o : list) s += std::string(infoImageName(o.image)) + "/" + std::to_string(o.level) + " ";
  return s;
}

TEST(CommonMapping, TextAndOccurrencesOfTraxSamples) {
  struct Row {
    const char* sample;  // on top of a sample with vehicle-bus data and a forward target
    const char* text;
    std::vector<Occ> occurrences;
  };
  // Text and list have separate orders: in the second row the text begins with PCW, the list with
  // SIGNAL. FCW_STATUS 3 and 2 give level 4, while 1 gives the same picture with level 5 and the
  // SDA text. Status 4 and 5 show a picture without text. For the speed limit the level is the
  // limit itself.
  const Row rows[] = {
      {R"({})", "", {}},
      {R"({"PCW_STATUS": 3, "SIGNAL_L": 1, "SIGNAL_R": 1, "SIGNAL_BRAKE": 1, "LDW_STATUS": 2})",
       "PCW : DANGER\nSIGNAL : LEFT & RIGHT\nBRAKE : DETECT\nLDW : RIGHT",
       {{K::SIGNAL, I::SIGNAL_BOTH, 1}, {K::PCW_SERIOUS, I::PCW_SERIOUS, 2}, {K::HARSH_BRAKE, I::HARSH_BRAKE, 1},
        {K::LDW, I::LINE_RIGHT_ALERT, 2}}},
      {R"({"PCW_STATUS": 1, "SIGNAL_R": 1, "LDW_STATUS": 1})", "PCW : DETECT\nSIGNAL : RIGHT\nLDW : LEFT",
       {{K::SIGNAL, I::SIGNAL_RIGHT, 1}, {K::PCW_DETECT, I::PCW_DETECT, 1}, {K::LDW, I::LINE_LEFT_ALERT, 1}}},
      // No vehicle-bus data: only the speed limit remains.
      {R"({"CAN_SPEED": -1, "PCW_STATUS": 3, "SIGNAL_L": 1, "SIGNAL_BRAKE": 1, "LDW_STATUS": 1, "FCW_STATUS": 2,
           "SLR_RESULT": 1, "SLR_SPEED_LIMIT": 80})",
       "SLR : 80km/h", {{K::SLR_ALERT, I::SLR_ALERT, 80}}},
      {R"({"SLR_RESULT": 3, "SLR_SPEED_LIMIT": 80})", "", {}},
      {R"({"SLR_RESULT": 1, "SLR_SPEED_LIMIT": 60, "IS_MPH": 1, "SIGNAL_L": 1})", "SIGNAL : LEFT\nSLR : 60km/h",
       {{K::SIGNAL, I::SIGNAL_LEFT, 1}, {K::SLR_ALERT, I::SLR_ALERT, 60}}},
      {R"({"FCW_STATUS": 3})", "FCW : DETECT", {{K::BAR_CAR_DANGER, I::BAR_CAR_DANGER, 4}}},
      {R"({"FCW_STATUS": 2})", "FCW : DETECT", {{K::BAR_CAR_DANGER, I::BAR_CAR_DANGER, 4}}},
      {R"({"FCW_STATUS": 1})", "SDA : DETECT", {{K::BAR_CAR_DANGER, I::BAR_CAR_DANGER, 5}}},
      {R"({"FCW_STATUS": 4})", "", {{K::BAR_CAR_WARNING, I::BAR_CAR_WARNING, 2}}},
      {R"({"FCW_STATUS": 5})", "", {{K::BAR_CAR_DETECT, I::BAR_CAR_DETECT, 1}}},
      {R"({"FCW_STATUS": 6})", "", {}},
      {R"({"FCW_STATUS": 2, "FORWARD_TTC": -1})", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sample);
    json sample = json::parse(R"({"CAN_SPEED": 50, "RPM": 1500, "FORWARD_TTC": 20})");
    // A merge patch overwrites the keys it names and keeps the rest: CAN_SPEED -1 replaces the 50
    // of the base, while RPM and FORWARD_TTC stay.
    sample.merge_patch(json::parse(row.sample));
    const auto r = TLGXDataStruct::fromJson(sample);
    // Leaves the whole test, later rows included, before an empty result would be dereferenced.
    ASSERT_TRUE(r);
    EXPECT_EQ(ViewModelSubtitleInfoCommon::getCommonEventString(*r), row.text);
    const auto got = strip(ViewModelSubtitleInfoCommon::commonEventImageData(*r, 3000), 3000);
    EXPECT_EQ(got, row.occurrences) << describe(got);
  }
}

TEST(CommonMapping, CarStateNeedsBusDataAndATarget) {
  struct Row {
    int64_t canSpeed, rpm, ttc, fcw;
    CarState state;
  };
  // The first row shows that 0 counts as present; it takes a -1 in speed, rpm or ttc to lose the
  // state. The -1 rows use status 1 and 3, which give a danger bar in the table above, so none
  // must come from the absent value. The last row has complete data but status 0.
  const Row rows[] = {
      {0, 0, 0, 4, CarState::near},     {50, 900, 5, 5, CarState::normal}, {-1, 900, 5, 1, CarState::none},
      {50, -1, 5, 1, CarState::none},   {50, 900, -1, 3, CarState::none},  {50, 900, 5, 0, CarState::none},
  };
  for (const Row& row : rows) {
    TLGXDataStruct r;
    r.canSpeed = row.canSpeed;
    r.rpm = row.rpm;
    r.forwardTTC = row.ttc;
    r.FCWStatus = row.fcw;
    EXPECT_EQ(ViewModelSubtitleInfoCommon::getCommonCarStateData(r), row.state) << row.fcw;
  }
}

TEST(ViglMapping, FlagsFromTheBitSets) {
  struct Row {
    int64_t pfid, psr;
    const char* text;
    std::vector<Occ> occurrences;
  };
  // psr 0x6 is 0x4 | 0x2, two bits for two alerts. In the fourth row 0x200000 is clear and
  // DISTRACTION still shows, so more than one bit leads to it. With no alert even the "DSM ALERT :
  // " heading is dropped.
  const Row rows[] = {
      {0, 0, "", {}},
      {0x200000, 0, "DSM ALERT : DISTRACTION", {{K::DISTRACTION_ALERT, I::DISTRACTION_ALERT, 1}}},
      {0, 0x6, "DSM ALERT : PHONE , SMOKING",
       {{K::PHONE_ALERT, I::PHONE_ALERT, 1}, {K::SMOKING_ALERT, I::SMOKING_ALERT, 1}}},
      {0x1000000 | 0x400 | 0x8, 0x8 | 0x1, "DSM ALERT : DISTRACTION , DROWSINESS , YAWNING , NO SEATBELT",
       {{K::DISTRACTION_ALERT, I::DISTRACTION_ALERT, 1}, {K::DROWSINESS_ALERT, I::DROWSINESS_ALERT, 1},
        {K::YAWNING_ALERT, I::YAWNING_ALERT, 1}, {K::NO_SEATBELT_ALERT, I::NO_SEATBELT_ALERT, 1}}},
      {0x1 | 0x2 | 0x10 | 0x80 | 0x100, 0x1 | 0x10, "", {}},  // bits that mean nothing here
  };
  for (const Row& row : rows) {
    VIGLDataStruct r;
    r.pfid = row.pfid;
    r.psr = row.psr;
    EXPECT_EQ(ViewModelSubtitleInfoVIGL::getVIGLEventString(r), row.text);
    const auto got = strip(ViewSubtitleInfoVIGL::viglEventImageData(r, 1200), 1200);
    EXPECT_EQ(got, row.occurrences) << describe(got);
  }
}

// Takes pointers to members of FrameEvent, so a test names the events it wants active and the rest
// keep the values from init().
KTLDrvFrame frameWithEvents(std::initializer_list<EventValue FrameEvent::*> active) {
  KTLDrvFrame f = KTLDrvFrame::init();
  for (auto m : active) f.event.*m = {true, 0};
  return f;
}

TEST(KtlMapping, EventTextsAndStripOccurrences) {
  // Eleven events in mixed order show that the mapping fixes the output order. Eight reach the two
  // texts; pcw, brake and signalLeft do not.
  const KTLDrvFrame f = frameWithEvents({&FrameEvent::rlc, &FrameEvent::fvsa, &FrameEvent::ldwLeft,
                                         &FrameEvent::harshAccel, &FrameEvent::hmw2, &FrameEvent::phone,
                                         &FrameEvent::drowsiness, &FrameEvent::distraction2, &FrameEvent::pcw,
                                         &FrameEvent::brake, &FrameEvent::signalLeft});
  EXPECT_EQ(ViewModelSubtitleInfoKTL::getKTLEventStringADAS(f), "FVSA,LDWL,HMW2,HARSH ACCEL,RLC");
  EXPECT_EQ(ViewModelSubtitleInfoKTL::getKTLEventStringDSM(f), "DROWSINESS,DISTRACTION2,PHONE");
  // The eight events of the texts without HMW2, ADAS ones first. Their level is 1 although the
  // helper stores 0 as the second value.
  const std::vector<Occ> expected = {
      {K::FVSA, I::FVSA, 1},
      {K::LDW, I::LDWL, 1},
      {K::HARSH_ACCEL, I::HARSH_ACCEL, 1},
      {K::RLC, I::RLC, 1},
      {K::DROWSINESS_ALERT, I::DROWSINESS_ALERT, 1},
      {K::DISTRACTION_2_ALERT, I::DISTRACTION_2_ALERT, 1},
      {K::PHONE_ALERT, I::PHONE_ALERT, 1},
  };
  const auto got = strip(ViewModelSubtitleInfoKTL::ktlEventImageData(f, 5000), 5000);
  EXPECT_EQ(got, expected) << describe(got);

  const KTLDrvFrame none = KTLDrvFrame::init();
  EXPECT_EQ(ViewModelSubtitleInfoKTL::getKTLEventStringADAS(none), "");
  EXPECT_EQ(ViewModelSubtitleInfoKTL::getKTLEventStringDSM(none), "");
}

TEST(KtlMapping, BarOccurrencesInTheirOrder) {
  // hmw and pcw are active too but have no entry in the expected list: the bars leave them out.
  KTLDrvFrame f = frameWithEvents({&FrameEvent::noSeatbelt, &FrameEvent::eCall, &FrameEvent::fcw2,
                                   &FrameEvent::ldwRight, &FrameEvent::hmw, &FrameEvent::pcw});
  f.event.slr = {true, 60};
  // Line states are separate from the ldwRight event, and both yield an occurrence under the LDW
  // key. Warning left with alert right is the one pairing of the four states that LaneLineTable
  // does not list.
  f.adas.ldw.leftLine.state = LineState::warning;
  f.adas.ldw.rightLine.state = LineState::alert;
  // near shares its picture with HmwState::warning but has level 2 instead of 3.
  f.adas.hmw.hmwState = HmwState::near;
  const std::vector<Occ> expected = {
      {K::LDW, I::LINE_RIGHT_ALERT, 1},
      {K::FCW, I::FCW2, 1},
      {K::LDW, I::BAR_LDW_L_WARNING_R_DANGER, 3},
      {K::FCW, I::BAR_CAR_WARNING, 2},
      {K::SLR_ALERT, I::SLR_ALERT, 60},
      {K::ECALL, I::ECALL, 1},
      {K::NO_SEATBELT_ALERT, I::NO_SEATBELT_ALERT, 1},
  };
  const auto got = strip(ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(f, 7000), 7000);
  EXPECT_EQ(got, expected) << describe(got);

  // The speed limit shows on the bars only.
  KTLDrvFrame slrOnly = KTLDrvFrame::init();
  slrOnly.event.slr = {true, 60};
  EXPECT_EQ(strip(ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(slrOnly, 0), 0),
            (std::vector<Occ>{{K::SLR_ALERT, I::SLR_ALERT, 60}}));
  EXPECT_TRUE(ViewModelSubtitleInfoKTL::ktlEventImageData(slrOnly, 0).empty());
}

TEST(KtlMapping, HeadwayStatesOnTheBars) {
  // The level tells alert (4), warning (3) and normal (1) apart; none adds no occurrence at all.
  const std::pair<HmwState, std::vector<Occ>> rows[] = {
      {HmwState::alert, {{K::FCW, I::BAR_CAR_DANGER, 4}}},
      {HmwState::warning, {{K::FCW, I::BAR_CAR_WARNING, 3}}},
      {HmwState::normal, {{K::FCW, I::BAR_CAR_DETECT, 1}}},
      {HmwState::none, {}},
  };
  for (const auto& [state, expected] : rows) {
    KTLDrvFrame f = KTLDrvFrame::init();
    f.adas.hmw.hmwState = state;
    EXPECT_EQ(strip(ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(f, 0), 0), expected) << hmwStateName(state);
  }
}

TEST(KtlMapping, LaneLineTable) {
  using L = LineState;
  struct Row {
    L left, right;
    // When false, image and level are fillers that the loop does not read.
    bool present;
    I image;
    int64_t level;
  };
  // A bar shows once either line is at warning or alert. Level 3 goes with an alert on the right:
  // none/alert gives 3, alert/none gives 1.
  const Row rows[] = {
      {L::none, L::none, false, I::LDW, 0},
      {L::normal, L::normal, false, I::LDW, 0},
      {L::none, L::normal, false, I::LDW, 0},
      {L::normal, L::none, false, I::LDW, 0},
      {L::none, L::warning, true, I::BAR_LDW_L_NONE_R_WARNING, 1},
      {L::none, L::alert, true, I::BAR_LDW_L_NONE_R_DANGER, 3},
      {L::warning, L::none, true, I::BAR_LDW_L_WARNING_R_NONE, 1},
      {L::warning, L::warning, true, I::BAR_LDW_L_WARNING_R_WARNING, 1},
      {L::warning, L::normal, true, I::BAR_LDW_L_WARNING_R_NORMAL, 1},
      {L::normal, L::warning, true, I::BAR_LDW_L_NORMAL_R_WARNING, 1},
      {L::normal, L::alert, true, I::BAR_LDW_L_NORMAL_R_DANGER, 3},
      {L::alert, L::none, true, I::BAR_LDW_L_DANGER_R_NONE, 1},
      {L::alert, L::warning, true, I::BAR_LDW_L_DANGER_R_WARNING, 1},
      {L::alert, L::normal, true, I::BAR_LDW_L_DANGER_R_NORMAL, 1},
      {L::alert, L::alert, true, I::BAR_LDW_L_DANGER_R_DANGER, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(lineStateName(row.left)) + "/" + lineStateName(row.right));
    KTLDrvFrame f = KTLDrvFrame::init();
    f.adas.ldw.leftLine.state = row.left;
    f.adas.ldw.rightLine.state = row.right;
    const auto got = strip(ViewModelSubtitleInfoKTL::ktlPreLoadEventImageData(f, 0), 0);
    if (row.present) {
      EXPECT_EQ(got, (std::vector<Occ>{{K::LDW, row.image, row.level}})) << describe(got);
    } else {
      EXPECT_TRUE(got.empty()) << describe(got);
    }
  }
}

TEST(KtlMapping, StripPictures) {
  // Different images may share a picture: LDWL and LDWR use one icon for both sides, and SLR_ALERT
  // and BAR_CAR_DANGER both resolve to the panic icon.
  const std::pair<I, const char*> rows[] = {
      {I::DISTRACTION_2_ALERT, "assets/drv/dsm/dsm_icon_distraction_2.png"},
      {I::NO_SEATBELT_ALERT, "assets/drv/dsm/dsm_icon_seatbelt.png"},
      {I::HARSH_ACCEL, "assets/drv/adas/adas_icon_accel.png"},
      {I::LDWR, "assets/drv/adas/adas_icon_LDW.png"},
      {I::LDWL, "assets/drv/adas/adas_icon_LDW.png"},
      {I::OVER_SPEED, "assets/drv/adas/adas_icon_speed.png"},
      {I::RLC, "assets/drv/adas/adas_icon_rlc.png"},
      {I::SLR_ALERT, "assets/drv/adas/adas_icon_panic.png"},
      {I::BAR_CAR_DANGER, "assets/drv/adas/adas_icon_panic.png"},
  };
  for (const auto& [image, path] : rows) {
    EXPECT_EQ(ViewModelSubtitleInfoKTL::getInfoImage(EventImageData{image, 0, 1, K::NONE}), path) << infoImageName(image);
  }
}

}  // namespace
}  // namespace zavix::app
