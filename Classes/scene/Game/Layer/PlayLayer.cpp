#include "scene/Game/Layer/PlayLayer.h"

#include <algorithm>
#include <cstdio>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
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
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Game/Layer/ResultLayer.h"
#include "scene/Game/Layer/SpritePole.h"

using namespace engine;
using namespace PlayNodes;

namespace {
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

PlayLayer::~PlayLayer() {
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
    m_isWaitTransition = true;
    for (const char* fx : kEffects) {
        AudioEngine::instance().preloadEffect(fx);
    }
    return true;
}

void PlayLayer::onEnterTransitionDidFinish() {
    BasePlayLayer::onEnterTransitionDidFinish();
    m_isWaitTransition = false;
}

void PlayLayer::resumeScene() {
    resume();
    for (Node* child : std::vector<Node*>(getChildren())) {
        if (child->getTag() >= 0 && child->getTag() <= 2245) {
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
    m_state = PLAY_RETRY;
}

void PlayLayer::ReturnFromClear() {
    AudioEngine::instance().playEffect("Sound/hit.wav");
    m_state = PLAY_RESULT_OPEN;
}

void PlayLayer::removeIfPresent(int tag) {
    if (Node* n = getChildByTag(tag)) {
        removeChild(n, true);
    }
}

void PlayLayer::startStartingAnimation() {
    Node* player = getChildByTag(TAG_PLAYER);
    if (!player) {
        return;
    }
    // Frames 0, 1, 2, 1, 0.2 s each, for ever.
    if (Animation* anim = Animation::createWithPattern("starting_%d.png", 3, 0.2f, true, false)) {
        player->runAction(RepeatForever::create(Animate::create(anim)));
    }
}

void PlayLayer::initLocal() {
    loadData();

    m_continueCredit = 1;
    m_state = PLAY_READY;
    m_isNewRecord = false;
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
    m_level = std::min(m_startLevel, StageData::NR_LEVEL);

    const float s = m_dpiScale;
    addSprite(this, "bg_game_0.png", 160, 240, s, TAG_BG_GAME_0);
    addSprite(this, "bg_game_0.png", 160, 719, s, TAG_BG_GAME_0_TOP);
    for (int j = 0; j < TAG_SKY_COUNT; ++j) {
        addSprite(this, "bg_sky.png", 160, 724.0f + 112.0f * j, 1.25f * s, TAG_SKY + j);
    }
    addSprite(this, "object_roof.png", 160, 660, s, TAG_ROOF);
    addSprite(this, "hole.png", 200, 646, s, TAG_HOLE);
    if (addSprite(this, "starting_0.png", 14, 160, s, TAG_PLAYER)) {
        startStartingAnimation();
    }
    if (Sprite* dust = addSprite(this, "run_effect_1.png", 8, 176, s, TAG_DUST)) {
        dust->setVisible(false);
    }
    addSprite(this, "bg_game_1.png", 160, 73, s, TAG_BG_GAME_1);
    addSprite(this, "bg_game_2.png", 160, 145, s, TAG_GROUND_0);
    addSprite(this, "bg_game_2.png", 480, 145, s, TAG_GROUND_1);
    addSprite(this, "signal_0.png", 19, 219, s, TAG_SIGNAL);
    addSprite(this, "bg_speed.png", 160, 117, s, TAG_BG_SPEED);
    addSprite(this, "bg_gauge.png", 107, 117, s, TAG_BG_GAUGE);
    for (int k = 0; k < TAG_GAUGE_COUNT; ++k) {
        char name[32];
        snprintf(name, sizeof name, "gauge_%d.png", k);
        Sprite* seg = Sprite::createWithSpriteFrameName(name);
        if (!seg) {
            m_gaugeRect[k] = Rect();
            continue;
        }
        const float w = seg->getTextureRect().size.width;
        seg->setAnchorPoint({0, 0.5f});
        seg->setPosition(107 - w / 2, 117);
        seg->setScale(s);
        addChild(seg, TAG_GAUGE + k, TAG_GAUGE + k);
        m_gaugeRect[k] = seg->getTextureRect();
        seg->setVisible(false);
    }
    if (Label* speed = Label::createWithBMFont(kGameFont, "00.00")) {
        char text[16];
        snprintf(text, sizeof text, "%05.2f", m_speed);
        speed->setString(text);
        speed->setPosition(251, 117);
        speed->setScale(0.648f * s);
        speed->setColor(Color3B::white());
        speed->setAnchorPoint({0.5f, 0.5f});
        addChild(speed, TAG_SPEED_LABEL, TAG_SPEED_LABEL);
    }
    addSprite(this, "btn_run_0.png", 108, 48, s, TAG_BTN_RUN);
    addSprite(this, "btn_jump_0.png", 263, 50, s, TAG_BTN_JUMP);
    addSprite(this, "game_start_lv.png", 138, 345, s, TAG_START_LV);
    addNumber(this, kGameFont, m_level + 1, 182, 347, s, Color3B::white(), TAG_LEVEL_LABEL);
    if (ResultLayer* result = ResultLayer::create()) {
        result->setVisible(false);
        result->setPosition(0, 480 * m_dpiScaleY);
        addChild(result, TAG_RESULT, TAG_RESULT);
    }
    readyStage();
}

void PlayLayer::readyStage() {
    const bool rebuild = getChildByTag(TAG_COURSE) != nullptr;
    if (Node* old = getChildByTag(TAG_COURSE)) {
        old->removeAllChildrenWithCleanup(true);
        removeChild(old, true);
    }
    const StageData::_lvInfo info = StageData::getInstance()->GetInfo(m_level);
    const float s = m_dpiScale;

    Sprite* course = Sprite::createWithSpriteFrameName("toumei.png");
    if (!course) {
        return;
    }
    course->setAnchorPoint({0.5f, 0.5f});
    course->setPosition(info.boxX, 152);
    addChild(course, TAG_COURSE, TAG_COURSE);

    float t = 0;
    for (int i = 0; i < info.boxNum; ++i) {
        Sprite* tier = addSprite(course, "hako.png", 0, 14.0f * i, s, TAG_BOX + i);
        if (!tier) {
            continue;
        }
        char text[16];
        snprintf(text, sizeof text, "%d", i + 1);
        Label* number = Label::createWithBMFont(kScoreFont, text);
        if (number) {
            number->setPosition(21, 9);
            number->setScale(0.18f * s, 0.15f * s);
            number->setColor(Color3B::black());
            number->setAnchorPoint({0.5f, 0.5f});
            tier->addChild(number, TAG_BOX_NUMBER, TAG_BOX_NUMBER);
        }
        if (rebuild) {
            t = std::min(t + 0.08f, 0.9f);
            tier->setOpacity(0);
            tier->runAction(FadeIn::create(t));
            if (number) {
                number->setOpacity(0);
                number->runAction(FadeIn::create(t));
            }
        }
    }
    if (Sprite* head =
            addSprite(course, "hako_head.png", 0, (info.boxNum - 2) * 14.0f + 30, s, TAG_BOX_HEAD)) {
        if (rebuild) {
            head->setOpacity(0);
            head->runAction(FadeIn::create(t + 0.01f));
        }
    }
    if (Sprite* board = addSprite(course, "board_0_0.png", -41, 2, s, TAG_BOARD)) {
        if (rebuild) {
            board->setOpacity(0);
            board->runAction(FadeIn::create(1.0f));
        }
    }
    for (size_t i = 0; i < info.poles.size(); ++i) {
        const StageData::_poleInfo& p = info.poles[i];
        SpritePole* pole = SpritePole::create(p.kind);
        if (!pole) {
            continue;
        }
        pole->setPosition(p.x - info.boxX, SpritePole::initialY(p.kind, p.trigger));
        pole->setScale(s);
        const int tag = TAG_POLE + static_cast<int>(i);
        course->addChild(pole, tag, tag);
    }

    for (int k = 0; k < TAG_CLOUD_COUNT; ++k) {
        removeIfPresent(TAG_CLOUD + k);
    }
    for (int k = 0; k < TAG_CLOUD_COUNT; ++k) {
        const char* frame = GameRandom::NextFloat() * 100 < 50 ? "object_cloud_0.png" : "object_cloud_1.png";
        const float r1 = GameRandom::NextFloat();
        const float r2 = GameRandom::NextFloat();
        addSprite(this, frame, r1 * 280 + 30, 830 + 10.0f * k * r2, s, TAG_CLOUD + k);
    }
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
