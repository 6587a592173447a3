#include "platform/EngineLifetime.h"

#include "engine/action/ActionManager.h"
#include "engine/base/Ref.h"
#include "engine/core/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/Scheduler.h"
#include "engine/input/Input.h"

void EnsureEngineOutlivesCaller() {
    engine::AutoreleasePool::instance();
    engine::Scheduler::instance();
    engine::ActionManager::instance();
    engine::EventDispatcher::instance();
    engine::Director::instance();
    // The main-thread queue too (made on first use): background work of such objects posts to it
    // until they have joined it. A no-op is the only way to make it without running queued work.
    engine::postToMainThread([] {});
}
