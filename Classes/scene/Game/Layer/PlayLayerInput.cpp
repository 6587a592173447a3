// RUN and JUMP, the finish button of the all clear.
#include "engine/audio/Audio.h"
#include "scene/Game/Layer/PlayLayer.h"

using namespace engine;

namespace {
// The phases in which RUN and JUMP are taken.
bool takesRunAndJump(int state) {
    // JUMP is absent from the list, so further touches are ignored once the take-off has begun.
    // The opening phases are listed so that a RUN press is not lost when it falls between two
    // steps of the clock.
    switch (state) {
    case PlayLayer::PLAY_RUN_IN:
    case PlayLayer::PLAY_RUN_OPEN:
    case PlayLayer::PLAY_RUN:
    case PlayLayer::PLAY_APPROACH_OPEN:
    case PlayLayer::PLAY_APPROACH:
    case PlayLayer::PLAY_BOARD_OPEN:
    case PlayLayer::PLAY_BOARD:
        return true;
    default:
        return false;
    }
}

bool boxContains(const Node* node, Vec2 p) {
    // A missing button contains no point, so callers can pass the result of getChildByTag
    // unchecked.
    return node && node->getBoundingBox().containsPoint(p);
}
} // namespace

void PlayLayer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    if (IsPauseGame()) {
        return;
    }
    if (takesRunAndJump(m_state)) {
        Node* jump = getChildByTag(TAG_BTN_JUMP);
        Node* run = getChildByTag(TAG_BTN_RUN);
        // JUMP is easier to hit than it looks: twice as wide, shifted left, 1.3 times as tall.
        Rect jumpBox;
        if (jump) {
            const Rect b = jump->getBoundingBox();
            // A button 60 wide and 50 high at x = 200 gets a box from 170 to 290, which is 30 more
            // on either side, and 65 high, growing from the same y origin.
            jumpBox = Rect(b.origin.x - b.size.width / 2, b.origin.y, b.size.width * 2, b.size.height * 1.3f);
        }
        for (Touch* touch : touches) {
            // Bounding boxes are in the space of the parent, here this layer, so the touch has to
            // be brought into it before comparing.
            const Vec2 p = convertToNodeSpace(touch->getLocation());
            // JUMP is tested before RUN, so where the enlarged box reaches over RUN the touch
            // counts as JUMP.
            if (jump && jumpBox.containsPoint(p) && !m_isHopping) {
                // On the board JUMP is the take-off; the change of state hands over to openJump on
                // the next clock step. While running it is only a hop. Both leave the loop, so the
                // remaining touches of the event are dropped.
                if (m_state == PLAY_BOARD) {
                    showFrame(jump, "btn_jump_1.png");
                    m_state = PLAY_JUMP_OPEN;
                    m_jumpTouchId = touch->getId();
                    break;
                }
                if (m_state == PLAY_RUN_IN || m_state == PLAY_RUN || m_state == PLAY_APPROACH) {
                    startHop(touch->getId());
                    break;
                }
                continue; // the opening phases take no JUMP
            }
            if (boxContains(run, p) && !m_isHopping) {
                AudioEngine::instance().playEffect("Sound/step.wav");
                // Dust comes with every fourth step: the count goes 1, 2, 3, and the next press
                // makes it 4 and sets it back to 0.
                if (++m_stepCount > 3) {
                    m_stepCount = 0;
                    puffDust();
                }
                showFrame(run, "btn_run_1.png");
                pushRun();
                // The loop goes on after a RUN press, so two fingers landing together push twice;
                // the button picture then follows the later finger.
                m_runTouchId = touch->getId();
            }
        }
        return;
    }
    if (m_state == PLAY_ALL_CLEAR_WAIT) {
        Node* fin = getChildByTag(TAG_BTN_FIN);
        for (Touch* touch : touches) {
            if (boxContains(fin, convertToNodeSpace(touch->getLocation()))) {
                AudioEngine::instance().playEffect("Sound/hit.wav");
                m_state = PLAY_RESULT_OPEN;
                break;
            }
        }
        return;
    }
    if (m_state == PLAY_CONTINUE) {
        // Yes wins over no when two fingers land on both in the same event.
        auto anyTouchIn = [this, &touches](const Node* button) {
            for (Touch* touch : touches) {
                if (boxContains(button, convertToNodeSpace(touch->getLocation()))) {
                    return true;
                }
            }
            return false;
        };
        if (anyTouchIn(getChildByTag(TAG_CONTINUE_YES))) {
            m_state = PLAY_MOVIE_OPEN;
            AudioEngine::instance().playEffect("Sound/hit.wav");
        } else if (anyTouchIn(getChildByTag(TAG_CONTINUE_NO))) {
            m_state = PLAY_CONTINUE_CLOSE_OPEN;
            AudioEngine::instance().playEffect("Sound/hit.wav");
        }
    }
}

void PlayLayer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // The phase is not asked here: a finger may lift after the play has moved on, and its button
    // must still return to the released picture.
    for (Touch* touch : touches) {
        if (touch->getId() == m_runTouchId) {
            showFrame(getChildByTag(TAG_BTN_RUN), "btn_run_0.png");
            m_runTouchId = -1;
        } else if (touch->getId() == m_jumpTouchId) {
            showFrame(getChildByTag(TAG_BTN_JUMP), "btn_jump_0.png");
            m_jumpTouchId = -1;
        }
    }
}

// A touch taken away by the system counts as lifted; otherwise the button would stay pressed and
// its id would remain set.
void PlayLayer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event) {
    onTouchesEnded(touches, event);
}
