#pragma once
#include <functional>

namespace engine {

// Work handed to the main thread from any thread; run at the start of the next frame, in order.
// The only thread-safe entry point of the engine.
void postToMainThread(std::function<void()> fn);
// Runs what has been posted so far (the director calls it once per frame; tests may call it).
void drainMainThreadQueue();

} // namespace engine
