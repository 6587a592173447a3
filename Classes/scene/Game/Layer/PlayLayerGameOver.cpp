// The end of a run: the game-over picture, the continue offer paid by a rewarded video and the
// revive into the same level's start, and the result (score filed, records saved, result layer).
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "platform/MovieRewardDispatcher.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Game/Layer/ResultLayer.h"

using namespace engine;
using namespace PlayNodes;

namespace {
constexpr int kReviveRunTag = 1; // the run back's speed modifier, stopped when the runner arrives

constexpr int kDialogTags[] = {PlayLayer::TAG_CONTINUE_DIALOG, PlayLayer::TAG_CONTINUE_BG,
                               PlayLayer::TAG_CONTINUE_YES, PlayLayer::TAG_CONTINUE_NO};
} // namespace

// --- game over -----------------------------------------------------------------------------

void PlayLayer::openGameOver() {
    m_state = PLAY_GAME_OVER;
    m_time = 0;
    removeIfPresent(TAG_GAME_OVER);
    Node* player = runner();
    Sprite* pic = Sprite::createWithSpriteFrameName("game_over.png");
    if (!pic) {
        decideContinue();
        return;
    }
    pic->setPosition(player ? player->getPosition() : Vec2(110, 185));
    pic->setScale(0);
    pic->setOpacity(0);
    addChild(pic, TAG_GAME_OVER, TAG_GAME_OVER);
    pic->runAction(RepeatForever::create(
        Sequence::create(RotateTo::create(0.12f, 15), RotateTo::create(0.1f, -13), DelayTime::create(0.1f),
                         RotateTo::create(0.16f, 10), RotateTo::create(0.12f, -8), DelayTime::create(0.8f),
                         RotateTo::create(1.0f, 13), DelayTime::create(0.5f))));
    AudioEngine::instance().playEffect("Sound/miss.mp3");
    pic->runAction(Sequence::create(Spawn::create(FadeIn::create(0.2f), ScaleTo::create(0.2f, m_dpiScale),
                                                  MoveTo::create(0.2f, {110, 185})),
                                    DelayTime::create(0.4f), DelayTime::create(1.0f),
                                    CallFunc::create([this] { decideContinue(); })));
}

// An offer needs a ready video and a level cleared since the last offer (taken or not).
void PlayLayer::decideContinue() {
    if (MovieRewardDispatcher::getInstance()->IsLoaded() && m_continueCredit <= 0) {
        m_continueCredit = 1;
        m_state = PLAY_CONTINUE_OPEN;
    } else {
        m_state = PLAY_RESULT_OPEN;
    }
}

// --- continue dialog -----------------------------------------------------------------------

void PlayLayer::openContinue() {
    AudioEngine::instance().playEffect("Sound/continue.mp3");
    m_state = PLAY_CONTINUE;
    const float s = m_dpiScale;
    removeIfPresent(TAG_CONTINUE_BG);
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_CONTINUE_BG)) {
        gray->setScale(7 * s, 10 * s);
        gray->setOpacity(0);
        gray->runAction(FadeIn::create(0.1f));
    }
    removeIfPresent(TAG_CONTINUE_DIALOG);
    if (Sprite* dialog = addSprite(this, "bg_reward_ad_1.png", 160, 225, 0, TAG_CONTINUE_DIALOG)) {
        dialog->runAction(ScaleTo::create(0.1f, s));
    }
    const struct {
        const char* frame;
        int tag;
        float x;
    } buttons[] = {{"btn_reward_ad_yes.png", TAG_CONTINUE_YES, 112},
                   {"btn_reward_ad_no.png", TAG_CONTINUE_NO, 230}};
    for (const auto& b : buttons) {
        removeIfPresent(b.tag);
        if (Sprite* button = addSprite(this, b.frame, 160, 225, 0, b.tag)) {
            button->runAction(Spawn::create(ScaleTo::create(0.1f, s), MoveTo::create(0.1f, {b.x, 193})));
        }
    }
}

void PlayLayer::openContinueClose() {
    m_state = PLAY_CONTINUE_CLOSE;
    m_time = 0;
    for (int tag : kDialogTags) {
        if (Node* n = getChildByTag(tag)) {
            n->runAction(FadeOut::create(0.1f));
        }
    }
}

// --- rewarded video ------------------------------------------------------------------------

void PlayLayer::openMovie() {
    m_time = 0;
    if (Node* yes = getChildByTag(TAG_CONTINUE_YES)) {
        yes->setColor({200, 50, 50});
    }
    // No video any more: its message box is shown and the dialog closes; the credit stays spent.
    if (m_movieFlow.Start() == MovieRewardFlow::RESULT_NOT_LOADED) {
        m_state = PLAY_CONTINUE_CLOSE_OPEN;
        return;
    }
    m_state = PLAY_MOVIE;
}

void PlayLayer::phaseMovie(float dt) {
    m_time += dt;
    switch (m_movieFlow.Update()) {
    case MovieRewardFlow::RESULT_REWARDED:
        AudioEngine::instance().playEffect("Sound/hit.wav");
        m_state = PLAY_REVIVE_OPEN;
        break;
    case MovieRewardFlow::RESULT_NOT_REWARDED:
    case MovieRewardFlow::RESULT_IDLE: // nothing on screen to wait for
        m_state = PLAY_CONTINUE_CLOSE_OPEN;
        break;
    default:
        break;
    }
}

// --- revive --------------------------------------------------------------------------------

void PlayLayer::openRevive() {
    m_state = PLAY_REVIVE;
    m_time = 0;
    m_isHopping = false;
    MovieRewardDispatcher::getInstance()->Load();

    if (Node* run = getChildByTag(TAG_BTN_RUN)) {
        run->setColor(Color3B::white());
    }
    for (int tag : kDialogTags) {
        if (Node* n = getChildByTag(tag)) {
            n->setVisible(false);
        }
    }
    removeIfPresent(TAG_GAME_OVER);
    readyStage();

    if (Node* player = runner()) {
        player->stopAllActions();
        auto turnAndRun = [this] {
            Node* p = runner();
            p->setScaleX(-m_dpiScale);
            // The run cycle at 1.4 times its frame rate, without the running sound.
            if (Animation* frames = Animation::createWithPattern("run_%d.png", 3, 0.2f, true, false)) {
                if (Speed* speed = Speed::create(RepeatForever::create(Animate::create(frames)), 1.4f)) {
                    speed->setTag(kReviveRunTag);
                    p->runAction(speed);
                }
            }
        };
        auto arrive = [this] {
            Node* p = runner();
            p->stopActionByTag(kReviveRunTag);
            showFrame(p, "jump_6.png");
            AudioEngine::instance().playEffect("Sound/lv_clear.mp3");
            p->setScale(m_dpiScale);
        };
        player->runAction(Sequence::create(
            DelayTime::create(0.4f), Animate::createWithPattern("miss_%d.png", 6, 0.07f, false, true),
            DelayTime::create(0.4f), CallFunc::create(turnAndRun),
            MoveTo::create(0.6f, {RUNNER_START_X, RUNNER_GROUND_Y}), CallFunc::create(arrive),
            DelayTime::create(1.2f), CallFunc::create([this] { m_time = 200; })));
    } else {
        m_time = 200;
    }
    initSpeed();
}

// The continued level starts again from its start signal, as at the start of a play.
void PlayLayer::phaseRevive() {
    if (m_time <= 100) {
        return;
    }
    m_state = PLAY_START_WAIT_OPEN;
    removeIfPresent(TAG_SIGNAL);
    addSprite(this, "signal_0.png", 19, 219, m_dpiScale, TAG_SIGNAL);
    if (Node* player = runner()) {
        player->stopAllActions();
        startStartingAnimation();
    }
    if (auto* label = dynamic_cast<Label*>(getChildByTag(TAG_LEVEL_LABEL))) {
        char text[16];
        snprintf(text, sizeof text, "%d", m_level + 1);
        label->setString(text);
        label->setVisible(false);
        label->setOpacity(255);
        label->setPosition(182, 347);
    }
}

// --- result --------------------------------------------------------------------------------

// The result is filed and saved before the result layer shows, so leaving or a crash after it
// appeared never loses it.
void PlayLayer::openResult() {
    m_resultPlace = setScore();
    saveData();
    m_time = 0;
    resultGame();
}

void PlayLayer::resultGame() {
    m_state = PLAY_RESULT;
    auto* result = dynamic_cast<ResultLayer*>(getChildByTag(TAG_RESULT));
    if (!result) {
        // initLocal always makes it; without it there would be no way on but the title.
        BV_LOG_ERROR("play", "node is NULL");
        m_state = PLAY_LEAVE;
        return;
    }
    result->setVisible(true);
    result->UpdateResult(m_level, m_scoreTable.entry[0].score, m_isNewRecord, GetDataKind());
    result->runAction(MoveTo::create(0.3f, {0, 0}));
    for (int tag : {TAG_BTN_RUN, TAG_BTN_JUMP}) {
        if (Node* button = getChildByTag(tag)) {
            button->runAction(FadeOut::create(0.3f));
        }
    }
}
