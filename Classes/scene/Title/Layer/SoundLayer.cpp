/*
 * Lets the player move one volume step up or down and hear it straight away. init turns the stored
 * effects volume into a whole step, setVolume applies a step to the label and to both audio
 * channels, and the back button writes it to the saved settings as a fraction; until then nothing
 * is stored. The layer lives for a single opening: the title creates it, slides it in and has it
 * removed after the slide out, so the step is read from the settings afresh each time.
 */
#include "scene/Title/Layer/SoundLayer.h"

#include <algorithm>
#include <string>

#include "common/ApplicationConfig.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Focus.h"
#include "save/DataSystemManager.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Title/TitleScene.h"

using namespace engine;
using PlayNodes::addSprite;

SoundLayer* SoundLayer::create() {
    return createRef<SoundLayer>();
}

SoundLayer::~SoundLayer() {
    removeAllChildrenWithCleanup(true);
}

bool SoundLayer::init() {
    if (!Layer::init()) {
        return false;
    }
    const DataSystem* system = DataSystemManager::getInstance()->getData();
    // Rounded, not truncated: 0.7 and 0.9 are stored a little below the step (0.69999999f) and would
    // come back one step lower at every opening. A damaged value stays within the steps.
    const double stored =
        system->m_effectVolume >= 0.0f ? std::min(system->m_effectVolume, 1.0f) : 0.0; // NaN too
    // 0.69999999 becomes 7.4999999 and is cut to 7. The music volume is not consulted, since the
    // back button stores the same value in both.
    m_volume = static_cast<int>(stored * 10.0 + 0.5);
    ApplicationConfig* config = ApplicationConfig::getInstance();
    m_dpiScale = config->GetDpiScale();
    m_dpiScaleX = config->GetDpiScaleX();
    m_dpiScaleY = config->GetDpiScaleY();
    schedule(&SoundLayer::updateGame, 0.016f);
    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    m_touchWait = 0;

    // The title's destructor unloads this sheet, not the layer, so it stays loaded between
    // openings.
    SpriteFrameCache::instance().addSpriteFramesWithFile("Image/sound/sound1@2x.plist",
                                                         "Image/sound/sound1@2x.png");
    const float s = m_dpiScale;
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_BG_GRAY)) {
        gray->setScale(7 * s, 10 * s);
    }
    addSprite(this, "bg_sound.png", 160, 283, s, TAG_BG_SOUND);
    addSprite(this, "btn_sounddown.png", 60, 264, s, TAG_BTN_DOWN);
    addSprite(this, "btn_soundup.png", 260, 264, s, TAG_BTN_UP);
    addSprite(this, "btn_back.png", 160, 185, s, TAG_BTN_BACK);
    PlayNodes::addNumber(this, PlayNodes::kScoreFont, m_volume, 160, 264, 1.25f * s, {0, 0, 0},
                         TAG_VOLUME_LABEL);
    AudioEngine::instance().preloadEffect("Sound/27.wav");
    // The group goes inactive as soon as the back button makes m_touchWait negative, while the
    // panel is still sliding away.
    Focus::instance().addGroup(this, {.buttons = {TAG_BTN_DOWN, TAG_BTN_UP, TAG_BTN_BACK},
                                      .backButton = TAG_BTN_BACK,
                                      .active = [this] { return m_touchWait >= 0; }});
    return true;
}

void SoundLayer::updateGame(float dt) {
    if (isVisible()) {
        m_touchWait += dt;
    }
}

bool SoundLayer::hits(int tag, Vec2 location) const {
    Node* node = getChildByTag(tag);
    return node && node->getBoundingBox().containsPoint(convertToNodeSpace(location));
}

// Expects a step from 0 to 10: the callers clamp it, this method does not.
void SoundLayer::setVolume(int volume) {
    m_volume = volume;
    // Without a label the sound still changes; just the number is not shown.
    if (auto* label = dynamic_cast<Label*>(getChildByTag(TAG_VOLUME_LABEL))) {
        label->setString(std::to_string(m_volume));
    }
    AudioEngine& audio = AudioEngine::instance();
    // The same formula is used on closing, so the level heard is the level stored: step 7 gives
    // 0.7.
    const float v = static_cast<float>(m_volume / 10.0);
    audio.setEffectsVolume(v);
    audio.setBackgroundMusicVolume(v);
    // A sample at the new volume, also when the step did not change.
    audio.playEffect("Sound/27.wav");
}

void SoundLayer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // The wait is longer than the 0.3 s slide-in, so the buttons have come to rest before they
    // take a touch.
    if (m_touchWait < 0.5f || !isVisible()) {
        return;
    }
    for (Touch* touch : touches) {
        const Vec2 location = touch->getLocation();
        if (hits(TAG_BTN_BACK, location)) {
            DataSystemManager* systems = DataSystemManager::getInstance();
            const float v = static_cast<float>(m_volume / 10.0);
            systems->getData()->m_effectVolume = v;
            systems->getData()->m_bgmVolume = v;
            systems->Save();
            // The title's call starts the slide-out and the removal comes at its end, so this
            // object still exists for the lines below.
            if (auto* title = dynamic_cast<TitleScene*>(getParent())) {
                title->endSoundSelect();
            }
            AudioEngine::instance().playEffect("Sound/hit.wav");
            // The slide-out lasts 0.3 s and -0.5 + 0.3 is still below 0, so neither touches nor
            // the focus group come back before the layer is removed.
            m_touchWait = -0.5f;
            return;
        }
        if (hits(TAG_BTN_DOWN, location)) {
            setVolume(std::max(0, m_volume - 1));
            return;
        }
        if (hits(TAG_BTN_UP, location)) {
            setVolume(std::min(10, m_volume + 1));
            return;
        }
    }
}
