// The springboard: approach, take-off judgement, the tiers reached, the jump and the landing.
#include <algorithm>
#include <cmath>

#include "data/DataAnimation.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

namespace {
constexpr float BOX_X = StageData::NR_BOX_SCROLL_X; // the course stands here throughout the jump

const char* const kJudgeFrames[] = {"judge_early.png", "judge_good.png", "judge_perfect.png",
                                    "judge_slow.png"};

// Seconds of a climb of d points: slow for short climbs, twice as fast from 170 points on.
float climbTime(float d, float slowRate) {
    return d < 170 ? d * slowRate : d * 0.001f;
}
} // namespace

int PlayLayer::judgeAt(float x) {
    if (x < 182) {
        return 0; // early
    }
    if (x < 193) {
        return 1; // good
    }
    if (x < 198) {
        return 2; // perfect
    }
    if (x < 200) {
        return 1; // good, just past perfect
    }
    return 3; // slow
}

int PlayLayer::reachedTiers(int judge, int overBox, float bodyLevel) {
    const int b = overBox;
    int p = 0;
    switch (judge) {
    case 0:
        p = static_cast<int>(b * 0.75);
        break;
    case 2:
        p = static_cast<int>(-(b * 0.5));
        break;
    case 3:
        p = static_cast<int>(b * 0.8);
        break;
    default:
        break;
    }
    const double bonus = std::min(bodyLevel * 0.001 * b, b * 0.5);
    p = static_cast<int>(p - bonus);
    return b - p;
}

// --- approach and board --------------------------------------------------------------------

void PlayLayer::openApproach() {
    m_state = PLAY_APPROACH;
    Node* c = course();
    Node* board = c ? c->getChildByTag(TAG_BOARD) : nullptr;
    if (board) {
        m_boardRect = board->getBoundingBox();
        m_boardRect.origin.x += c->getPositionX();
    } else {
        m_boardRect = Rect(BOX_X - 41, 0, 0, 0);
    }
}

void PlayLayer::phaseApproach() {
    speedAdd();
    Node* player = runner();
    if (!player) {
        return;
    }
    player->setPositionX(player->getPositionX() + m_speed / 20.0f);
    if (m_boardRect.origin.x + 3 < player->getPositionX()) {
        m_state = PLAY_BOARD_OPEN;
        m_boardRise = 12;
    }
}

void PlayLayer::openBoard() {
    m_state = PLAY_BOARD;
    showFrame(course() ? course()->getChildByTag(TAG_BOARD) : nullptr, "board_0_1.png");
}

void PlayLayer::phaseBoard() {
    speedAdd();
    Node* player = runner();
    if (!player) {
        return;
    }
    player->setPositionX(player->getPositionX() + m_speed / 20.0f);
    // The board lifts the runner 1.1 points a frame, 12.1 points in all.
    if (m_boardRise > 0) {
        player->setPositionY(player->getPositionY() + 1.1f);
        m_boardRise -= 1.1f;
    }
    if (m_boardRect.getMaxX() < player->getPositionX()) {
        // Ran off the board without taking off.
        AudioEngine::instance().playEffect("Sound/no_jump.wav");
        player->stopAllActions();
        showFrame(player, "miss_0.png");
        Node* c = course();
        if (c) {
            c->runAction(Sequence::create(RotateTo::create(0.1f, 3),
                                          CallFunc::create([this] { onFall(-20); }),
                                          RotateTo::create(0.1f, 0), DelayTime::create(0.5f),
                                          CallFunc::create([this] { m_state = PLAY_GAME_OVER_OPEN; })));
            if (Node* board = c->getChildByTag(TAG_BOARD)) {
                board->runAction(FadeOut::create(0.1f));
            }
            m_state = PLAY_NO_JUMP;
        } else {
            m_state = PLAY_GAME_OVER_OPEN;
        }
    }
}

// --- take-off ------------------------------------------------------------------------------

void PlayLayer::openJump() {
    Node* c = course();
    showFrame(c ? c->getChildByTag(TAG_BOARD) : nullptr, "board_0_0.png");
    m_state = PLAY_JUMP;
    AudioEngine::instance().playEffect("Sound/jump.mp3");

    Node* player = runner();
    const float rx = player ? player->getPositionX() : BOX_X;
    const float ry = player ? player->getPositionY() : RUNNER_GROUND_Y;
    m_judge = judgeAt(rx);

    if (c) {
        c->removeChildByTag(TAG_JUDGE);
        if (Sprite* judge = Sprite::createWithSpriteFrameName(kJudgeFrames[m_judge])) {
            judge->setPosition(-68, 21);
            judge->setScale(0);
            c->addChild(judge, TAG_JUDGE, TAG_JUDGE);
            judge->runAction(Sequence::create(
                ScaleTo::create(0.1f, 1.45f * m_dpiScale), ScaleTo::create(0.2f, 1.25f * m_dpiScale),
                DelayTime::create(0.8f), FadeOut::create(0.2f), RemoveSelf::create()));
        }
    }

    const StageData::_lvInfo& info = stageInfo(m_level);
    const int n = reachedTiers(m_judge, data_animation[m_lv].over_box, m_bodyLevel);
    m_jumpTiers = n;
    m_overTiers = 0;
    if (n < info.boxNum) {
        m_jumpResult = 1;
    } else {
        m_jumpResult = 0;
        if (n >= info.boxNum + 2) {
            m_jumpResult = 2;
            m_overTiers = n - info.boxNum;
        }
    }

    if (!player) {
        m_state = PLAY_LANDING_OPEN;
        return;
    }
    player->stopAllActions();
    if (Animation* frames = Animation::createWithPattern("jump_%d.png", 2, 0.1f, false, false)) {
        player->runAction(Animate::create(frames));
    }
    auto toLanding = CallFunc::create([this] { m_state = PLAY_LANDING_OPEN; });
    if (m_jumpResult == 1) {
        const float h = n * 14 > 0 ? static_cast<float>(n * 14) : 3.0f;
        const float y1 = ry + h;
        const float t = std::max(std::fabs(std::fabs(y1) - std::fabs(ry)) * 0.002f, 0.08f);
        player->runAction(Sequence::create(MoveTo::create(t, {std::max(BOX_X - 31, rx), y1}),
                                           MoveTo::create(0.2f, {std::max(BOX_X - 20, rx), y1 + 10}),
                                           toLanding));
        return;
    }
    Node* head = c ? c->getChildByTag(TAG_BOX_HEAD) : nullptr;
    const float courseY = c ? c->getPositionY() : 152;
    float y1 = (head ? head->getPositionY() : (info.boxNum - 2) * 14.0f + 30) + courseY;
    if (m_jumpResult == 2) {
        y1 += m_overTiers * 14.0f;
    }
    const float t = climbTime(std::fabs(std::fabs(y1) - std::fabs(ry)), 0.002f);
    player->runAction(Sequence::create(MoveTo::create(t, {BOX_X - 31, y1}), toLanding));
}

// --- landing -------------------------------------------------------------------------------

void PlayLayer::openLanding() {
    m_state = PLAY_LANDING;
    Node* player = runner();
    Node* c = course();
    if (m_jumpResult == 1) {
        AudioEngine::instance().playEffect("Sound/no_jump.wav");
        if (player) {
            player->stopAllActions();
            showFrame(player, "miss_0.png");
        }
        if (!c) {
            m_state = PLAY_GAME_OVER_OPEN;
            return;
        }
        c->runAction(Sequence::create(RotateTo::create(0.1f, 3), CallFunc::create([this] { onFall(-30); }),
                                      RotateTo::create(0.1f, 0), DelayTime::create(0.5f),
                                      CallFunc::create([this] { m_state = PLAY_GAME_OVER_OPEN; })));
        if (Node* board = c->getChildByTag(TAG_BOARD)) {
            board->runAction(FadeOut::create(0.1f));
        }
        return;
    }
    if (!player) {
        m_state = PLAY_CLEAR_OPEN;
        return;
    }
    const float ry = player->getPositionY();
    const float t = std::max(climbTime(std::fabs(218 - std::fabs(ry)), 0.003f), 0.1f);
    auto frame = [player](const char* name) { showFrame(player, name); };
    auto landed = CallFunc::create([frame] {
        AudioEngine::instance().playEffect("Sound/landing.wav");
        frame("jump_6.png");
    });

    if (m_jumpResult == 2) {
        const float y0 = ry + 20;
        const Vec2 p1(BOX_X - 17, y0 + 3), p2(BOX_X - 1, y0 + 8), p3(BOX_X + 14, y0 + 3),
            p4(BOX_X + 27, y0 - 5), p5(BOX_X + 40, y0 - 9), p6(BOX_X + 40, 162);
        // Each flip: turn while moving, then stand upright showing the next picture.
        auto flip = [player, frame](float d, float deg, Vec2 to, const char* next, bool sound) {
            return Sequence::create(Spawn::create(RotateTo::create(d, deg), MoveTo::create(d, to)),
                                    CallFunc::create([player, frame, next, sound] {
                                        if (sound) {
                                            AudioEngine::instance().playEffect("Sound/jump2_super.wav");
                                        }
                                        player->setRotation(0);
                                        frame(next);
                                    }));
        };
        frame("over_jump_0.png");
        player->runAction(Sequence::create(
            flip(0.2f, 110, p1, "over_jump_1.png", true), flip(0.15f, 34, p2, "over_jump_2.png", false),
            flip(0.12f, 34, p3, "over_jump_3.png", false), flip(0.07f, 75, p4, "over_jump_4.png", false),
            flip(0.07f, 50, p5, "over_jump_5.png", false), EaseIn::create(MoveTo::create(t, p6), 1), landed,
            DelayTime::create(0.3f), CallFunc::create([this] {
                if (Node* p = runner()) {
                    if (Animation* dance =
                            Animation::createWithPattern("dance_%d.png", 8, 0.2f, true, false)) {
                        p->runAction(RepeatForever::create(Animate::create(dance)));
                    }
                }
                m_state = PLAY_CLEAR_OPEN;
            })));
        return;
    }

    Node* head = c ? c->getChildByTag(TAG_BOX_HEAD) : nullptr;
    const float y0 = (head ? head->getPositionY() : 0) + (c ? c->getPositionY() : 152) + 20;
    const Vec2 q1(BOX_X - 15, y0 + 3), q2(BOX_X - 6, y0 + 4), q3(BOX_X, y0 + 4), q4(BOX_X + 40, y0 + 4),
        q5(BOX_X + 40, 162);
    frame("jump_2.png");
    player->runAction(
        Sequence::create(MoveTo::create(0.1f, q1), CallFunc::create([frame] {
                             AudioEngine::instance().playEffect("Sound/jump2.wav");
                             frame("jump_3.png");
                         }),
                         MoveTo::create(0.1f, q2), CallFunc::create([frame] { frame("jump_4.png"); }),
                         MoveTo::create(0.1f, q3), CallFunc::create([frame] { frame("jump_5.png"); }),
                         MoveTo::create(0.2f, q4), EaseIn::create(MoveTo::create(t, q5), 2), landed,
                         DelayTime::create(0.3f), CallFunc::create([this] { m_state = PLAY_CLEAR_OPEN; })));
}
