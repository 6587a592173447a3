// The play's clock: one call per 0.016 s dispatches on the current phase.
#include <algorithm>

#include "base/Log.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

void PlayLayer::updateGame(float dt) {
    switch (m_state) {
    case PLAY_INIT:
        initLocal();
        break;
    case PLAY_READY:
        m_time = 0;
        m_state = PLAY_READY_WAIT;
        [[fallthrough]];
    case PLAY_READY_WAIT:
        m_time += dt;
        break;
    case PLAY_LEAVE:
        m_state = PLAY_FINISH;
        break;
    case PLAY_FINISH:
        break;
    case PLAY_RETRY:
        // Restart at the last multiple of 5 reached, never below the start, never above 95.
        m_startLevel = std::min(95, std::max(m_startLevel, (m_level / 5) * 5));
        removeAllChildrenWithCleanup(true);
        initLocal();
        break;
    default:
        break;
    }
}
