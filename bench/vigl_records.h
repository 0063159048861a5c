#pragma once
// An hour (or any length) of VIGL telemetry as "getSubtitle" returns it, for the benchmarks that
// load or draw it.

#include <cstdio>
#include <string>

namespace zavix::bench {

// Lines shaped as the camera writes them, 10 a second, with values that move like a drive and a
// seat-belt alert in one of every seven 5-s stretches.
inline std::string viglRecordsText(int seconds) {
  std::string text;
  char line[640];
  for (int i = 0; i < seconds * 10; ++i) {
    const int ms = i * 100;
    const int psr = (i / 50) % 7 == 3 ? 8 : 0;
    std::snprintf(line, sizeof line,
                  R"({"%d":{"MODEL":"VIGL40","VERSION":"2.4.1","SERIAL":"VG97024715","SPEEDUNIT":0,"SPEEDSOURCE":1,)"
                  R"("SPEED":%d,"GSENSOR":{"X":%.1f,"Y":%.1f,"Z":%.1f},"GPS":{"FIX":1,"LA":%.6f,"LO":%.6f},)"
                  R"("ALGO":{"DRIVER":"DRIVER-01","PSR":%d,"PFID":0,"YAW":%d,"PITCH":-3,"LYAW":0,"LPITCH":-2,)"
                  R"("CYAW":-3,"CPITCH":6,"CROLL":1}}})",
                  ms, (i / 10) % 120, 200.0 + (i % 17) * 0.7, (i % 11) - 5.0, (i % 13) * -0.4, 37.505184 + i * 1e-6,
                  127.050367 - i * 1e-6, psr, (i % 7) - 3);
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace zavix::bench
