#include "platform/EngineLifetime.h"

#include "action/ActionManager.h"
#include "base/Ref.h"
#include "core/Director.h"
#include "core/Scheduler.h"
#include "input/Input.h"

void EnsureEngineOutlivesCaller() {
    engine::AutoreleasePool::instance();
    engine::Scheduler::instance();
    engine::ActionManager::instance();
    engine::EventDispatcher::instance();
    engine::Director::instance();
}
