#pragma once
// Recordings shared by the playback suites, written once per run.

#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace zavix::app::playback_test {

struct Samples {
  test::TempDir dir;
  std::string vigl;       // 20 s, one channel, no encoder text: played as it is
  std::string pairFront;  // 20 s, front and rear of one moment
  std::string pairRear;
  std::string trax;       // 6 s, always repaired
  std::string traxFront;  // 6 s, front and rear of one moment, both repaired
  std::string traxRear;
  std::string viglTagged;  // 6 s, one channel, written by the muxer version that is always repaired
  std::string shortClip;  // half a second

  static const Samples& get() {
    static const std::unique_ptr<Samples> samples = [] {
      auto s = std::make_unique<Samples>();
      const std::vector<std::string> small{"--size", "160x90", "--no-encoder"};
      auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        return args;
      };
      s->vigl = s->dir.file("vigl.mp4");
      test::samplegen(with({"mp4", s->vigl, "--family", "vigl", "--duration", "20"}));
      test::samplegen(with({"pair", s->dir.path().string(), "--time", "20240501_120000", "--trigger", "N", "--form",
                            "ch", "--duration", "20"}));
      s->pairFront = s->dir.file("20240501_120000_N_CH0.mp4");
      s->pairRear = s->dir.file("20240501_120000_N_CH1.mp4");
      s->trax = s->dir.file("trax.mp4");
      test::samplegen({"mp4", s->trax, "--family", "trax", "--duration", "6", "--size", "160x90"});
      test::samplegen({"pair", s->dir.path().string(), "--time", "20240501_130000", "--trigger", "N", "--form", "fr",
                       "--family", "trax", "--duration", "6", "--size", "160x90"});
      s->traxFront = s->dir.file("20240501_130000F_N.mp4");
      s->traxRear = s->dir.file("20240501_130000R_N.mp4");
      s->viglTagged = s->dir.file("vigl-tagged.mp4");
      test::samplegen({"mp4", s->viglTagged, "--family", "vigl", "--duration", "6", "--size", "160x90", "--encoder",
                       "Lavf57.66.102"});
      s->shortClip = s->dir.file("short.mp4");
      test::samplegen(with({"mp4", s->shortClip, "--duration", "0.5"}));
      return s;
    }();
    return *samples;
  }
};

}  // namespace zavix::app::playback_test
