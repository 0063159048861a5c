/*
 * Turns one JSON sample into a VIGLDataStruct, merges samples and prints them. fromJson reads the
 * top-level keys through one JsonFields and the GSENSOR, GPS and ALGO groups through child
 * readers, giving each numeric field a fallback equal to its member initialiser.
 * updateWithLargerValues then folds another sample into this one, field by field.
 */
#include "app/model/subtitle_data/mp4/vigl_data_struct.h"

#include <nlohmann/json.hpp>

#include "app/model/json_fields.h"

namespace zavix::app {

std::optional<VIGLDataStruct> VIGLDataStruct::fromJson(const nlohmann::json& sample) {
  JsonFields f(sample);
  VIGLDataStruct r;
  r.model = f.text("MODEL", "");
  r.version = f.text("VERSION", "");
  // Devices write the serial as a text or as a bare number.
  if (const nlohmann::json* serial = f.find("SERIAL")) r.serial = jsonText(*serial);
  r.speedUnit = f.integer("SPEEDUNIT", 0);
  r.speedSource = f.integer("SPEEDSOURCE", 1);
  r.speed = f.integer("SPEED", 0);

  JsonFields g = f.child("GSENSOR");
  r.gSensorX = g.number("X", 0.0);
  r.gSensorY = g.number("Y", 0.0);
  r.gSensorZ = g.number("Z", 0.0);

  JsonFields gps = f.child("GPS");
  r.gpsFix = gps.integer("FIX", 0);
  r.gpsLat = gps.number("LA", 0.0);
  r.gpsLon = gps.number("LO", 0.0);

  JsonFields algo = f.child("ALGO");
  r.driver = algo.text("DRIVER", "");
  r.psr = algo.integer("PSR", 0);
  r.pfid = algo.integer("PFID", 0);
  r.yaw = algo.integer("YAW", 0);
  r.pitch = algo.integer("PITCH", 0);
  r.lyaw = algo.integer("LYAW", 0);
  r.lpitch = algo.integer("LPITCH", 0);
  r.cyaw = algo.integer("CYAW", 0);
  r.cpitch = algo.integer("CPITCH", 0);
  r.croll = algo.integer("CROLL", 0);
  if (!f.ok()) return std::nullopt;
  return r;
}

// Takes over a non-empty model and the larger of each listed number. Version, serial, driver,
// speedUnit and speedSource stay as they are here, so the merged speed is still read in this
// sample's unit.
void VIGLDataStruct::updateWithLargerValues(const VIGLDataStruct& other) {
  if (!other.model.empty()) model = other.model;
  // The bit sets are compared as whole numbers, not combined bit by bit.
  for (auto member : {&VIGLDataStruct::speed, &VIGLDataStruct::gpsFix, &VIGLDataStruct::psr, &VIGLDataStruct::pfid,
                      &VIGLDataStruct::yaw, &VIGLDataStruct::pitch, &VIGLDataStruct::lyaw, &VIGLDataStruct::lpitch,
                      &VIGLDataStruct::cyaw, &VIGLDataStruct::cpitch, &VIGLDataStruct::croll}) {
    // With psr 4 here and 3 in other the result stays 4, where a bitwise merge would give 7.
    if (other.*member > this->*member) this->*member = other.*member;
  }
  // The doubles need their own loop because a braced list holds member pointers of one type only.
  for (auto member : {&VIGLDataStruct::gSensorX, &VIGLDataStruct::gSensorY, &VIGLDataStruct::gSensorZ,
                      &VIGLDataStruct::gpsLat, &VIGLDataStruct::gpsLon}) {
    // The comparison is signed, not by magnitude: a gSensorX of -300 loses to 20. A NaN in other
    // compares false and is not taken.
    if (other.*member > this->*member) this->*member = other.*member;
  }
}

std::string VIGLDataStruct::toString() const {
  return DebugText("VIGLDataStruct")
      .field("model", model)
      .field("version", version)
      .field("serial", serial)
      .field("speedUnit", speedUnit)
      .field("speedSource", speedSource)
      .field("speed", speed)
      .field("gSensorX", gSensorX)
      .field("gSensorY", gSensorY)
      .field("gSensorZ", gSensorZ)
      .field("gpsFix", gpsFix)
      .field("gpsLat", gpsLat)
      .field("gpsLon", gpsLon)
      .field("driver", driver)
      .field("psr", psr)
      .field("pfid", pfid)
      .field("yaw", yaw)
      .field("pitch", pitch)
      .field("lyaw", lyaw)
      .field("lpitch", lpitch)
      .field("cyaw", cyaw)
      .field("cpitch", cpitch)
      .field("croll", croll)
      .str();
}

}  // namespace zavix::app
