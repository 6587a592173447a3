// RUN and JUMP.
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

void PlayLayer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)touches, (void)event;
}

void PlayLayer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event) {
    (void)touches, (void)event;
}

void PlayLayer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event) {
    onTouchesEnded(touches, event);
}
