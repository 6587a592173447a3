// Picture sizes fit the places the game puts them: the course geometry, the springboard's judgement
// zones, the controls, the gauges and the labels drawn in the bitmap fonts.
#include "PackTestSupport.h"

#include <gtest/gtest.h>

using namespace packtest;

namespace {

struct Box {
    double l, b, r, t;
};

// The box of a picture of `name` placed at (x, y) with the given anchor and scale, in design points.
Box placed(const std::string& name, double x, double y, double ax = 0.5, double ay = 0.5, double sx = 1,
           double sy = 1) {
    Size s = frameSize(name);
    return {x - ax * s.w * sx, y - ay * s.h * sy, x + (1 - ax) * s.w * sx, y + (1 - ay) * s.h * sy};
}

bool overlap(const Box& a, const Box& b) {
    return a.l < b.r && b.l < a.r && a.b < b.t && b.b < a.t;
}

bool onScreen(const Box& a) {
    return a.l >= 0 && a.b >= 0 && a.r <= 320 && a.t <= 480;
}

// Label box of `text` in a bitmap font (pixels at 2 per point), centred at (x, y).
Box label(const std::string& fnt, const std::string& text, double x, double y, double sx, double sy) {
    const BitmapFont& f = font(fnt);
    double w = f.textWidth(text) / 2.0 * sx, h = f.lineHeight / 2.0 * sy;
    return {x - w / 2, y - h / 2, x + w / 2, y + h / 2};
}

// Take-off judgement by the runner's screen x.
enum Judge { EARLY, GOOD, PERFECT, SLOW };
Judge judge(double x) {
    if (x < 182)
        return EARLY;
    if (x < 193)
        return GOOD;
    if (x < 198)
        return PERFECT;
    if (x < 200)
        return GOOD;
    return SLOW;
}

constexpr double kCourseX = 226, kCourseY = 152; // the course at rest
constexpr double kBoardX = -41, kBoardY = 2;     // springboard inside the course

} // namespace

TEST(Layout, TheCoursePictureIsEmptySoItsOriginIsItsPosition) {
    // The course is placed by its centre; only a zero-size picture makes child positions course
    // coordinates exactly.
    Size s = frameSize("toumei.png");
    EXPECT_EQ(s.w, 0);
    EXPECT_EQ(s.h, 0);
}

TEST(Layout, BoxTiersStackEvery14PointsUnderTheHead) {
    Size tier = frameSize("hako.png");
    EXPECT_EQ(tier.h, 14);
    EXPECT_GE(tier.w, 36) << "the tier number needs room";
    // The head sits at 14 * n + 2 for a box of n tiers; its bottom meets the top tier's top.
    Size head = frameSize("hako_head.png");
    for (int n : {2, 30, 100}) {
        double topOfTiers = 14 * (n - 1) + tier.h / 2;
        double headBottom = 14 * n + 2 - head.h / 2;
        EXPECT_NEAR(headBottom, topOfTiers, 0.5) << n << " tiers";
    }
    EXPECT_GE(head.w, tier.w);
}

TEST(Layout, TierNumbersFitInsideTheirTier) {
    // "%d" of the tier in score.fnt at x scale 0.18, y scale 0.15, centred at (21, 9) of the tier.
    Size tier = frameSize("hako.png");
    const BitmapFont& f = font("Image/font/score.fnt");
    for (const char* text : {"1", "88", "100"}) {
        SCOPED_TRACE(text);
        Box b = label("Image/font/score.fnt", text, 21, 9, 0.18, 0.15);
        EXPECT_GE(b.l, 0);
        EXPECT_LE(b.r, tier.w);
        // The digits' ink, not just the line box, stays on the tier's face.
        for (unsigned char c : std::string(text)) {
            const Glyph& g = f.glyphs.at(c);
            double inkTop = b.t - g.yoffset / 2.0 * 0.15,
                   inkBottom = b.t - (g.yoffset + g.height) / 2.0 * 0.15;
            EXPECT_LE(inkTop, tier.h);
            EXPECT_GE(inkBottom, 0);
        }
    }
}

TEST(Layout, RunnerStandsOnTheGroundInEveryFrame) {
    // The runner stands at y 160 on the ground, which is the bottom of the lowest tier (course y 152).
    double ground = kCourseY - frameSize("hako.png").h / 2;
    Size first = frameSize("run_0.png");
    EXPECT_NEAR(160 - first.h / 2, ground, 0.01);
    for (const char* pattern : {"run_%d.png", "starting_%d.png", "jump_%d.png", "miss_%d.png", "dance_%d.png",
                                "obstacle_jump_%d.png", "over_jump_%d.png"})
        for (int i = 0; i < 8; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, pattern, i);
            if (!packFrames().count(name))
                continue;
            Size s = frameSize(name);
            EXPECT_EQ(s.w, first.w) << name << ": runner frames share one size so the figure never jumps";
            EXPECT_EQ(s.h, first.h) << name;
        }
    // The floor covers the screen up to the ground.
    Box floor = placed("bg_game_1.png", 160, 73);
    EXPECT_LE(floor.b, 0);
    EXPECT_GE(floor.t, ground);
}

TEST(Layout, SpringboardMakesEveryJudgementReachable) {
    Size board = frameSize("board_0_0.png");
    Size pressed = frameSize("board_0_1.png");
    EXPECT_EQ(board.w, pressed.w) << "the board's box must not change when it is pressed";
    EXPECT_EQ(board.h, pressed.h);
    double left = kCourseX + kBoardX - board.w / 2, right = kCourseX + kBoardX + board.w / 2;
    // The runner is on the board from left + 3 until it passes the right edge.
    double from = left + 3, to = right;
    for (Judge j : {EARLY, GOOD, PERFECT, SLOW}) {
        bool reachable = false;
        for (double x = from + 0.01; x < to; x += 0.05)
            reachable = reachable || judge(x) == j;
        EXPECT_TRUE(reachable) << "judgement " << j << " cannot be reached on a board from " << from << " to "
                               << to;
    }
    // The board ends where the box begins.
    double boxLeft = kCourseX - frameSize("hako.png").w / 2;
    EXPECT_LE(right, boxLeft + 0.5);
    // The scripted tutorial presses JUMP when the runner is `offset` before the board's right edge; its
    // offsets 30, 20, 10 and 4 show an early, a good, a perfect and a slow take-off.
    struct {
        double offset;
        Judge expected;
    } script[] = {{30, EARLY}, {20, GOOD}, {10, PERFECT}, {4, SLOW}};
    for (auto s : script) {
        EXPECT_GT(right - s.offset, from)
            << "offset " << s.offset << " presses before the runner is on the board";
        for (double step : {0.05, 0.5, 1.0})
            EXPECT_EQ(judge(right - s.offset + step), s.expected) << "offset " << s.offset;
    }
    // On the board the runner rises 12.1 points; the raised end of the board reaches about that height.
    double boardTop = kCourseY + kBoardY + board.h / 2;
    EXPECT_NEAR(boardTop - (kCourseY - frameSize("hako.png").h / 2), 18, 6);
}

TEST(Layout, ObstaclesFirstTouchTheRunnerBefore86) {
    // A hit obstacle that has swept past the runner (at x 80) is pushed back to screen x 86 at most, the
    // place where its hit box first touches the runner; a hit box wider than 12 points would be hit
    // beyond 86 and never be pushed back. Kind 1 uses 0.7 of its width.
    struct {
        const char* name;
        double share;
    } poles[] = {{"obstacle_0.png", 1}, {"obstacle_1.png", 0.7}, {"obstacle_2.png", 1},
                 {"obstacle_3.png", 1}, {"obstacle_4.png", 1},   {"obstacle_6.png", 1},
                 {"obstacle_7.png", 1}, {"obstacle_8.png", 1}};
    for (auto p : poles) {
        Size s = frameSize(p.name);
        EXPECT_LE(80 + s.w * p.share / 2, 86.0 + 1e-3) << p.name;
        EXPECT_GE(s.w * p.share, 8) << p.name << " is too thin to see";
    }
    // Raised at course y 6 (y 9 for kind 1), an obstacle stands on the ground; sunk decoys (y -20 small,
    // -30 big) disappear under the floor.
    double ground = kCourseY - frameSize("hako.png").h / 2;
    EXPECT_NEAR(kCourseY + 6 - frameSize("obstacle_0.png").h / 2, ground, 0.5);
    EXPECT_NEAR(kCourseY + 9 - frameSize("obstacle_1.png").h / 2, ground, 0.5);
    for (const char* small : {"obstacle_2.png", "obstacle_3.png", "obstacle_4.png"})
        EXPECT_LE(kCourseY - 20 + frameSize(small).h / 2, ground + 1) << small;
    for (const char* big : {"obstacle_6.png", "obstacle_7.png", "obstacle_8.png"})
        EXPECT_LE(kCourseY - 30 + frameSize(big).h / 2, ground + 1) << big;
}

TEST(Layout, ControlsFillTheirPlacesWithoutOverlapping) {
    Box run = placed("btn_run_0.png", 108, 48), jump = placed("btn_jump_0.png", 263, 50);
    Box panel = placed("bg_speed.png", 160, 117);
    EXPECT_TRUE(onScreen(run));
    EXPECT_TRUE(onScreen(jump));
    EXPECT_FALSE(overlap(run, jump));
    EXPECT_LE(run.t, panel.b);
    EXPECT_LE(jump.t, panel.b);
    // Large targets: most of the room their positions allow.
    EXPECT_GE(run.r - run.l, 160);
    EXPECT_GE(jump.r - jump.l, 90);
    EXPECT_GE(run.t - run.b, 70);
    EXPECT_GE(jump.t - jump.b, 70);
    for (const char* pressed : {"btn_run_1.png", "btn_jump_1.png"}) {
        std::string released = std::string(pressed).replace(std::string(pressed).size() - 5, 1, "0");
        EXPECT_EQ(frameSize(pressed).w, frameSize(released).w) << pressed;
        EXPECT_EQ(frameSize(pressed).h, frameSize(released).h) << pressed;
    }
}

TEST(Layout, SpeedGaugeSegmentsOverlayTheGaugeAndTheLabelFitsBesideIt) {
    Box frame = placed("bg_gauge.png", 107, 117);
    Size first = frameSize("gauge_0.png");
    for (int k = 0; k < 13; ++k) {
        std::string name = "gauge_" + std::to_string(k) + ".png";
        SCOPED_TRACE(name);
        // Each segment is a full-length bar placed at 107 - w/2 with anchor (0, 0.5): all equal, so that
        // each one fills the gauge again over the previous one.
        Size s = frameSize(name);
        EXPECT_EQ(s.w, first.w);
        EXPECT_EQ(s.h, first.h);
        Box seg = placed(name, 107 - s.w / 2, 117, 0, 0.5);
        EXPECT_GE(seg.l, frame.l);
        EXPECT_LE(seg.r, frame.r);
        EXPECT_GE(seg.b, frame.b);
        EXPECT_LE(seg.t, frame.t);
    }
    Box panel = placed("bg_speed.png", 160, 117);
    EXPECT_LE(panel.l, 0);
    EXPECT_GE(panel.r, 320);
    // The speed label "%05.2f" at scale 0.648, centred at (251, 117), beside the gauge and on screen.
    for (const char* text : {"00.00", "45.67", "150.00"}) {
        Box l = label("Image/font/game_font.fnt", text, 251, 117, 0.648, 0.648);
        EXPECT_GT(l.l, frame.r) << text;
        EXPECT_LE(l.r, 320) << text;
        EXPECT_GE(l.b, panel.b - 2) << text;
        EXPECT_LE(l.t, panel.t + 2) << text;
    }
}

TEST(Layout, PowerBarsFitTheirFrames) {
    for (const char* bar : {"gauge_run.png", "gauge_body.png"}) {
        Size s = frameSize(bar);
        Box b = placed(bar, 80 - s.w / 2, 30, 0, 0.5);
        Box frame = placed("bg_gauge_exp.png", 80, 30);
        EXPECT_GE(b.l, frame.l) << bar;
        EXPECT_LE(b.r, frame.r) << bar;
        EXPECT_LE(s.h, frameSize("bg_gauge_exp.png").h) << bar;
    }
}

TEST(Layout, BackgroundsCoverTheScreen) {
    for (const char* full : {"bg_game_0.png", "bg_title.png", "bg_ranking.png", "Default@2x.png"}) {
        Size s = frameSize(full);
        EXPECT_EQ(s.w, 320) << full;
        EXPECT_EQ(s.h, 480) << full;
    }
    // The dimming sheet is drawn at x scale 7 and y scale 10.
    Box gray = placed("bg_gray.png", 160, 240, 0.5, 0.5, 7, 10);
    EXPECT_LE(gray.l, 0);
    EXPECT_GE(gray.r, 320);
    EXPECT_LE(gray.b, 0);
    EXPECT_GE(gray.t, 480);
    // Sky copies every 112 points at scale 1.25 leave no gaps.
    Size sky = frameSize("bg_sky.png");
    EXPECT_GE(sky.h * 1.25, 112);
    EXPECT_GE(sky.w * 1.25, 320);
    // Two ground strips 319 apart, the first anywhere in (-160, 160], always cover the screen's width.
    Size strip = frameSize("bg_game_2.png");
    for (double x = -159.9; x <= 160; x += 0.5) {
        double l = x - strip.w / 2, r = x + 319 + strip.w / 2;
        EXPECT_LE(l, 0) << x;
        EXPECT_GE(r, 320) << x;
        EXPECT_GE(x + strip.w / 2, x + 319 - strip.w / 2) << x;
    }
}

TEST(Layout, ScreensPlaceTheirButtonsApart) {
    struct Placed {
        const char* name;
        double x, y;
    };
    struct Screen {
        const char* title;
        std::vector<Placed> items;
    } screens[] = {
        {"title",
         {{"btn_gamestart.png", 160, 244},
          {"btn_ranking.png", 160, 181},
          {"btn_quorrel_app.png", 163, 115},
          {"btn_twitter.png", 227, 113},
          {"btn_sound.png", 98, 115},
          {"btn_tutorial.png", 43, 115},
          {"btn_push_app_title.png", 33, 253},
          {"linebutton_40x40.png", 278, 113}}},
        {"level select",
         {{"btn_lv.png", 87, 292},
          {"btn_lv.png", 87, 230},
          {"btn_lv.png", 87, 168},
          {"btn_lv.png", 230, 292},
          {"btn_lv.png", 230, 230},
          {"btn_lv.png", 230, 168},
          {"btn_back.png", 160, 104},
          {"btn_lv_r.png", 259, 105},
          {"btn_lv_l.png", 61, 105}}},
        {"volume",
         {{"btn_soundup.png", 260, 264}, {"btn_sounddown.png", 60, 264}, {"btn_back.png", 160, 185}}},
        {"ranking tabs",
         {{"btn_world_on.png", 60, 350},
          {"btn_top_on.png", 160, 350},
          {"btn_merank_on.png", 260, 350},
          {"btn_back.png", 160, 30}}},
        {"result", {{"btn_title.png", 86, 53}, {"btn_retry.png", 234, 53}}},
        {"continue", {{"btn_reward_ad_yes.png", 112, 193}, {"btn_reward_ad_no.png", 230, 193}}},
        {"review", {{"btn_review_yes.png", 123, 193}, {"btn_review_no.png", 231, 193}}},
        {"registration", {{"btn_entry.png", 160, 127}, {"btn_privacy.png", 232, 169}}},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.title);
        std::vector<Box> boxes;
        for (const auto& it : s.items) {
            boxes.push_back(placed(it.name, it.x, it.y));
            EXPECT_TRUE(onScreen(boxes.back())) << it.name;
        }
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(overlap(boxes[i], boxes[j])) << s.items[i].name << " and " << s.items[j].name;
    }
    // Ranking rows are 33 points apart inside a 314-point viewport.
    for (const char* row : {"bg_world_white.png", "bg_world_me.png"}) {
        EXPECT_LE(frameSize(row).h, 33) << row;
        EXPECT_LE(frameSize(row).w, 314) << row;
    }
}

TEST(Layout, TitleDemoStandsOnTheTitleGround) {
    // Demo runners run at y 18, so their feet are at 3; box and springboard stand on the same line.
    double ground = 18 - frameSize("run_0.png").h / 2;
    EXPECT_NEAR(placed("title_hako.png", 165, 33).b, ground, 0.01);
    EXPECT_NEAR(placed("board_0_0.png", 125, 12).b, ground, 0.01);
    // The runner lands on the box top at y 77 (feet 15 below).
    EXPECT_NEAR(placed("title_hako.png", 165, 33).t, 77 - frameSize("run_0.png").h / 2, 1.5);
}
