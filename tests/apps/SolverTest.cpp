// The solver on a play driven here frame by frame, as the sim's bot drives it: before each frame its
// touches go in. The play is changed behind the model's back to see that the solver notices: a
// state that differs from the one predicted makes it plan again from the play's own, and a run that
// ends otherwise than predicted counts too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Solver.h"
#include "game/RunTestSupport.h"
#include "scene/Game/Layer/PlayLayer.h"

namespace {

class SolverOnAPlay : public runtest::RunTest {
  protected:
    // Plays the run under way through the solver's touches until the play leaves the running
    // phases, calling perturb before the solver's look at the run's frame `at`. Returns the phase
    // the run ended in.
    int playRun(Solver& solver, int at, const std::function<void(PlayLayer&)>& perturb) {
        PlayLayer* p = play();
        for (int i = 0; i < 6000; ++i) {
            if (i == at) {
                perturb(*p);
            }
            const int s = p->m_state;
            if (s < PlayLayer::PLAY_RUN_IN_OPEN || s > PlayLayer::PLAY_BOARD ||
                s == PlayLayer::PLAY_CRASH_OPEN || s == PlayLayer::PLAY_CRASH) {
                solver.runEnded(*p, frame());
                return s;
            }
            const SolverMove m = solver.move(*p, frame());
            for (int t = 0; t < m.taps; ++t) {
                tap(centreOf(PlayLayer::TAG_BTN_RUN), nextId());
            }
            if (m.jump) {
                tap(centreOf(PlayLayer::TAG_BTN_JUMP), nextId());
            }
            runFrames(1);
        }
        ADD_FAILURE() << "the run never ended; phase " << p->m_state;
        return -1;
    }
    int nextId() {
        m_id = m_id % 16 + 1; // a tap holds one frame: a few ids cover the taps of several frames
        return m_id;
    }
    int m_id = 0;
};

TEST_F(SolverOnAPlay, NoticesAPlayThatDiffersFromItsModel) {
    // Level index 2: one obstacle of kind 0 at course x 200, a box of 3 tiers.
    const struct {
        const char* name;
        int at; // the frame of the run before which the play is changed; -1: never
        std::function<void(PlayLayer&)> perturb;
        int endPhase;
        int mispredictions;
        size_t searches;
    } cases[] = {
        {"AsPredicted", -1, [](PlayLayer&) {}, PlayLayer::PLAY_JUMP, 0, 1},
        // A faster target speed than its taps make: seen in the next frame, planned again from it,
        // and the run still ends in a perfect take-off that clears.
        {"AFasterTargetSpeed", 20, [](PlayLayer& p) { p.m_now += 2.0f; }, PlayLayer::PLAY_JUMP, 1, 2},
        // The obstacle moved 60 points nearer after the plan was made: every frame goes as the model
        // says until the runner runs into it, a crash the plan did not have.
        {"AnObstacleWhereTheModelHadNone", 1,
         [](PlayLayer& p) {
             engine::Node* pole = p.getChildByTag(PlayLayer::TAG_COURSE)->getChildByTag(PlayLayer::TAG_POLE);
             pole->setPositionX(pole->getPositionX() - 60);
         },
         PlayLayer::PLAY_CRASH_OPEN, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        PlayLayer* p = startPlay(2);
        ASSERT_NE(p, nullptr);
        Solver solver{SolverLimits()};
        EXPECT_EQ(playRun(solver, c.at, c.perturb), c.endPhase);
        EXPECT_EQ(solver.mispredictions(), c.mispredictions);
        EXPECT_EQ(solver.searches().size(), c.searches);
        if (c.endPhase == PlayLayer::PLAY_JUMP) {
            EXPECT_EQ(p->m_judge, 2);
            EXPECT_GE(p->m_jumpTiers, 3);
            EXPECT_TRUE(solver.searches().back().found);
        } else {
            EXPECT_EQ(p->m_hitPoleTag, PlayLayer::TAG_POLE);
        }
    }
}

} // namespace
