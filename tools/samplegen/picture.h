#pragma once
// Synthetic camera pictures: a road scene that moves with the scripted drive
// (lane dashes, a skyline that pans in turns, the car ahead), a bouncing ball
// and a little noise so that the encoder has real work at high bit rates; on
// request the frame number, time, speed and camera label in a blocky font, for
// tests that want every frame told apart at a glance.

#include <cstdint>
#include <string>

#include "tools/samplegen/drive.h"

namespace zavix::samplegen {

struct Planes {
    std::uint8_t* data[3];  // Y, U, V (4:2:0)
    int stride[3];
};

struct PictureStyle {
    int width = 640, height = 360;
    std::uint64_t seed = 1;
    bool text = false;            // frame number, time and speed lower left, the label upper right
    std::string label = "FRONT";
    bool rear = false;            // a rear camera looks back: other palette, no car ahead
    int noise = 4;                // luma noise amplitude, 0 for none
};

class PictureMaker {
public:
    explicit PictureMaker(PictureStyle style);
    void render(const Planes& out, std::int64_t frameIndex, double seconds, const DriveSample& s) const;

private:
    struct Colour { std::uint8_t y, u, v; };
    void fillRect(const Planes& out, int x0, int y0, int x1, int y1, Colour c) const;
    void drawCaptions(const Planes& out, std::int64_t frameIndex, double seconds, const DriveSample& s) const;
    void drawText(const Planes& out, int x, int y, int scale, const std::string& text, Colour c) const;
    int textWidth(const std::string& text, int scale) const;

    PictureStyle style_;
    Colour sky_, building_, grass_, roadTint_, ball_;
};

}  // namespace zavix::samplegen
