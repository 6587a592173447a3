#pragma once
#include <functional>
#include <string>

#include "engine/base/Types.h"

namespace engine {

class Director;

// Where the SDL backend meets the browser page (the web build only).
namespace webpage {

// Runs the director from the page's animation frames until it ends: each frame adds the real time
// since the last one and runs the fixed steps it covers (Director::mainLoopOnce). Returns at once;
// the loop goes on after main has returned. afterFrame hears each frame with the milliseconds its
// work took (the page's benchmark).
void runFrameLoop(Director& director, std::function<void(double workMs)> afterFrame);

// The page's text field, which brings up the phone's keyboard and its input method: shown over the
// edit box being edited (a rectangle in CSS pixels of the canvas) and focused; typed and composed text
// comes back as SDL text events, so the backend types it into the box as on the desktop.
// inputMode: 0 text, 1 e-mail, 2 numeric.
void showTextField(float x, float y, float width, float height, int inputMode);
void hideTextField();

} // namespace webpage
} // namespace engine
