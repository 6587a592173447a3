// The play's clock: one call per fixed step dispatches on the current phase. The level start
// with its signal, the hand-over to the next level and the all clear live here too.
#include <algorithm>

#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

// The OPEN phases set something up once and mostly fall through, so the phase they lead to gets
// its first step in the same call. Several phases do nothing here and are ended by a call-back of
// a running action or by a touch, so an action cut short can leave the play standing.
void PlayLayer::updateGame(float dt) {
    switch (m_state) {
    case PLAY_INIT:
        initLocal();
        break;
    case PLAY_RETRY:
        // Restart at the last multiple of 5 reached, never below the start, never above 95; the
        // rebuilt play goes on into its ready phase in the same frame.
        m_startLevel = std::min(95, std::max(m_startLevel, (m_level / 5) * 5));
        // The old nodes must go before initLocal builds the new ones, or both sets would sit under
        // the same tags.
        removeAllChildrenWithCleanup(true);
        initLocal();
        [[fallthrough]];
    case PLAY_READY:
        m_time = 0;
        m_state = PLAY_READY_WAIT;
        [[fallthrough]];
    case PLAY_READY_WAIT:
        m_time += dt;
        m_state = PLAY_START_WAIT_OPEN;
        break;
    case PLAY_START_WAIT_OPEN:
        // The timer stands still until the transition into the play has finished.
        m_time = m_isWaitTransition ? 0.4f : 0.8f;
        m_state = PLAY_START_WAIT;
        [[fallthrough]];
    case PLAY_START_WAIT:
        if (!m_isWaitTransition) {
            m_time += dt;
        }
        if (m_time > 1.7f) {
            m_state = PLAY_SIGNAL_OPEN;
        }
        break;
    case PLAY_SIGNAL_OPEN:
        // openSignal may already have moved on to PLAY_RUN_IN_OPEN; the step below only adds time
        // and leaves that change alone.
        openSignal();
        [[fallthrough]];
    case PLAY_SIGNAL:
        m_time += dt;
        break;
    case PLAY_RUN_IN_OPEN:
        m_state = PLAY_RUN_IN;
        [[fallthrough]];
    case PLAY_RUN_IN:
        phaseRunIn();
        break;
    case PLAY_RUN_OPEN:
        m_state = PLAY_RUN;
        m_scrollStep = 0;
        [[fallthrough]];
    case PLAY_RUN:
        phaseRun();
        break;
    case PLAY_CRASH_OPEN:
        openCrash();
        break;
    case PLAY_CRASH:
        break;
    case PLAY_APPROACH_OPEN:
        openApproach();
        [[fallthrough]];
    case PLAY_APPROACH:
        phaseApproach();
        break;
    case PLAY_BOARD_OPEN:
        openBoard();
        [[fallthrough]];
    case PLAY_BOARD:
        phaseBoard();
        break;
    case PLAY_NO_JUMP:
        // Repeated on each step until the fall sequence started in phaseBoard sets the game over.
        showFrame(course() ? course()->getChildByTag(TAG_BOARD) : nullptr, "board_0_0.png");
        break;
    case PLAY_JUMP_OPEN:
        openJump();
        [[fallthrough]];
    case PLAY_JUMP:
        cameraUp();
        break;
    case PLAY_LANDING_OPEN:
        openLanding();
        [[fallthrough]];
    case PLAY_LANDING:
        cameraDown();
        break;
    case PLAY_CLEAR_OPEN:
        openClear();
        [[fallthrough]];
    case PLAY_CLEAR:
        // The time decides nothing here; the sequence started in openClear leads on.
        m_time += dt;
        break;
    case PLAY_EXP_OPEN:
        openExp();
        [[fallthrough]];
    case PLAY_EXP:
        phaseExp(dt);
        break;
    case PLAY_CLEAR_CLOSE_OPEN:
        openClearClose();
        [[fallthrough]];
    case PLAY_CLEAR_CLOSE:
        m_time += dt;
        break;
    case PLAY_NEXT_OPEN:
        openNext();
        [[fallthrough]];
    case PLAY_RUN_BACK:
        // One scroll step per call until scroll_clear reports that it is done; only then is the
        // next stage set up.
        if (scroll_clear(-18)) {
            m_state = PLAY_NEXT_READY_OPEN;
        }
        break;
    case PLAY_NEXT_READY_OPEN:
        openNextReady();
        [[fallthrough]];
    case PLAY_NEXT_READY:
        m_time += dt;
        if (m_time > 0.5f) {
            m_state = PLAY_RUN_IN_OPEN;
        }
        break;
    case PLAY_GAME_OVER_OPEN:
        openGameOver();
        break;
    case PLAY_GAME_OVER:
        break; // the game-over picture's sequence decides
    case PLAY_RESULT_OPEN:
        openResult();
        break;
    case PLAY_CONTINUE_OPEN:
        openContinue();
        break;
    case PLAY_CONTINUE:
        break; // the dialog's touches decide
    case PLAY_CONTINUE_CLOSE_OPEN:
        openContinueClose();
        [[fallthrough]];
    case PLAY_CONTINUE_CLOSE:
        m_time += dt;
        // The limit lies just above the 0.1 s fade of the dialog, so the result does not come up
        // over a dialog still fading.
        if (m_time > 0.15f) {
            m_state = PLAY_RESULT_OPEN;
        }
        break;
    case PLAY_MOVIE_OPEN:
        openMovie();
        // openMovie goes to the close of the dialog when no video could be started. Falling
        // through then would ask a flow that is not running for its result.
        if (m_state != PLAY_MOVIE) {
            break;
        }
        [[fallthrough]];
    case PLAY_MOVIE:
        phaseMovie(dt);
        break;
    case PLAY_REVIVE_OPEN:
        // Without a runner openRevive sets m_time to 200 at once, and the revive ends in this same
        // call.
        openRevive();
        [[fallthrough]];
    case PLAY_REVIVE:
        // m_time is not counted up in this phase. It serves as a flag: 0 while the runner returns,
        // and 200 from the end of its sequence, which passes the limit of 100 in phaseRevive.
        phaseRevive();
        break;
    case PLAY_RESULT:
        break; // the result layer's buttons decide
    case PLAY_PAUSE:
        break;
    case PLAY_ALL_CLEAR_OPEN:
        openAllClear();
        break;
    case PLAY_ALL_CLEAR:
    case PLAY_ALL_CLEAR_WAIT:
        break;
    case PLAY_LEAVE:
        m_state = PLAY_FINISH;
        break;
    case PLAY_FINISH:
        break;
    default:
        break;
    }
}

// The index can really lie outside the table: onClearClose leaves m_level equal to NR_LEVEL after
// the last level.
const StageData::_lvInfo& PlayLayer::stageInfo(int level) {
    // Same rule as StageData::GetInfo: an index outside the table reads level 0.
    return StageData::m_info[level >= 0 && level < StageData::NR_LEVEL ? level : 0];
}

// --- level start ---------------------------------------------------------------------------

void PlayLayer::addRedFlash() {
    removeIfPresent(TAG_FLASH);
    const Size win = Director::instance().getWinSize();
    LayerColor* flash = LayerColor::create({255, 0, 0, 255}, win.width, win.height);
    if (!flash) {
        return;
    }
    // The layer is made with full alpha, so it has to be cleared before it is added, or the screen
    // would start solid red.
    flash->setOpacity(0);
    flash->setAnchorPoint({0, 0});
    addChild(flash, TAG_FLASH, TAG_FLASH);
    // The flash rises to 200 of 255, stays partly see-through at its peak, and is gone after 0.4 +
    // 0.2 + 0.3 = 0.9 s.
    flash->runAction(Sequence::create(FadeTo::create(0.4f, 200), DelayTime::create(0.2f),
                                      FadeTo::create(0.3f, 0), RemoveSelf::create()));
}

// Opens the start of a play and of a revived level. Cleared levels do not come through here; they
// pass from openNextReady straight to the run-in.
void PlayLayer::openSignal() {
    m_state = PLAY_SIGNAL;
    m_time = 0;
    if (Node* n = getChildByTag(TAG_START_LV)) {
        n->setVisible(true);
    }
    if (Node* n = getChildByTag(TAG_LEVEL_LABEL)) {
        n->setVisible(true);
    }
    // Read anew for the level about to start, because openClear is the other writer and runs only
    // after a cleared level.
    m_isDanger = stageInfo(m_level).isDanger;
    if (m_isDanger) {
        AudioEngine::instance().playEffect("Sound/b20.wav");
    }
    // A revive brings the play through here again, so a leftover banner or sign must not stay
    // beside the new one.
    removeIfPresent(TAG_START_BANNER);
    removeIfPresent(TAG_DANGER);

    Sprite* banner = Sprite::createWithSpriteFrameName("game_start.png");
    if (banner) {
        banner->setPosition(-300, 307);
        banner->setScale(m_dpiScale);
        addChild(banner, TAG_START_BANNER, TAG_START_BANNER);
    }
    if (m_isDanger) {
        if (Sprite* danger = Sprite::createWithSpriteFrameName("danger.png")) {
            danger->setPosition(-300, 394);
            danger->setScale(m_dpiScale);
            addChild(danger, TAG_DANGER, TAG_DANGER);
            danger->runAction(MoveTo::create(0.2f, {160, 394}));
        }
        addRedFlash();
    }
    // The danger sign and the flash are already under way at this point, so this exit skips only
    // the signal.
    if (!banner) {
        // Without the banner nothing would ever give the start: start at once.
        m_state = PLAY_RUN_IN_OPEN;
        return;
    }
    // The banner is the clock of the start: the signal changes at 0.4 s, 1.4 s and 2.4 s, and the
    // run-in opens at 2.6 s, once the banner has left on the right.
    banner->runAction(Sequence::create(
        DelayTime::create(0.2f), MoveTo::create(0.2f, {160, 307}), CallFunc::create([this] { onSignal(1); }),
        DelayTime::create(1.0f), CallFunc::create([this] { onSignal(2); }), DelayTime::create(1.0f),
        CallFunc::create([this] { onSignal(3); }), MoveTo::create(0.2f, {520, 307}),
        CallFunc::create([this] { m_state = PLAY_RUN_IN_OPEN; }), RemoveSelf::create()));
}

// Steps 1 and 2 are the count and only change the signal's picture. Step 3 gives the start and
// clears away what openSignal has shown.
void PlayLayer::onSignal(int n) {
    Node* signal = getChildByTag(TAG_SIGNAL);
    if (n < 3) {
        AudioEngine::instance().playEffect("Sound/pi.mp3");
        showFrame(signal, n == 1 ? "signal_1.png" : "signal_2.png");
        return;
    }
    AudioEngine::instance().playEffect("Sound/jihou.mp3");
    if (signal) {
        showFrame(signal, "signal_3.png");
        signal->runAction(Sequence::create(DelayTime::create(0.8f), MoveTo::create(0.5f, {-81, 219}),
                                           RemoveSelf::create()));
    }
    if (m_isDanger) {
        if (Node* danger = getChildByTag(TAG_DANGER)) {
            danger->runAction(Sequence::create(MoveTo::create(0.2f, {520, 394}), RemoveSelf::create()));
        }
    }
    // Hidden and not removed, since openSignal makes the same two nodes visible again and
    // openClear reuses the level label.
    if (Node* lv = getChildByTag(TAG_START_LV)) {
        lv->setVisible(false);
    }
    if (Node* label = getChildByTag(TAG_LEVEL_LABEL)) {
        label->setVisible(false);
    }
}

// --- next level ----------------------------------------------------------------------------

void PlayLayer::openNext() {
    m_state = PLAY_RUN_BACK;
    // m_level has already been raised, and the flag was set for that level in openClear, so the
    // warning belongs to the level being scrolled to.
    if (!m_isDanger) {
        return;
    }
    AudioEngine::instance().playEffect("Sound/b20.wav");
    removeIfPresent(TAG_DANGER);
    if (Sprite* danger = Sprite::createWithSpriteFrameName("danger.png")) {
        danger->setPosition(-300, 299);
        danger->setScale(m_dpiScale);
        addChild(danger, TAG_DANGER, TAG_DANGER);
        // The sign is on its way for 0.2 + 1.0 + 0.2 = 1.4 s and removes itself, independent of
        // how long the scroll takes.
        danger->runAction(Sequence::create(MoveTo::create(0.2f, {160, 299}), DelayTime::create(1.0f),
                                           MoveTo::create(0.2f, {620, 299}), RemoveSelf::create()));
    }
    addRedFlash();
}

void PlayLayer::openNextReady() {
    m_state = PLAY_NEXT_READY;
    m_time = 0;
    readyStage();
    if (Node* player = runner()) {
        // The old actions are stopped before the starting animation begins; afterwards the stop
        // would end the new one too.
        player->stopAllActions();
        startStartingAnimation();
        player->setPosition(RUNNER_START_X, RUNNER_GROUND_Y);
    }
    initSpeed();
}

// --- all clear -----------------------------------------------------------------------------

void PlayLayer::clearGame() {
    AudioEngine::instance().playEffect("Sound/clear.mp3");
    // Only the phase is set: onClearClose still has the panel to close after this call, and
    // openAllClear does the building on the next clock step.
    m_state = PLAY_ALL_CLEAR_OPEN;
}

void PlayLayer::openAllClear() {
    m_state = PLAY_ALL_CLEAR;
    if (Node* player = runner()) {
        player->stopAllActions();
        if (Animation* dance = Animation::createWithPattern("dance_%d.png", 8, 0.2f, true, false)) {
            player->runAction(RepeatForever::create(Animate::create(dance)));
        }
    }
    removeIfPresent(TAG_ALL_CLEAR);
    // Shared by both ways out of this method, so the play reaches PLAY_ALL_CLEAR_WAIT with or
    // without the picture. That is the only phase in which onTouchesBegan takes the finish button.
    auto showFinish = [this] {
        removeIfPresent(TAG_BTN_FIN);
        if (Sprite* fin = Sprite::createWithSpriteFrameName("btn_fin.png")) {
            fin->setPosition(96, 195);
            fin->setScale(m_dpiScale);
            addChild(fin, TAG_BTN_FIN, TAG_BTN_FIN);
        }
        m_state = PLAY_ALL_CLEAR_WAIT;
    };
    Sprite* pic = Sprite::createWithSpriteFrameName("bg_clear_1.png");
    if (!pic) {
        showFinish();
        return;
    }
    pic->setPosition(160, 190);
    pic->setScale(10 * m_dpiScale);
    pic->setOpacity(0);
    addChild(pic, TAG_ALL_CLEAR, TAG_ALL_CLEAR);
    // The picture lands after 0.1 s and shakes the layer; the finish button follows 0.7 s later,
    // so it cannot be pressed while the picture is still coming in.
    pic->runAction(Sequence::create(Spawn::create(FadeIn::create(0.1f), MoveTo::create(0.1f, {98, 318}),
                                                  ScaleTo::create(0.1f, m_dpiScale)),
                                    CallFunc::create([this] { shakeLayer(); }), DelayTime::create(0.7f),
                                    CallFunc::create(showFinish)));
}
