#pragma once
#include "engine/base/Types.h"

namespace engine {

class RenderQueue;

// The sign that the game is waiting: a small ring of twelve bars turning in the middle of the
// design area, drawn over the last frame once a blocking call (a network request) has kept the
// frame loop waiting longer than kDelay. It is drawn in whole steps, one bar a step, so a backend
// needs to draw again only when the step changes.
namespace WaitSpinner {

// Seconds a blocking call runs before the spinner shows.
inline constexpr double kDelay = 0.3;
inline constexpr int kBars = 12;
inline constexpr int kStepsPerSecond = 12;

// The step shown after the spinner has been up for `shownFor` seconds.
int step(double shownFor);
// Appends the spinner's drawing at that step, centred in a design area of the given size.
void draw(RenderQueue& queue, int step, Size design);

} // namespace WaitSpinner
} // namespace engine
