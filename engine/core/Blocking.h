#pragma once
#include <functional>

namespace engine {

// Runs work to its end and returns after it, as a plain call would: the caller blocks. When the
// backend answers while blocked (the desktop window), the work runs on a worker thread and the
// main thread meanwhile keeps the window answering (the last frame repainted, a wait spinner over
// it after a moment, the player's input dropped), so a slow network request neither makes the
// window system call the game frozen nor leaves the player without a sign. No game code runs in
// the meantime. Without such a backend (headless: tests, the sim),
// or when called from inside such work, it runs in place.
//
// work must not touch the engine or the scene graph: it runs beside the main thread. An
// exception it throws is rethrown to the caller.
void runBlocking(const std::function<void()>& work);

} // namespace engine
