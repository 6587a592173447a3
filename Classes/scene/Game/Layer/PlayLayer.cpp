/*
 * Builds the play layer, drives its entry, exit and retry through m_state, and resets a run before
 * its first stage. init loads sheets and sounds, registers touch and key input and schedules
 * updateGame; initLocal then relies on the scales and frames from init to build the field, the
 * signal, the hidden result panel and the course. The title, retry and result requests only set
 * m_state, so they take effect when that state is next acted on. PlayField supplies the field and
 * the speed state that initLocal zeroes.
 */
#include "scene/Game/Layer/PlayLayer.h"

#include <algorithm>
#include <cstdio>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "data/DataAnimation.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/input/Input.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Game/Layer/ResultLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;
using namespace PlayNodes;

namespace {
// The order matters: the destructor drops entries 1 to 3 and leaves entry 0, the common sheet, in
// the caches. A new sheet needs the destructor's loop bound raised too.
const char* const kSheets[][2] = {
    {"Image/common/common1@2x.plist", "Image/common/common1@2x.png"},
    {"Image/game/game1@2x.plist", "Image/game/game1@2x.png"},
    {"Image/game/game2@2x.plist", "Image/game/game2@2x.png"},
    {"Image/game/game3@2x.plist", "Image/game/game3@2x.png"},
};
const char* const kEffects[] = {
    "Sound/jihou.mp3",    "Sound/pi.mp3",         "Sound/miss.mp3",        "Sound/lv_clear.mp3",
    "Sound/step.wav",     "Sound/run.mp3",        "Sound/no_jump.wav",     "Sound/jump.mp3",
    "Sound/run_jump.mp3", "Sound/jump2.wav",      "Sound/jump2_super.wav", "Sound/landing.wav",
    "Sound/b20.wav",      "Sound/continue.mp3",   "Sound/clear.mp3",       "Sound/point.wav",
    "Sound/daruma.wav",   "Sound/daruma_big.wav",
};
} // namespace

PlayLayer* PlayLayer::create() {
    return createRef<PlayLayer>();
}

// PlayField's constructor only stores the layer pointer, so handing over this before construction
// has finished reads nothing from the layer. The tags must follow the field order of
// PlayField::Tags.
PlayLayer::PlayLayer()
    : PlayField(this, {TAG_BG_SPEED, TAG_BG_GAUGE, TAG_GAUGE, TAG_SPEED_LABEL, TAG_BTN_RUN, TAG_BTN_JUMP},
                data_animation) {}

PlayLayer::~PlayLayer() {
    // The children go first, while the members they may refer to still exist and before their
    // frames and textures leave the caches.
    removeAllChildrenWithCleanup(true);
    for (int i = 1; i < 4; ++i) {
        SpriteFrameCache::instance().removeSpriteFramesFromFile(kSheets[i][0]);
        TextureCache::instance().removeTextureForKey(kSheets[i][1]);
    }
    AudioEngine::instance().unloadEffect("Sound/point.wav");
}

bool PlayLayer::init() {
    if (!initWithColor({255, 255, 255, 255})) {
        return false;
    }
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    m_dpiScaleY = ApplicationConfig::getInstance()->GetDpiScaleY();
    // 0.016 s is about 60 updates a second.
    schedule(&PlayLayer::updateGame, 0.016f);

    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    touch.onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
    touch.onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));

    for (const auto& sheet : kSheets) {
        SpriteFrameCache::instance().addSpriteFramesWithFile(sheet[0], sheet[1]);
    }
    m_state = PLAY_INIT;
    // Stays set until onEnterTransitionDidFinish clears it.
    m_isWaitTransition = true;
    for (const char* fx : kEffects) {
        AudioEngine::instance().preloadEffect(fx);
    }
    // In a run the keys and a controller's face buttons hold RUN and JUMP as a finger would; the
    // all-clear's finish button and the continue dialog, while they show, take the keys instead.
    Focus& focus = Focus::instance();
    focus.addGroup(this, {.holds = {{KeyCode::Space, TAG_BTN_RUN},
                                    {KeyCode::Up, TAG_BTN_RUN},
                                    {KeyCode::ButtonA, TAG_BTN_RUN},
                                    {KeyCode::ButtonX, TAG_BTN_RUN},
                                    {KeyCode::DpadUp, TAG_BTN_RUN},
                                    {KeyCode::Enter, TAG_BTN_JUMP},
                                    {KeyCode::Right, TAG_BTN_JUMP},
                                    {KeyCode::ButtonB, TAG_BTN_JUMP},
                                    {KeyCode::ButtonY, TAG_BTN_JUMP},
                                    {KeyCode::DpadRight, TAG_BTN_JUMP}}});
    // The predicate reads m_state when it is called, so this group and the next follow state
    // changes without being registered again.
    focus.addGroup(this,
                   {.buttons = {TAG_BTN_FIN}, .active = [this] { return m_state == PLAY_ALL_CLEAR_WAIT; }});
    focus.addGroup(this, {.buttons = {TAG_CONTINUE_YES, TAG_CONTINUE_NO},
                          .backButton = TAG_CONTINUE_NO,
                          .active = [this] { return m_state == PLAY_CONTINUE; }});
    return true;
}

void PlayLayer::onEnterTransitionDidFinish() {
    BasePlayLayer::onEnterTransitionDidFinish();
    m_isWaitTransition = false;
}

void PlayLayer::resumeScene() {
    resume();
    // Walks a copy of the child list, so a child added or removed during a resume cannot
    // invalidate the loop. Children tagged outside the range, negative tags included, are not
    // resumed here.
    for (Node* child : std::vector<Node*>(getChildren())) {
        if (child->getTag() >= TAG_BG_GAME_0 && child->getTag() <= TAG_CONTINUE_NO) {
            child->resume();
        }
    }
}

void PlayLayer::ReturnTitle() {
    resumeScene();
    m_state = PLAY_LEAVE;
}

void PlayLayer::RetryGame() {
    ResumeGame();
    // Set after ResumeGame, so PLAY_RETRY is the state that remains whatever the resume does to
    // m_state.
    m_state = PLAY_RETRY;
}

void PlayLayer::ReturnFromClear() {
    AudioEngine::instance().playEffect("Sound/hit.wav");
    m_state = PLAY_RESULT_OPEN;
}

void PlayLayer::initLocal() {
    // Comes first because the saved levels, experience and start level are read below.
    loadData();

    m_continueCredit = 1;
    m_state = PLAY_READY;
    m_isNewRecord = false;
    // -1 means that no touch holds the button.
    m_runTouchId = -1;
    m_jumpTouchId = -1;
    m_now = m_speed = m_now_add = m_lv_need_speed = 0;
    m_lv = 0;
    m_gaugeIndex = 0;
    m_gaugeValue = 0;
    m_runLevel = static_cast<float>(m_saveRunLevel);
    m_runExp = static_cast<float>(m_saveRunExp);
    m_bodyLevel = static_cast<float>(m_saveBodyLevel);
    m_bodyExp = static_cast<float>(m_saveBodyExp);
    m_runExpShown = -1;
    m_bodyExpShown = -1;
    m_hitPoleTag = -1;
    m_isHopping = false;
    m_stepCount = 0;
    m_overTiers = 0;
    // Levels count from 0 and the label shows one more, so level 0 reads 1. A start level above
    // NR_LEVEL is cut to NR_LEVEL.
    m_level = std::min(m_startLevel, StageData::NR_LEVEL);

    const float s = m_dpiScale;
    buildField();
    addSprite(this, "signal_0.png", 19, 219, s, TAG_SIGNAL);
    addSprite(this, "game_start_lv.png", 138, 345, s, TAG_START_LV);
    addNumber(this, kGameFont, m_level + 1, 182, 347, s, Color3B::white(), TAG_LEVEL_LABEL);
    // The panel waits hidden, offset by 480 scaled units; if it cannot be created, the run is
    // still set up without it.
    if (ResultLayer* result = ResultLayer::create()) {
        result->setVisible(false);
        result->setPosition(0, 480 * m_dpiScaleY);
        addChild(result, TAG_RESULT, TAG_RESULT);
    }
    readyStage();
}

// Depends only on m_level, and buildCourse replaces an earlier course, so it can be called again
// once m_level has changed.
void PlayLayer::readyStage() {
    buildCourse(StageData::getInstance()->GetInfo(m_level));
}

// --- records ------------------------------------------------------------------------------

int PlayLayer::comp(const _tBasePlayLayerScoreIce& a, const _tBasePlayLayerScoreIce& b) {
    if (a.score > b.score) {
        return -1;
    }
    if (a.score < b.score) {
        return 1;
    }
    return 0;
}
