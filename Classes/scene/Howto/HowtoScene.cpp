/*
 * Plays a demonstration of the game without the player: a timer calls updateGame, whose state
 * machine presses RUN and JUMP at set points while PlayField moves the runner and course. A step
 * named START does its setup once and falls through to the step that repeats each frame; timed
 * steps end in action callbacks that write m_state. The approach, board, jump and landing steps
 * loop through a retry until the box is cleared. Clearing stage 0 leads to the bonus stage, and
 * clearing that one ends the scene. The two replace methods share m_isReplace, so the scene is
 * left just once.
 */
#include "scene/Howto/HowtoScene.h"

#include <algorithm>

#include "common/ApplicationConfig.h"
#include "data/DataAnimation.h"
#include "data/StageDataHowto.h"
#include "engine/action/Actions.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Focus.h"
#include "platform/ExitAdDispatcher.h"
#include "save/DataSystemManager.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/SpritePole.h"
#include "scene/Title/TitleScene.h"

using namespace engine;

namespace {
const char* const kSheets[][2] = {
    {"Image/common/common1@2x.plist", "Image/common/common1@2x.png"},
    {"Image/game/game1@2x.plist", "Image/game/game1@2x.png"},
    {"Image/game/game2@2x.plist", "Image/game/game2@2x.png"},
    {"Image/game/game3@2x.plist", "Image/game/game3@2x.png"},
};
const char* const kEffects[] = {
    "Sound/step.wav",     "Sound/run.mp3",        "Sound/no_jump.wav",     "Sound/jump.mp3",
    "Sound/run_jump.mp3", "Sound/jump2.wav",      "Sound/jump2_super.wav", "Sound/landing.wav",
    "Sound/daruma.wav",   "Sound/daruma_big.wav", "Sound/lv_clear.mp3",
};

// Hopping starts 15 points after the guide line (55 against 70), so the first obstacle opens its
// guide before it is due to be hopped.
constexpr float kHopLine = PlayField::BEGIN_SCROLL_X + 55;   // the scene hops obstacles nearer than this
constexpr float kGuideLine = PlayField::BEGIN_SCROLL_X + 70; // the hop guide opens when the first is here
constexpr float kBonusSpeed = 80;                            // the bonus run-up ends above this speed

// Three blinks of 1.2 s from transparent, then onDone (when given), then the arrow goes.
Sequence* blinkSequence(std::function<void()> onDone) {
    // One blink takes 0.05 + 0.8 + 0.05 + 0.3 = 1.2 s, so onDone comes after 3.6 s. The fallback
    // delay in blinkJumpArrow repeats that total and must change with it.
    auto* once = Sequence::create(FadeTo::create(0.05f, 255), DelayTime::create(0.8f),
                                  FadeTo::create(0.05f, 0), DelayTime::create(0.3f));
    return Sequence::create(Repeat::create(once, 3), onDone ? CallFunc::create(std::move(onDone)) : nullptr,
                            RemoveSelf::create());
}
} // namespace

// The kind is set after create() has run init(), so init must not depend on it. The script waits
// in HOWTO_INIT until it sees one of the two valid kinds.
Scene* HowtoScene::scene(Kind kind) {
    Scene* scene = Scene::create();
    if (HowtoScene* layer = HowtoScene::create()) {
        layer->m_kind = kind;
        scene->addChild(layer, 0);
    }
    return scene;
}

HowtoScene* HowtoScene::create() {
    return createRef<HowtoScene>();
}

HowtoScene::HowtoScene()
    : PlayField(this, {TAG_BG_SPEED, TAG_BG_GAUGE, TAG_GAUGE, TAG_SPEED_LABEL, TAG_BTN_RUN, TAG_BTN_JUMP},
                data_animation_howto) {}

// The sheets and sounds stay loaded: the first game that follows a kind 2 tutorial builds its
// play from them while this scene is still fading out.
HowtoScene::~HowtoScene() {
    // The children go first, while the PlayField part and the members that their action callbacks
    // reach through this still exist.
    removeAllChildrenWithCleanup(true);
}

bool HowtoScene::init() {
    if (!initWithColor({0, 0, 0, 255})) {
        return false;
    }
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    m_dpiScaleX = ApplicationConfig::getInstance()->GetDpiScaleX();
    m_dpiScaleY = ApplicationConfig::getInstance()->GetDpiScaleY();
    schedule(&HowtoScene::updateGame, 0.016f);

    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));

    for (const char* fx : kEffects) {
        AudioEngine::instance().preloadEffect(fx);
    }
    // The player's one button (there only when the title opened the tutorial).
    Focus::instance().addGroup(this, {.buttons = {TAG_SKIP}, .active = [this] { return !m_isReplace; }});
    return true;
}

// --- input ---------------------------------------------------------------------------------

void HowtoScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // Taps during the 0.5 s fade are dropped, since the next scene has already been chosen.
    if (m_isReplace) {
        return;
    }
    Node* skip = getChildByTag(TAG_SKIP);
    // The button is missing until setup has run and stays hidden for KIND_FIRST_GAME. This test is
    // what keeps that kind from being skipped by touch.
    if (!skip || !skip->isVisible()) {
        return;
    }
    for (Touch* t : touches) {
        // The bounding box is in the layer's coordinates, so the touch has to be converted to them
        // before the test.
        if (skip->getBoundingBox().containsPoint(convertToNodeSpace(t->getLocation()))) {
            replaceTitleScene();
            return;
        }
    }
}

void HowtoScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}

// --- mechanics -----------------------------------------------------------------------------

void HowtoScene::readyStage() {
    // Depends on m_stage, which must be set first: setup sets it to 0, and phaseClear raises it to
    // 1 before openBonus calls this.
    buildCourse(StageDataHowto::getInstance()->GetInfo(m_stage));
}

void HowtoScene::pushRun() {
    addRunTap(0);
}

// Takes a share p off overBox, cut towards zero before the subtraction. With overBox 10, judge 0
// gives 10 - 7 = 3, judge 1 gives 10 - 5 = 5 and any other judge 10 - 8 = 2. Judge 2 has a
// negative share, so it gains half: 10 + 5 = 15.
int HowtoScene::reachedTiers(int judge, int overBox) {
    const int b = overBox;
    int p = 0;
    switch (judge) {
    case 0:
        p = static_cast<int>(b * 0.75);
        break;
    case 1:
        p = static_cast<int>(b * 0.5);
        break;
    case 2:
        p = static_cast<int>(-(b * 0.5));
        break;
    default:
        p = static_cast<int>(b * 0.8);
        break;
    }
    return b - p;
}

// phaseBoard presses JUMP once x + offset passes the board's right end. With the last return value
// that test becomes x > PERFECT_FROM, wherever the board ends.
float HowtoScene::jumpOffsetFor(int tryCount, float boardRight) {
    static const float kOffsets[] = {30, 4, 20, 10};
    if (tryCount < 4) {
        // A negative count is treated as the first try, which keeps the index inside the table.
        return kOffsets[std::max(tryCount, 0)];
    }
    // The four offsets have been tried. Speed and offset no longer change between retries, and at
    // the bonus speed 10 points before the end takes off just past the perfect zone, a good that
    // reaches 26 of the 30 tiers: the approach would repeat for ever (kind 2 has no skip button).
    // From here on JUMP is pressed where the perfect zone starts, which any speed below 100
    // (5 points a frame) hits.
    return boardRight - PERFECT_FROM;
}

// --- script helpers ------------------------------------------------------------------------

Sprite* HowtoScene::addPicture(const char* frame, float x, float y, int tag, bool transparent) {
    // Whatever holds the tag is removed even when the new frame turns out to be missing. Callers
    // therefore have to handle a null result, and the old picture is gone by then.
    removeIfPresent(tag);
    Sprite* s = Sprite::createWithSpriteFrameName(frame);
    if (!s) {
        return nullptr;
    }
    s->setPosition(x, y);
    s->setScale(m_dpiScale);
    if (transparent) {
        s->setOpacity(0);
    }
    addChild(s, tag, tag);
    return s;
}

void HowtoScene::blinkJumpArrow(std::function<void()> onDone) {
    // onDone is moved in one branch only, so it is still whole for the fallback when the arrow
    // can't be made.
    if (Sprite* arrow = addPicture("how_arrow0.png", 284, 105, TAG_ARROW, true)) {
        arrow->runAction(blinkSequence(std::move(onDone)));
    } else if (onDone) {
        // Without the arrow the script still goes on after the same pause.
        runAction(Sequence::create(DelayTime::create(3.6f), CallFunc::create(std::move(onDone))));
    }
}

void HowtoScene::autoPressRun(float pressed, float released) {
    Node* run = getChildByTag(TAG_BTN_RUN);
    if (!run) {
        return;
    }
    // Ends an earlier press loop, so that changing the rhythm doesn't leave two loops adding speed
    // together. The rate is one press per pressed + released: 0.1 and 0.2 give one every 0.3 s,
    // 0.05 and 0.05 one every 0.1 s.
    run->stopAllActions();
    auto press = CallFunc::create([this, run] {
        AudioEngine::instance().playEffect("Sound/step.wav");
        showFrame(run, "btn_run_1.png");
        pushRun();
    });
    auto release = CallFunc::create([run] { showFrame(run, "btn_run_0.png"); });
    run->runAction(RepeatForever::create(
        Sequence::create(press, DelayTime::create(pressed), release, DelayTime::create(released))));
}

void HowtoScene::stopRunPresses() {
    if (Node* run = getChildByTag(TAG_BTN_RUN)) {
        // The loop may be cut between press and release, so the released picture is put back by
        // hand.
        run->stopAllActions();
        showFrame(run, "btn_run_0.png");
    }
}

// Only shows the button going down for 0.6 s. The caller starts the hop or the jump itself.
void HowtoScene::pressJump() {
    Node* jump = getChildByTag(TAG_BTN_JUMP);
    if (!jump) {
        return;
    }
    // A second press within 0.6 s would otherwise be released early by the first one's timer.
    jump->stopAllActions();
    showFrame(jump, "btn_jump_1.png");
    jump->runAction(Sequence::create(DelayTime::create(0.6f),
                                     CallFunc::create([jump] { showFrame(jump, "btn_jump_0.png"); })));
}

void HowtoScene::restartRunLoop() {
    if (Node* player = runner()) {
        // Stops the run cycle by its tag alone, so a fade still running on the runner carries on.
        // The new cycle takes its speed from the row of the current m_lv.
        player->stopActionByTag(RUN_CYCLE_TAG);
    }
    startRunCycle(data_animation_howto[m_lv].anim_speed);
}

// Freezes the runner's actions during a guide. The course stands still as well, because the guide
// steps of updateGame do no scrolling.
void HowtoScene::pauseRunner() {
    if (Node* player = runner()) {
        player->pause();
    }
}

void HowtoScene::resumeRunner() {
    if (Node* player = runner()) {
        player->resume();
    }
}

float HowtoScene::obstacleX(int index) const {
    Node* c = course();
    Node* pole = c ? c->getChildByTag(TAG_POLE + index) : nullptr;
    // The obstacle is a child of the course, so the two x values add up to its layer x. A missing
    // one yields 1e9, which never counts as nearer than the guide line or the hop line.
    return pole ? c->getPositionX() + pole->getPositionX() : 1e9f;
}

// --- the script ----------------------------------------------------------------------------

void HowtoScene::setup() {
    for (const auto& sheet : kSheets) {
        SpriteFrameCache::instance().addSpriteFramesWithFile(sheet[0], sheet[1]);
    }
    m_stage = 0;
    m_jumpOffset = 0;
    m_tryCount = 0;

    if (Sprite* skip = addPicture("btn_skip.png", 291, 409, TAG_SKIP, false)) {
        // The button is created for both kinds and only its visibility differs.
        skip->setVisible(m_kind != KIND_FIRST_GAME);
    }
    buildField();
    if (Sprite* arrow = addPicture("how_arrow0.png", 188, 105, TAG_ARROW, true)) {
        // The arrow starts blinking at 2.7 s and ends at 2.7 + 3.6 = 6.3 s, so it is still
        // blinking when the RUN presses begin at 3.6 s.
        arrow->runAction(Sequence::create(DelayTime::create(2.7f), blinkSequence(nullptr)));
    }
    if (Sprite* heading = addPicture("howto_play.png", 160, 270, TAG_HEADING, false)) {
        heading->runAction(Sequence::create(DelayTime::create(1.0f), MoveTo::create(0.6f, {160, 401})));
    }
    // Leaves HOWTO_INTRO, which does nothing by itself. The message takes 1.6 + 0.5 + 1.5 = 3.6 s
    // to get here, and the fallback without a picture waits just as long.
    auto toRun = CallFunc::create([this] { m_state = HOWTO_RUN_START; });
    if (Sprite* message = addPicture("how1_message0.png", 160, 336, TAG_MESSAGE_UPPER, true)) {
        message->runAction(
            Sequence::create(DelayTime::create(1.6f), FadeIn::create(0.5f), DelayTime::create(1.5f), toRun));
    } else {
        runAction(Sequence::create(DelayTime::create(3.6f), toRun));
    }
    initSpeed();
    readyStage();
}

void HowtoScene::phaseRunIn() {
    if (runInStep()) {
        m_state = HOWTO_RUN_FAST_START;
    }
}

void HowtoScene::phaseRunFast() {
    // The result is ignored here: this step ends by the distance of the first obstacle, read after
    // the scroll so that it is this frame's position.
    runScrollStep();
    const float first = obstacleX(0);
    BV_LOG_DEBUG("howto", "x = %f", first);
    const StageData::_lvInfo& info = StageDataHowto::m_info[m_stage];
    riseAndSink(info, BEGIN_SCROLL_X, false);
    if (first < kGuideLine) {
        stopRunPresses();
        m_state = HOWTO_HOP_GUIDE_START;
    }
}

void HowtoScene::phaseHopRun() {
    if (runScrollStep()) {
        stopRunPresses();
        m_state = HOWTO_VAULT_GUIDE_START;
    }
    const StageData::_lvInfo& info = StageDataHowto::m_info[m_stage];
    Node* c = course();
    // The index in info.poles and the child tag TAG_POLE + i name the same obstacle, so the course
    // must keep that numbering.
    for (size_t i = 0; c && i < info.poles.size(); ++i) {
        auto* pole = dynamic_cast<SpritePole*>(c->getChildByTag(TAG_POLE + static_cast<int>(i)));
        // m_isDone lets each obstacle start one hop only, although it stays nearer than the line
        // in the frames that follow.
        if (!pole || pole->m_isDone || !(obstacleX(static_cast<int>(i)) < kHopLine)) {
            continue;
        }
        // Every obstacle is hopped: none ever stops the runner here.
        pole->m_isDone = true;
        pressJump();
        // RUN is let go for the length of the hop. The callback starts the run cycle and the
        // slower 0.3 s rhythm again on landing.
        stopRunPresses();
        hopRunner([this] {
            restartRunLoop();
            autoPressRun(0.1f, 0.2f);
        });
    }
    riseAndSink(info, BEGIN_SCROLL_X, false);
}

void HowtoScene::openVaultGuide() {
    // Undone in the arrow's callback below, which also moves the script on. The two must stay
    // together, or the approach would start with a frozen runner.
    pauseRunner();
    addPicture("how3_message0.png", 160, 336, TAG_MESSAGE_UPPER, true);
    if (Node* message = getChildByTag(TAG_MESSAGE_UPPER)) {
        message->runAction(Sequence::create(FadeIn::create(0.5f), DelayTime::create(1.5f)));
    }
    blinkJumpArrow([this] {
        removeIfPresent(TAG_BOARD_ARROW);
        resumeRunner();
        m_state = HOWTO_APPROACH_START;
    });
    if (Sprite* boardArrow = addPicture("how_arrow1.png", 166, 179, TAG_BOARD_ARROW, true)) {
        boardArrow->runAction(FadeTo::create(0.05f, 255));
    }
}

void HowtoScene::openApproach() {
    PlayField::openApproach();
    // Worked out anew for each approach, because m_tryCount has changed since the last one.
    m_jumpOffset = jumpOffsetFor(m_tryCount, m_boardRect.getMaxX());
}

void HowtoScene::phaseBoard() {
    float x = 0;
    // boardStep fills x, so it has to run before the comparison. With the board ending at 200 and
    // an offset of 30, JUMP is pressed in the first frame where x is above 170.
    if (boardStep(x) && x + m_jumpOffset > m_boardRect.getMaxX()) {
        pressJump();
        m_state = HOWTO_JUMP;
    }
}

void HowtoScene::openJump() {
    // Set before jumpArc, whose callback may run at once and write HOWTO_LAND. Setting it
    // afterwards would overwrite that and the landing would never start.
    m_state = HOWTO_JUMP_UP;
    // The judgement has to be made before m_judge is read for the number of tiers.
    takeOffJudge();
    const int n = reachedTiers(m_judge, data_animation_howto[m_lv].over_box);
    m_jumpTiers = n;
    BV_LOG_DEBUG("howto", "try %d: judge %d, %d tiers over %d", m_tryCount, m_judge, n,
                 StageDataHowto::m_info[m_stage].boxNum);
    jumpArc(n, StageDataHowto::m_info[m_stage].boxNum, [this] { m_state = HOWTO_LAND; });
}

void HowtoScene::openRetry() {
    // The message stays up over repeated retries, so it is created and faded in only the first
    // time. phaseClear takes it away before the bonus.
    if (!getChildByTag(TAG_MESSAGE_LOWER)) {
        if (Sprite* message = addPicture("how3_message1.png", 160, 278, TAG_MESSAGE_LOWER, true)) {
            message->runAction(Sequence::create(FadeIn::create(0.5f), DelayTime::create(1.0f)));
        }
    }
    // Runs once the runner has faded out, after 0.6 + 0.5 + 0.4 = 1.5 s, the same wait as in the
    // branch without a runner.
    auto reset = CallFunc::create([this] {
        Node* c = course();
        if (Node* board = c ? c->getChildByTag(TAG_BOARD) : nullptr) {
            board->runAction(FadeIn::create(0.1f));
        }
        m_state = HOWTO_RETRY_RESET;
    });
    if (Node* player = runner()) {
        player->runAction(
            Sequence::create(DelayTime::create(0.6f), FadeOut::create(0.5f), DelayTime::create(0.4f), reset));
    } else {
        runAction(Sequence::create(DelayTime::create(1.5f), reset));
    }
}

void HowtoScene::resetRetry() {
    if (Node* player = runner()) {
        // Clears leftover jump and fade actions first, so that none of them moves or hides the
        // runner after it is put back at the start of the approach.
        player->stopAllActions();
        player->setPositionX(BEGIN_SCROLL_X);
        showFrame(player, "run_0.png");
        player->runAction(FadeIn::create(0.3f));
    }
}

void HowtoScene::openClear() {
    AudioEngine::instance().playEffect("Sound/lv_clear.mp3");
    shakeLayer();
}

void HowtoScene::phaseClear(float dt) {
    m_time += dt;
    if (!(m_time > 2)) {
        return;
    }
    // The next stage is chosen before openBonus builds its course. From 0 it becomes 1 and the
    // bonus follows; from 1 it becomes 2 and the tutorial ends.
    ++m_stage;
    if (m_stage > 1) {
        m_state = HOWTO_END_START;
        return;
    }
    m_state = HOWTO_BONUS_START;
    removeIfPresent(TAG_MESSAGE_UPPER);
    removeIfPresent(TAG_MESSAGE_LOWER);
    if (Sprite* heading = addPicture("howto_bonus.png", 90, 270, TAG_HEADING, false)) {
        heading->runAction(Sequence::create(DelayTime::create(1.0f), MoveTo::create(0.6f, {90, 401})));
    }
}

void HowtoScene::openBonus() {
    if (Node* player = runner()) {
        // This also stops the run cycle, which is why restartRunLoop follows.
        player->stopAllActions();
        player->setPositionX(BEGIN_SCROLL_X);
        // It stood on the far side of the box: it appears at its new place.
        player->setOpacity(0);
        player->runAction(FadeIn::create(0.3f));
    }
    restartRunLoop();
    readyStage();
}

void HowtoScene::phaseBonusRun() {
    // Tested before this frame's press, so the frame that changes the state still adds one last
    // press to the speed.
    if (m_speed > kBonusSpeed) {
        restartRunLoop();
        // The count goes on from the first stage. If that was cleared with count 1 (offset 4), the
        // bonus begins with count 2 and offset 20.
        ++m_tryCount;
        m_state = HOWTO_APPROACH_START;
    }
    // One press a frame, without sound or button, while the runner stands.
    pushRun();
    speedAdd();
}

// Callbacks may change m_state between two calls or inside a method called here. A step that
// starts an action must therefore set its waiting state first, or check afterwards that the state
// is still its own.
void HowtoScene::updateGame(float dt) {
    switch (m_state) {
    case HOWTO_INIT:
        if (m_kind == KIND_TITLE || m_kind == KIND_FIRST_GAME) {
            m_state = HOWTO_SETUP;
        }
        break;
    case HOWTO_SETUP:
        setup();
        m_time = 0;
        m_state = HOWTO_INTRO;
        [[fallthrough]];
    case HOWTO_INTRO:
        break;
    case HOWTO_RUN_START:
        autoPressRun(0.1f, 0.2f);
        m_time = 0;
        m_state = HOWTO_RUN_IN;
        [[fallthrough]];
    case HOWTO_RUN_IN:
        phaseRunIn();
        break;
    case HOWTO_RUN_FAST_START:
        // Switches from one press every 0.3 s to one every 0.1 s.
        stopRunPresses();
        autoPressRun(0.05f, 0.05f);
        if (Sprite* message = addPicture("how1_message1.png", 160, 278, TAG_MESSAGE_LOWER, true)) {
            message->runAction(FadeIn::create(0.5f));
        }
        m_scrollStep = 0;
        m_time = 0;
        m_state = HOWTO_RUN_FAST;
        [[fallthrough]];
    case HOWTO_RUN_FAST:
        phaseRunFast();
        break;
    case HOWTO_HOP_GUIDE_START:
        pauseRunner();
        removeIfPresent(TAG_MESSAGE_LOWER);
        if (Sprite* message = addPicture("how2_message0.png", 160, 336, TAG_MESSAGE_UPPER, true)) {
            message->runAction(Sequence::create(FadeIn::create(0.5f), DelayTime::create(1.5f)));
        }
        blinkJumpArrow([this] {
            m_state = HOWTO_HOP_RUN_START;
            resumeRunner();
        });
        m_time = 0;
        m_state = HOWTO_HOP_GUIDE;
        [[fallthrough]];
    case HOWTO_HOP_GUIDE:
        break;
    case HOWTO_HOP_RUN_START:
        m_time = 0;
        m_state = HOWTO_HOP_RUN;
        [[fallthrough]];
    case HOWTO_HOP_RUN:
        phaseHopRun();
        break;
    case HOWTO_VAULT_GUIDE_START:
        openVaultGuide();
        m_time = 0;
        m_state = HOWTO_VAULT_GUIDE;
        [[fallthrough]];
    case HOWTO_VAULT_GUIDE:
        break;
    case HOWTO_APPROACH_START:
        openApproach();
        m_time = 0;
        m_state = HOWTO_APPROACH;
        [[fallthrough]];
    case HOWTO_APPROACH:
        if (approachStep()) {
            m_state = HOWTO_BOARD_START;
        }
        break;
    case HOWTO_BOARD_START:
        openBoard();
        m_time = 0;
        m_state = HOWTO_BOARD;
        [[fallthrough]];
    case HOWTO_BOARD:
        phaseBoard();
        break;
    case HOWTO_JUMP:
        m_time = 0;
        openJump();
        // Skips cameraUp when the callback of jumpArc has already moved on to the landing.
        if (m_state != HOWTO_JUMP_UP) {
            break; // the arc ended at once
        }
        [[fallthrough]];
    case HOWTO_JUMP_UP:
        cameraUp();
        break;
    case HOWTO_LAND:
        m_time = 0;
        // Set before landing is called, because either of its callbacks may replace it
        // immediately.
        m_state = HOWTO_LAND_DOWN;
        landing([this] { m_state = HOWTO_RETRY_START; }, [this] { m_state = HOWTO_CLEAR_START; });
        if (m_state != HOWTO_LAND_DOWN) {
            break; // the landing ended at once
        }
        [[fallthrough]];
    case HOWTO_LAND_DOWN:
        cameraDown();
        break;
    case HOWTO_RETRY_START:
        openRetry();
        m_time = 0;
        // Keeps the state written by the reset callback if that has already run; otherwise the
        // script waits for it.
        if (m_state == HOWTO_RETRY_START) {
            m_state = HOWTO_RETRY_WAIT;
        }
        break;
    case HOWTO_RETRY_WAIT:
        break;
    case HOWTO_RETRY_RESET:
        resetRetry();
        m_time = 0;
        m_state = HOWTO_RETRY_RUN;
        [[fallthrough]];
    case HOWTO_RETRY_RUN:
        m_time += dt;
        // The 0.5 s outlasts the 0.3 s fade-in, so the runner is fully visible before it runs
        // again.
        if (m_time > 0.5f) {
            restartRunLoop();
            ++m_tryCount;
            m_state = HOWTO_APPROACH_START;
        }
        break;
    case HOWTO_CLEAR_START:
        openClear();
        m_time = 0;
        m_state = HOWTO_CLEAR;
        [[fallthrough]];
    case HOWTO_CLEAR:
        phaseClear(dt);
        break;
    case HOWTO_BONUS_START:
        openBonus();
        m_time = 0;
        m_state = HOWTO_BONUS_RUN;
        [[fallthrough]];
    case HOWTO_BONUS_RUN:
        phaseBonusRun();
        break;
    case HOWTO_END_START:
        m_time = 0;
        m_state = HOWTO_END;
        [[fallthrough]];
    case HOWTO_END:
        m_time += dt;
        // Holds the cleared field for 1.5 s. Both replace methods set HOWTO_REPLACE, so this step
        // doesn't run again during the fade.
        if (m_time > 1.5f) {
            if (m_kind == KIND_FIRST_GAME) {
                replaceGameScene();
            } else {
                replaceTitleScene();
            }
        }
        break;
    case HOWTO_REPLACE:
    default:
        break;
    }
}

// --- leaving -------------------------------------------------------------------------------

void HowtoScene::replaceGameScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    // Parks the script in a state that does nothing, as updates may still arrive while the scenes
    // cross-fade.
    m_state = HOWTO_REPLACE;
    // Saved before the play starts, so the tutorial is not shown again even if the game is killed now.
    DataSystemManager::getInstance()->getData()->m_needTutorial = 0;
    DataSystemManager::getInstance()->Save();
    int firstLevel = 0;
    Director::instance().replaceScene(
        TransitionFade(0.5f, GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &firstLevel)));
    AudioEngine::instance().stopBackgroundMusic();
    BV_LOG_INFO("howto", "tutorial: first game");
}

// Leaves m_needTutorial as it is. Only replaceGameScene clears and saves it.
void HowtoScene::replaceTitleScene() {
    if (m_isReplace) {
        return;
    }
    m_isReplace = true;
    m_state = HOWTO_REPLACE;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
    BV_LOG_INFO("howto", "tutorial: back to the title");
}
