#pragma once
// The scripted drive behind every synthetic recording: kinematics integrated
// at 100 Hz from a seeded plan of segments (pull away, cruise with a lane
// drift, lane change, brake behind a slower car, turn at a crossing), plus the
// ADAS and driver-state events that go with those segments.

#include <cstdint>
#include <string>
#include <vector>

namespace zavix::samplegen {

struct DriveSample {
    double speedKmh = 0;
    double heading = 0;       // degrees, 0 = north, clockwise
    double lat = 0, lon = 0;  // degrees
    double distance = 0;      // metres driven
    double laneOffsetCm = 0;  // car centre relative to its lane centre, right positive
    double gX = 0, gY = 0, gZ = 0;  // g: forward, right, up (gravity removed)
    int gpsSpeedKmh = 0;
    int rpm = 0;
    bool signalL = false, signalR = false, brake = false;
    int ldw = 0;  // 1 left, 2 right
    int leftDistanceCm = 0, rightDistanceCm = 0;
    int fcwStatus = 0;    // 0 none, 1 safe-distance alert, 2/3 collision alert, 4 near, 5 normal
    int forwardTtc = -1;  // tenths of a second; negative without a forward target
    double targetDistanceM = -1;  // distance to the car ahead, negative without one
    int pcw = 0;          // 1 pedestrian detected, 3 danger
    int slrActive = 0, slrResult = 3, slrLimit = 0;
    // Driver-state camera results.
    std::int64_t psr = 0, pfid = 0;
    int yaw = 0, pitch = 0, lyaw = 0, lpitch = 0, cyaw = 0, cpitch = 0, croll = 0;
};

enum class SegmentKind { PullAway, Cruise, LaneChange, Brake, Turn };

enum class DsmKind { Distraction, Drowsiness, Yawning, Phone, Smoking, NoSeatbelt };

class Drive {
public:
    Drive(std::uint64_t seed, double seconds);

    // State at t seconds into the drive; noiseKey decorrelates the sensor noise
    // of different samples and tracks taken at the same instant.
    DriveSample at(double t, std::uint64_t noiseKey) const;

    // Start time of the n-th segment (from 0) of a kind, or -1 when the plan
    // has none within its length.
    double segmentStart(SegmentKind kind, int n = 0) const;
    double dsmStart(DsmKind kind, int n = 0) const;

    // The segment under way at t, for writers that derive events of their own
    // from the plan. False past the end of the plan.
    struct SegmentInfo {
        SegmentKind kind;
        double t0, dur;
        int cycle;
        int side;  // -1 left, +1 right
    };
    bool segmentInfoAt(double t, SegmentInfo& out) const;

private:
    struct Segment {
        SegmentKind kind;
        double t0, dur;
        double v0, v1;  // m/s at start and end
        double accel;   // m/s^2 plateau (pull away, brake)
        int side;       // -1 left, +1 right (drift, lane change, turn)
        int cycle;      // index of the plan cycle
        int slrLimit;   // pull away: the speed-limit sign passed on the way
    };
    struct DsmEvent {
        DsmKind kind;
        double t0, dur;
        std::int64_t bits;
        int side;
    };
    struct Kinematics {
        double v, a, heading, yawRate, lat, lon, dist, lateral, lateralVel, lateralAcc;
    };

    const Segment* segmentAt(double t) const;
    double accelAt(const Segment& s, double t) const;
    double yawRateAt(const Segment& s, double t) const;
    double lateralAt(double t) const;

    std::uint64_t seed_;
    std::vector<Segment> plan_;
    std::vector<DsmEvent> dsm_;
    std::vector<Kinematics> steps_;  // one per 10 ms
};

}  // namespace zavix::samplegen
