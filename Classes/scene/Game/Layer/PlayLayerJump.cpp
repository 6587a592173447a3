// The springboard in a play: approach, running off the board, the tiers a take-off reaches and
// where the jump's call-backs lead. The board, the judgement, the arcs and the landings are
// PlayField's.
#include <algorithm>

#include "data/DataAnimation.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

// Works out the tiers a take-off reaches from the judgement and the body level. p is the loss
// against overBox, and a negative p is a gain. At overBox 20 and body level 0, judge 0 loses 15
// and reaches 5, judge 2 gains 10 and reaches 30, judge 3 loses 16 and reaches 4, and other values
// reach 20.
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
    // The body level lowers the loss by a thousandth of overBox per level, at most by half of
    // overBox, a limit met at level 500.
    const double bonus = std::min(bodyLevel * 0.001 * b, b * 0.5);
    // The cast drops the fraction towards zero: for judge 0 at overBox 20 and body level 30, 15 -
    // 0.6 = 14.4 becomes 14, so 6 tiers are reached.
    p = static_cast<int>(p - bonus);
    return b - p;
}

// --- approach and board --------------------------------------------------------------------

void PlayLayer::openApproach() {
    m_state = PLAY_APPROACH;
    PlayField::openApproach();
}

void PlayLayer::phaseApproach() {
    if (approachStep()) {
        m_state = PLAY_BOARD_OPEN;
    }
}

void PlayLayer::openBoard() {
    m_state = PLAY_BOARD;
    PlayField::openBoard();
}

void PlayLayer::phaseBoard() {
    float x = 0;
    // x means something only after boardStep has returned true, hence the order of the two tests.
    // Standing exactly on the right edge still counts as on the board.
    if (!boardStep(x) || !(m_boardRect.getMaxX() < x)) {
        return;
    }
    // Ran off the board without taking off.
    AudioEngine::instance().playEffect("Sound/no_jump.wav");
    Node* player = runner();
    player->stopAllActions();
    showFrame(player, "miss_0.png");
    Node* c = course();
    if (c) {
        // The game over follows after 0.1 + 0.1 + 0.5 = 0.7 s. Without a course nothing could
        // carry this sequence, so the other branch changes the phase at once.
        c->runAction(Sequence::create(RotateTo::create(0.1f, 3), CallFunc::create([this] { onFall(-20); }),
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

// --- take-off and landing ------------------------------------------------------------------

void PlayLayer::openJump() {
    m_state = PLAY_JUMP;
    takeOffJudge();
    // m_judge is read only after takeOffJudge has run. The tiers then feed jumpArc, whose result
    // becomes the bonus that openClear shows and openExp pays.
    const int n = reachedTiers(m_judge, data_animation[m_lv].over_box, m_bodyLevel);
    m_jumpTiers = n;
    m_overTiers = jumpArc(n, stageInfo(m_level).boxNum, [this] { m_state = PLAY_LANDING_OPEN; });
}

void PlayLayer::openLanding() {
    m_state = PLAY_LANDING;
    landing([this] { m_state = PLAY_GAME_OVER_OPEN; }, [this] { m_state = PLAY_CLEAR_OPEN; });
}
