#include "engine/core/WaitSpinner.h"

#include <cmath>
#include <numbers>

#include "engine/scene/RenderQueue.h"

namespace engine::WaitSpinner {
namespace {

// In design points.
constexpr float kBackdrop = 56; // the dark square behind the ring
constexpr float kInner = 9;     // from the centre to a bar's inner end
constexpr float kBarLength = 11;
constexpr float kBarWidth = 4;

void push(RenderQueue& queue, const Affine& at, float w, float h, Color4B color) {
    DrawCommand& c = queue.push();
    c.kind = DrawCommand::Kind::ColorRect;
    RenderQueue::boxCorners(at, w, h, c.corners);
    c.color = color;
}

} // namespace

int step(double shownFor) {
    if (!(shownFor > 0)) {
        return 0;
    }
    return static_cast<int>(std::fmod(std::floor(shownFor * kStepsPerSecond), static_cast<double>(kBars)));
}

void draw(RenderQueue& queue, int step, Size design) {
    const float cx = design.width * 0.5f, cy = design.height * 0.5f;
    Affine backdrop;
    backdrop.tx = cx - kBackdrop * 0.5f;
    backdrop.ty = cy - kBackdrop * 0.5f;
    push(queue, backdrop, kBackdrop, kBackdrop, {0, 0, 0, 170});
    for (int k = 0; k < kBars; ++k) {
        // Bar k points at k twelfths of a turn clockwise from straight up; the lead bar (the
        // step's) is brightest, the ones behind it fade.
        const float turn = static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / kBars;
        const float s = std::sin(turn), c = std::cos(turn);
        // The bar's box (kBarWidth x kBarLength, along its own y) turned clockwise by `turn`
        // about the centre, its inner end kInner from it.
        Affine at;
        at.a = c;
        at.b = -s;
        at.c = s;
        at.d = c;
        const Vec2 origin = at.apply({-kBarWidth * 0.5f, kInner});
        at.tx = cx + origin.x;
        at.ty = cy + origin.y;
        const int behind = (step - k + kBars) % kBars;
        const auto alpha = static_cast<uint8_t>(255 - behind * 16);
        push(queue, at, kBarWidth, kBarLength, {255, 255, 255, alpha});
    }
}

} // namespace engine::WaitSpinner
