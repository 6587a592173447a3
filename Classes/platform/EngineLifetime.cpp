#include "platform/EngineLifetime.h"

#include "action/ActionManager.h"
#include "base/Ref.h"
#include "core/Director.h"
#include "core/MainThread.h"
#include "core/Scheduler.h"
#include "input/Input.h"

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
