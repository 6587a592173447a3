/*
 * Draws a paged grid of level-group buttons and turns taps into paging, closing or the start of a
 * game. The stored best decides how many pages init sets up and which slots updateBtn fills, so a
 * slot that is not open has no node and cannot be hit. m_page and m_pageTop move together, and
 * updateBtn has to run after they change. m_touchWait gates the input: the title sets it to 0 on
 * opening, visible time raises it, and a large negative value shuts the layer once a choice is
 * made.
 */
#include "scene/Title/Layer/ModeLayer.h"

#include "common/ApplicationConfig.h"
#include "engine/audio/Audio.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Focus.h"
#include "save/DataPlayerManager.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Howto/HowtoScene.h"
#include "scene/Title/TitleScene.h"

using namespace engine;
using PlayNodes::addSprite;

namespace {
// The highest level cleared.
int bestResult() {
    DataPlayer* player = DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
    // A missing or empty record counts as 0, which still leaves the first group open.
    return player && !player->m_scores.empty() ? player->m_scores[0] : 0;
}
} // namespace

ModeLayer* ModeLayer::create() {
    return createRef<ModeLayer>();
}

Vec2 ModeLayer::SlotPosition(int slot) {
    // The quotient is the column and the remainder the row; y is measured down from the top of a
    // 480-unit screen and then turned over. Slot 4 is column 1, row 1: x = 87 + 143 = 230, y = 480
    // - (138 + 62 + 50) = 230.
    return {87.0f + 143.0f * static_cast<float>(slot / 3),
            480.0f - (138.0f + 62.0f * static_cast<float>(slot % 3) + 50.0f)};
}

bool ModeLayer::init() {
    if (!Layer::init()) {
        return false;
    }
    ApplicationConfig* config = ApplicationConfig::getInstance();
    m_dpiScale = config->GetDpiScale();
    m_dpiScaleX = config->GetDpiScaleX();
    m_dpiScaleY = config->GetDpiScaleY();
    schedule(&ModeLayer::updateGame, 0.016f);
    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    m_touchWait = 0;

    const float s = m_dpiScale;
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_BG_GRAY)) {
        gray->setScale(7 * s, 10 * s);
    }
    addSprite(this, "bg_level.png", 160, 228, s, TAG_BG_LEVEL);
    addSprite(this, "btn_back.png", 160, 104, s, TAG_BTN_BACK);
    // Clearing level 30 already opens the group that starts at 31, so the division needs no
    // rounding: a best of 29 gives one page, 30 gives two.
    m_pageNr = bestResult() / 30 + 1;
    // With a single page there are no arrow nodes, so the paging branches of onTouchesBegan cannot
    // be reached.
    if (m_pageNr > 1) {
        addSprite(this, "btn_lv_r.png", 259, 105, s, TAG_BTN_NEXT);
        addSprite(this, "btn_lv_l.png", 61, 105, s, TAG_BTN_PREV);
    }
    // Opens on the page of the highest group offered.
    m_page = m_pageNr - 1;
    // A best of 42 gives two pages: m_page is 1, m_pageTop is 6, and groups 6 to 8 appear with the
    // numbers 31, 36 and 41.
    m_pageTop = kSlots * m_page;
    updateBtn();
    // The keys reach the groups column by column, then the arrows and back; back closes the panel.
    // Closing, the layer takes no touch until it opens again, nor a key.
    Focus::instance().addGroup(
        this, {.buttons = {TAG_BTN_FIRST, TAG_BTN_FIRST + 1, TAG_BTN_FIRST + 2, TAG_BTN_FIRST + 3,
                           TAG_BTN_FIRST + 4, TAG_BTN_FIRST + 5, TAG_BTN_PREV, TAG_BTN_BACK, TAG_BTN_NEXT},
               .backButton = TAG_BTN_BACK,
               .active = [this] { return m_touchWait >= 0; }});
    return true;
}

// Rebuilds the slots from m_pageTop. All six are cleared first, because a slot filled on one page
// may stay empty on the next and a leftover button would still answer its tag.
void ModeLayer::updateBtn() {
    for (int j = 0; j < kSlots; ++j) {
        removeChildByTag(TAG_BTN_FIRST + j);
        removeChildByTag(TAG_LABEL_FIRST + j);
    }
    const int best = bestResult();
    for (int j = 0; j < kSlots; ++j) {
        const int group = m_pageTop + j;
        // The last page is short: page 3 starts at group 18 and fills two slots.
        if (group >= kGroups) {
            break;
        }
        // A group opens once the level just before it has been cleared.
        if (best / 5 < group) {
            continue;
        }
        const Vec2 p = SlotPosition(j);
        addSprite(this, "btn_lv.png", p.x, p.y, m_dpiScale, TAG_BTN_FIRST + j);
        PlayNodes::addNumber(this, PlayNodes::kGameFont, 5 * group + 1, p.x, p.y, m_dpiScale,
                             Color3B::white(), TAG_LABEL_FIRST + j);
    }
}

void ModeLayer::updateGame(float dt) {
    // Hidden time does not count, so a closed panel keeps its negative wait.
    if (isVisible()) {
        m_touchWait += dt;
    }
}

bool ModeLayer::hits(int tag, Vec2 location) const {
    // The children's boxes are in the layer's coordinates, so the screen point is converted first;
    // this also holds while the layer slides.
    Node* node = getChildByTag(tag);
    return node && node->getBoundingBox().containsPoint(convertToNodeSpace(location));
}

void ModeLayer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // Half a second outlasts the title's 0.3 s slide-in, so a tap cannot land on a moving button.
    if (m_touchWait < 0.5f || !isVisible()) {
        return;
    }
    AudioEngine& audio = AudioEngine::instance();
    for (Touch* touch : touches) {
        const Vec2 location = touch->getLocation();
        if (hits(TAG_BTN_BACK, location)) {
            audio.playEffect("Sound/hit.wav");
            // Deaf until the title opens the panel again.
            m_touchWait = -999.9f;
            if (auto* title = dynamic_cast<TitleScene*>(getParent())) {
                title->endModeSelect();
            }
            return;
        }
        if (hits(TAG_BTN_NEXT, location)) {
            m_pageTop += kSlots;
            m_page += 1;
            // Past the last page it wraps to the first, and m_pageTop has to go back with m_page.
            if (m_page >= m_pageNr) {
                m_page = 0;
                m_pageTop = 0;
            }
            audio.playEffect("Sound/hit.wav");
            updateBtn();
            return;
        }
        if (hits(TAG_BTN_PREV, location)) {
            m_page -= 1;
            m_pageTop -= kSlots;
            if (m_page < 0) {
                m_page = m_pageNr - 1;
                m_pageTop = kSlots * m_page;
            }
            audio.playEffect("Sound/hit.wav");
            updateBtn();
            return;
        }
        for (int j = 0; j < kSlots; ++j) {
            if (!hits(TAG_BTN_FIRST + j, location)) {
                continue;
            }
            audio.playEffect("Sound/hit.wav");
            // Shuts the layer during the transition, so a later touch event cannot start another
            // one.
            m_touchWait = -999.9f;
            if (DataSystemManager::getInstance()->getData()->m_needTutorial != 0) {
                // The first game starts from the tutorial, which begins at level 1 whatever was picked.
                Director::instance().replaceScene(
                    TransitionFade(0.5f, HowtoScene::scene(HowtoScene::KIND_FIRST_GAME)));
            } else {
                // The index counts levels from 0, one less than the number on the button: slot 2
                // of page 1 is group 8, index 40, shown as 41.
                int index = 5 * (m_pageTop + j);
                Director::instance().replaceScene(
                    TransitionFadeBL(1.0f, GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &index)));
            }
            break;
        }
    }
}
