/*
 * Simulates a car journey that is fully determined by a seed. The constructor plans road segments
 * and driver events, then integrates the motion into a table with one state per kStep. at() reads
 * the nearest state, adds keyed noise and derives the sensor readings and warnings from the same
 * plan, so motion and warnings agree. The plan must be complete before integration starts, because
 * the acceleration, yaw and lateral functions look their segment up in it.
 */
#include "tools/samplegen/drive.h"

#include <algorithm>
#include <cmath>

#include "tools/samplegen/rng.h"

namespace zavix::samplegen {
namespace {

constexpr double kStep = 0.01;  // seconds per integration step
constexpr double kG = 9.80665;
constexpr double kPi = 3.14159265358979323846;
constexpr double kStartLat = 37.5052;
constexpr double kStartLon = 127.0505;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kLaneWidthCm = 350.0;
constexpr double kCarWidthCm = 180.0;
constexpr double kRamp = 1.0;  // seconds to build up or release an acceleration

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// 0 → 1 → 0 over a segment, with smooth ramps; integrates to dur - ramp.
double envelope(double tau, double dur) {
    // Each ramp averages one half, so the two together cost r of the full area. The cap at dur / 2
    // makes the ramps of a short segment meet in the middle instead of overlapping.
    const double r = std::min(kRamp, dur / 2.0);
    if (tau < r) return smoothstep(tau / r);
    if (tau > dur - r) return smoothstep((dur - tau) / r);
    return 1.0;
}

// Smooth window for short events: 0 outside [t0, t0+dur], 1 inside after a 0.3 s ramp.
double eventWeight(double t, double t0, double dur) {
    constexpr double r = 0.3;
    if (t < t0 || t >= t0 + dur) return 0.0;
    // The smaller of the rising and the falling ramp wins. A 2 s event reaches 1 after 0.3 s and
    // starts to fall 1.7 s in.
    return std::min(smoothstep((t - t0) / r), smoothstep((t0 + dur - t) / r));
}

constexpr double kmh(double v) { return v / 3.6; }

}  // namespace

Drive::Drive(std::uint64_t seed, double seconds) : seed_(seed) {
    // Separate streams for the road plan, the driver and the start, so that two
    // drives of one seed agree on their common part whatever their lengths.
    Rng rng(seed);
    Rng driverRng(seed ^ 0xD41BE5ull);
    Rng startRng(seed ^ 0x57A27ull);
    // Negative lengths count as zero. The extra two seconds keep the plan and the table running
    // past the requested end.
    const double total = std::max(seconds, 0.0) + 2.0;

    // Plan: cycles of pull away, cruise, lane change, brake, turn.
    double t = 0.0;
    double v = 0.0;
    const int sideBase = rng.below(2) ? 1 : -1;
    for (int cycle = 0; t < total; ++cycle) {
        // The drift side flips with each cycle, so drives of two or more cycles drift to both
        // sides.
        const int alt = (cycle % 2 == 0) ? sideBase : -sideBase;

        // Braces fix the evaluation order from left to right, so the random draws happen in the
        // order written. Reordering or adding a draw changes what a given seed produces.
        Segment pull{SegmentKind::PullAway, t, 0, v, kmh(rng.uniform(50, 80)), rng.uniform(1.8, 2.4), 0, cycle, 0};
        // The envelope's area is dur - kRamp, so adding kRamp makes the speed land on v1. From 0
        // to 20 m/s at 2 m/s² takes 10 + 1 = 11 s.
        pull.dur = (pull.v1 - pull.v0) / pull.accel + kRamp;
        // The target speed is rounded up to the next ten: 63 km/h gives a limit of 70.
        pull.slrLimit = std::clamp(static_cast<int>(std::ceil(pull.v1 * 3.6 / 10.0)) * 10, 50, 80);
        plan_.push_back(pull);
        t += pull.dur;
        v = pull.v1;

        // At 8.5 s or more, a cruise always has room for the drift in lateralAt(), which ends 7.5
        // s in.
        Segment cruise{SegmentKind::Cruise, t, rng.uniform(8.5, 10.0), v, v, 0, alt, cycle, 0};
        plan_.push_back(cruise);
        t += cruise.dur;

        Segment change{SegmentKind::LaneChange, t, 7.0, v, v, 0, rng.below(2) ? 1 : -1, cycle, 0};
        plan_.push_back(change);
        t += change.dur;

        // Drawn before the braking segment because braking already signals for the turn that
        // follows, so both must share one side.
        const int turnSide = rng.below(2) ? 1 : -1;
        Segment brake{SegmentKind::Brake, t, 0, v, kmh(rng.uniform(18, 28)), rng.uniform(2.6, 3.4), turnSide, cycle, 0};
        brake.dur = (brake.v0 - brake.v1) / brake.accel + kRamp;
        plan_.push_back(brake);
        t += brake.dur;
        v = brake.v1;

        Segment turn{SegmentKind::Turn, t, rng.uniform(5.0, 6.5), v, v, 0, turnSide, cycle, 0};
        plan_.push_back(turn);
        t += turn.dur;
    }

    // Driver-state events, independent of the road: one every few seconds.
    const DsmKind order[] = {DsmKind::Distraction, DsmKind::Drowsiness, DsmKind::Yawning,
                             DsmKind::Phone,       DsmKind::Smoking,    DsmKind::NoSeatbelt};
    const int first = driverRng.below(6);
    double te = driverRng.uniform(1.0, 2.0);
    for (int k = 0; te < total; ++k) {
        DsmEvent e{order[(first + k) % 6], te, driverRng.uniform(1.6, 2.6), 0, driverRng.below(2) ? 1 : -1};
        // Six consecutive events cover all six kinds; the variant then moves on, so the next round
        // picks other bits for the kinds that have several.
        const int variant = k / 6;
        switch (e.kind) {
        case DsmKind::Distraction: {
            const std::int64_t bits[] = {0x4, 0x8, 0x100000, 0x200000};
            e.bits = bits[variant % 4];
            break;
        }
        case DsmKind::Drowsiness: {
            const std::int64_t bits[] = {0x20, 0x40, 0x1000000};
            e.bits = bits[variant % 3];
            break;
        }
        case DsmKind::Yawning: e.bits = 0x400; break;
        case DsmKind::Phone: e.bits = 0x2; break;
        case DsmKind::Smoking: e.bits = 0x4; break;
        case DsmKind::NoSeatbelt: e.bits = 0x8; break;
        }
        dsm_.push_back(e);
        // The next event starts at least 2 s after this one ends, so events never overlap.
        te += e.dur + driverRng.uniform(2.0, 3.5);
    }

    // Integrate the kinematics.
    const auto n = static_cast<std::size_t>(std::ceil(total / kStep)) + 2;
    steps_.reserve(n);
    Kinematics k{0, 0, startRng.uniform(0, 360), 0,
                 kStartLat + startRng.uniform(-0.0005, 0.0005), kStartLon + startRng.uniform(-0.0005, 0.0005),
                 0, 0, 0, 0};
    double prevLateral = lateralAt(0), prevLateralVel = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ti = static_cast<double>(i) * kStep;
        const Segment* s = segmentAt(ti);
        k.a = s ? accelAt(*s, ti) : 0.0;
        k.yawRate = s ? yawRateAt(*s, ti) : 0.0;
        k.lateral = lateralAt(ti);
        // The first step has no predecessor, so its derivatives are zero. Dividing by 100 turns
        // centimetres into metres.
        k.lateralVel = i ? (k.lateral - prevLateral) / 100.0 / kStep : 0.0;
        k.lateralAcc = i ? (k.lateralVel - prevLateralVel) / kStep : 0.0;
        prevLateral = k.lateral;
        prevLateralVel = k.lateralVel;
        // Stored before the state advances, so entry i describes the time i * kStep.
        steps_.push_back(k);

        // Acceleration and yaw rate are sampled in the middle of the step, which keeps the summed
        // speed and heading changes close to the planned ones.
        const double tm = ti + kStep / 2;
        const Segment* sm = segmentAt(tm);
        const double am = sm ? accelAt(*sm, tm) : 0.0;
        const double wm = sm ? yawRateAt(*sm, tm) : 0.0;
        const double v0 = k.v;
        k.v = std::max(0.0, k.v + am * kStep);
        const double vAvg = (v0 + k.v) / 2;
        // The direction of travel is the mid-step heading plus the angle caused by sideways
        // movement: 1 m/s sideways at 20 m/s adds about 2.9 degrees. Near standstill that angle
        // would swing wildly, so it is left out.
        const double course = k.heading + wm * kStep / 2 +
                              (vAvg > 0.5 ? std::atan2(k.lateralVel, vAvg) * 180.0 / kPi : 0.0);
        const double d = vAvg * kStep;
        k.lat += d * std::cos(course * kPi / 180.0) / kMetresPerDegree;
        // Degrees of longitude shrink with the cosine of the latitude, so the same distance covers
        // more of them.
        k.lon += d * std::sin(course * kPi / 180.0) / (kMetresPerDegree * std::cos(k.lat * kPi / 180.0));
        k.dist += d;
        // Adding 360 first keeps left turns from going negative, as fmod keeps the sign: 0.1 - 0.2
        // becomes 359.9.
        k.heading = std::fmod(k.heading + wm * kStep + 360.0, 360.0);
    }
}

// Intervals are half-open, so a boundary belongs to the later segment. Gives nullptr before time
// zero and after the plan's end.
const Drive::Segment* Drive::segmentAt(double t) const {
    for (const Segment& s : plan_) {
        if (t >= s.t0 && t < s.t0 + s.dur) return &s;
    }
    return nullptr;
}

double Drive::accelAt(const Segment& s, double t) const {
    const double tau = t - s.t0;
    switch (s.kind) {
    case SegmentKind::PullAway: return s.accel * envelope(tau, s.dur);
    case SegmentKind::Brake: return -s.accel * envelope(tau, s.dur);
    case SegmentKind::Cruise: {
        // A gentle swell of speed that comes back to where it started.
        const double w = 2 * kPi / s.dur;
        // Integrates to 0.6 * sin(w * tau), so the speed swings by at most 0.6 m/s and is back at
        // v0 when the segment ends.
        return 0.6 * w * std::cos(w * tau);
    }
    case SegmentKind::LaneChange: return 0.0;
    case SegmentKind::Turn: {
        // Slow for the pedestrian on the crossing, then pick up again.
        const double u = tau / s.dur;
        if (u < 0.5 || u >= 0.9) return 0.0;
        // One full sine period: the first half slows, the second regains the same speed. In a 6 s
        // turn it runs from 3.0 to 5.4 s and takes off about 0.9 m/s at the lowest point.
        return -1.2 * std::sin(2 * kPi * (u - 0.5) / 0.4);
    }
    }
    return 0.0;
}

double Drive::yawRateAt(const Segment& s, double t) const {
    if (s.kind != SegmentKind::Turn) return 0.0;
    const double r = std::min(kRamp, s.dur / 2.0);
    // The peak rate is chosen so that the whole turn adds up to 90 degrees: 6 s with 1 s ramps
    // gives 90 / 5 = 18 degrees per second.
    return s.side * 90.0 / (s.dur - r) * envelope(t - s.t0, s.dur);
}

// Gives the sideways position in centimetres from the starting lane's centre, positive to the
// right. Finished lane changes add up in base without limit; at() folds the result back into one
// lane.
double Drive::lateralAt(double t) const {
    double base = 0.0;
    for (const Segment& s : plan_) {
        if (s.t0 > t) break;
        const double tau = t - s.t0;
        if (s.kind == SegmentKind::LaneChange) {
            // The shift waits 1 s, then takes 5 s, so it is complete before the 7 s segment ends
            // and base can take over without a jump. Halfway, at 3.5 s, it is 175 cm.
            const double shift = s.side * kLaneWidthCm * smoothstep((tau - 1.0) / 5.0);
            if (tau < s.dur) return base + shift;
            base += s.side * kLaneWidthCm;
        } else if (s.kind == SegmentKind::Cruise && tau < s.dur) {
            // Drift towards a lane line without signalling, then correct.
            constexpr double d0 = 1.5, length = 6.0;
            if (tau >= d0 && tau < d0 + length) {
                const double x = std::sin(kPi * (tau - d0) / length);
                // The squared sine starts and ends with zero slope, so the sideways speed does not
                // jump. The peak is 100 cm, at 4.5 s.
                return base + s.side * 100.0 * x * x;
            }
            return base;
        }
    }
    return base;
}

double Drive::segmentStart(SegmentKind kind, int n) const {
    for (const Segment& s : plan_) {
        // n counts from zero and drops only on segments of the wanted kind, because && skips the
        // decrement for the others.
        if (s.kind == kind && n-- == 0) return s.t0;
    }
    return -1;
}

bool Drive::segmentInfoAt(double t, SegmentInfo& out) const {
    const Segment* s = segmentAt(t);
    if (!s) return false;
    out = SegmentInfo{s->kind, s->t0, s->dur, s->cycle, s->side};
    return true;
}

double Drive::dsmStart(DsmKind kind, int n) const {
    for (const DsmEvent& e : dsm_) {
        if (e.kind == kind && n-- == 0) return e.t0;
    }
    return -1;
}

// Noise is keyed by seed, noiseKey and channel, not by t, so callers must vary noiseKey to get
// changing noise. No state is kept between calls, so samples can be taken in any order.
DriveSample Drive::at(double t, std::uint64_t noiseKey) const {
    DriveSample out;
    // Rounds to the nearest step and clamps to the table: 1.234 s reads entry 123, and negative
    // times read the first.
    const auto idx = std::min(steps_.size() - 1,
                              static_cast<std::size_t>(std::max(0.0, std::floor(t / kStep + 0.5))));
    const Kinematics& k = steps_[idx];
    auto noise = [&](std::uint64_t channel) { return signedUnit(hashOf(seed_, noiseKey, channel)); };

    out.speedKmh = k.v * 3.6;
    out.heading = k.heading;
    out.lat = k.lat;
    out.lon = k.lon;
    out.distance = k.dist;
    out.gpsSpeedKmh = std::max(0, static_cast<int>(std::lround(out.speedKmh + 0.7 * noise(1))));

    // Measures from the nearest lane centre, so the sign flips halfway through a lane change: 200
    // cm becomes -150.
    const double laneOff = k.lateral - kLaneWidthCm * std::round(k.lateral / kLaneWidthCm);
    out.laneOffsetCm = laneOff;
    const double margin = (kLaneWidthCm - kCarWidthCm) / 2.0;
    // The margin is 85 cm on each side when centred. A 100 cm drift to the right leaves 185 on the
    // left and -15 on the right, meaning the line is crossed.
    out.leftDistanceCm = static_cast<int>(std::lround(margin + laneOff));
    out.rightDistanceCm = static_cast<int>(std::lround(margin - laneOff));

    const double yawRad = k.yawRate * kPi / 180.0;
    out.gX = k.a / kG + 0.006 * noise(2);
    // Cornering force plus the sideways acceleration within the lane, in g. 7 m/s at 18 degrees
    // per second gives about 0.22.
    out.gY = (k.v * yawRad + k.lateralAcc) / kG + 0.006 * noise(3);
    out.gZ = (0.004 + 0.01 * k.v / 20.0) * noise(4);

    // Engine speed through a five-speed box.
    if (k.v < 0.6) {
        out.rpm = 780 + static_cast<int>(std::lround(20 * noise(5)));
    } else {
        const double tops[] = {18, 32, 48, 66, 90, 250};
        const double kmhNow = out.speedKmh;
        // Finds the speed band, then scales within it. 40 km/h falls between 32 and 48, so frac is
        // 0.5 and the base engine speed is 1850.
        int g = 0;
        while (kmhNow >= tops[g] && g < 5) ++g;
        const double lo = g ? tops[g - 1] : 0.0;
        const double frac = (kmhNow - lo) / (tops[g] - lo);
        out.rpm = static_cast<int>(std::lround(1100 + 1500 * frac + std::max(0.0, k.a) * 250 + 15 * noise(5)));
    }

    out.slrActive = 1;
    const Segment* s = segmentAt(t);
    if (s) {
        const double tau = t - s->t0;
        const double u = tau / s->dur;
        switch (s->kind) {
        case SegmentKind::PullAway:
            if (u >= 0.5) {
                out.fcwStatus = 5;
                out.forwardTtc = 55;
                out.targetDistanceM = 35;
            }
            break;
        case SegmentKind::Cruise:
            out.fcwStatus = 5;
            out.forwardTtc = static_cast<int>(std::lround(50 - 20 * u));
            out.targetDistanceM = 30 - 10 * u;
            // Overrides the gradual approach just before the lane change, whose first 1.5 s
            // continue with still smaller values.
            if (s->dur - tau < 1.5) {
                out.fcwStatus = 4;
                out.forwardTtc = 24;
                out.targetDistanceM = 18;
            }
            break;
        case SegmentKind::LaneChange:
            if (s->side < 0) out.signalL = true; else out.signalR = true;
            if (tau < 1.5) {
                out.fcwStatus = 1;
                out.forwardTtc = 18;
                out.targetDistanceM = 12;
            }
            break;
        case SegmentKind::Brake:
            out.brake = true;
            if (tau < 1.2) {
                out.fcwStatus = (s->cycle % 2 == 0) ? 2 : 3;
                out.forwardTtc = 13;
                out.targetDistanceM = 10;
            } else if (tau < 2.5) {
                out.fcwStatus = 4;
                out.forwardTtc = 22;
                out.targetDistanceM = 14;
            } else {
                out.fcwStatus = 5;
                out.forwardTtc = 35;
                out.targetDistanceM = 20;
            }
            // The signal comes on 2 s before the turn and stays on through it.
            if (s->dur - tau < 2.0) {
                if (s->side < 0) out.signalL = true; else out.signalR = true;
            }
            break;
        case SegmentKind::Turn:
            if (s->side < 0) out.signalL = true; else out.signalR = true;
            if (u >= 0.25 && u < 0.5) out.pcw = 1;
            // Matches the slowing half of the speed dip in accelAt(), so the brake shows only
            // while the car loses speed.
            if (u >= 0.5 && u < 0.7) {
                out.pcw = 3;
                out.brake = true;
            }
            break;
        }
        // Negative values are left exactly as they are, without noise.
        if (out.forwardTtc >= 0) out.forwardTtc += static_cast<int>(std::lround(noise(6)));
    }
    // A speed-limit sign passed while pulling away stays recognised for four seconds.
    for (const Segment& p : plan_) {
        if (p.kind != SegmentKind::PullAway) continue;
        const double shown = p.t0 + 0.35 * p.dur;
        if (t >= shown && t < shown + 4.0) {
            out.slrResult = 1;
            out.slrLimit = p.slrLimit;
        }
    }
    // Lane warnings stay quiet while the driver signals.
    if (out.speedKmh > 40 && !out.signalL && !out.signalR) {
        // Below 15 cm means the car is more than about 70 cm off centre.
        if (out.leftDistanceCm < 15) out.ldw = 1;
        else if (out.rightDistanceCm < 15) out.ldw = 2;
    }

    // Driver-state camera.
    double yaw = 3 * noise(7), pitch = -2 + 3 * noise(8);
    for (const DsmEvent& e : dsm_) {
        const double w = eventWeight(t, e.t0, e.dur);
        if (w <= 0) continue;
        switch (e.kind) {
        case DsmKind::Distraction: yaw += e.side * 38 * w; pitch -= 5 * w; break;
        case DsmKind::Drowsiness: pitch -= 22 * w; break;
        case DsmKind::Yawning: pitch += 12 * w; break;
        case DsmKind::Phone: yaw += e.side * 15 * w; pitch -= 8 * w; break;
        case DsmKind::Smoking: yaw += e.side * 5 * w; break;
        case DsmKind::NoSeatbelt: break;
        }
        // Detection lags the movement by 0.15 s, when the ramp reaches one half, and ends equally
        // early. A missing seatbelt moves nothing, so it is reported for the whole event.
        const bool detected = e.kind == DsmKind::NoSeatbelt || w >= 0.5;
        if (!detected) continue;
        // The two fields have separate bit meanings: 0x4 is a distraction in pfid but smoking in
        // psr.
        if (e.kind == DsmKind::Distraction || e.kind == DsmKind::Drowsiness || e.kind == DsmKind::Yawning) {
            out.pfid |= e.bits;
        } else {
            out.psr |= e.bits;
        }
    }
    out.yaw = static_cast<int>(std::lround(yaw));
    out.pitch = static_cast<int>(std::lround(pitch));
    // Built on the rounded head angles, so these follow the same events and differ only by small
    // offsets and their own noise.
    out.lyaw = out.yaw + static_cast<int>(std::lround(2 * noise(9)));
    out.lpitch = out.pitch + 1 + static_cast<int>(std::lround(noise(10)));
    out.cyaw = out.yaw - 4;
    out.cpitch = out.pitch + 9;
    out.croll = static_cast<int>(std::lround(2 * noise(11)));
    return out;
}

}  // namespace zavix::samplegen
