// Every picture a scene shows is a frame of a sheet that the scene has loaded at that moment, and every
// sound, font and picture file the game opens is in the pack.
#include "PackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace packtest;

namespace {

// These paths are compared as plain strings with PlacedFrame::sheet, so they have to be spelled
// exactly as the table lists its sheets: relative to the pack and without the extension.
const std::string kCommon = "Image/common/common1@2x", kGame1 = "Image/game/game1@2x",
                  kGame2 = "Image/game/game2@2x", kGame3 = "Image/game/game3@2x",
                  kTitle1 = "Image/title/title1@2x", kTitle2 = "Image/title/title2@2x",
                  kSound1 = "Image/sound/sound1@2x", kProduction1 = "Image/production/production1@2x",
                  kRanking1 = "Image/ranking/ranking1@2x", kZembrio1 = "Image/zembrio/zembrio1@2x",
                  kChange1 = "Image/change/change1@2x";

// A frame-sequence pattern ("run_%d.png") with its frame count, or a plain name (count 0).
struct Use {
    const char* name;
    int count = 0;
};

// One scene's expectation: each picture in frames must be found in one of the sheets listed here.
// A sheet that exists in the pack but is not on the list counts as not loaded.
struct SceneCase {
    const char* scene;
    std::vector<std::string> sheets; // loaded while the scene shows these frames
    std::vector<Use> frames;
};

// Turns one entry into the frame names to look up. The numbering follows the pattern: "%d" counts
// from 0 and "%02d" from 1, so {"run_%d.png", 3} gives run_0.png to run_2.png, while
// {"merank%02d.png", 10} gives merank01.png to merank10.png.
std::vector<std::string> expand(const Use& u) {
    // A plain name is returned as it stands and never goes through snprintf.
    if (u.count == 0)
        return {u.name};
    std::vector<std::string> out;
    for (int i = 0; i < u.count; ++i) {
        char buf[128];
        // The name is used as the format string, so a pattern with a count must hold exactly one
        // integer conversion. A result longer than 127 characters would be cut to fit the buffer.
        std::snprintf(buf, sizeof buf, u.name,
                      i + (std::string(u.name).find("%02d") != std::string::npos ? 1 : 0));
        out.push_back(buf);
    }
    return out;
}

// The play field shared by the play and the tutorial.
const std::vector<Use> kField = {{"bg_game_0.png"},
                                 {"bg_game_1.png"},
                                 {"bg_game_2.png"},
                                 {"bg_sky.png"},
                                 {"object_roof.png"},
                                 {"hole.png"},
                                 {"object_cloud_0.png"},
                                 {"object_cloud_1.png"},
                                 {"starting_%d.png", 3},
                                 {"run_%d.png", 3},
                                 {"run_effect_1.png"},
                                 {"toumei.png"},
                                 {"hako.png"},
                                 {"hako_head.png"},
                                 {"board_0_0.png"},
                                 {"board_0_1.png"},
                                 {"obstacle_0.png"},
                                 {"obstacle_1.png"},
                                 {"obstacle_2.png"},
                                 {"obstacle_3.png"},
                                 {"obstacle_4.png"},
                                 {"obstacle_6.png"},
                                 {"obstacle_7.png"},
                                 {"obstacle_8.png"},
                                 {"obstacle_jump_%d.png", 4},
                                 {"jump_%d.png", 7},
                                 {"miss_%d.png", 6},
                                 {"over_jump_%d.png", 6},
                                 {"dance_%d.png", 8},
                                 {"judge_early.png"},
                                 {"judge_good.png"},
                                 {"judge_perfect.png"},
                                 {"judge_slow.png"},
                                 {"bg_speed.png"},
                                 {"bg_gauge.png"},
                                 {"gauge_%d.png", 13},
                                 {"btn_run_0.png"},
                                 {"btn_run_1.png"},
                                 {"btn_jump_0.png"},
                                 {"btn_jump_1.png"}};

// Builds the list of scenes afresh on each call. The play and the tutorial both start from a copy
// of kField and append their own pictures, so a picture added to kField is checked in both scenes.
std::vector<SceneCase> cases() {
    std::vector<Use> play = kField;
    for (Use u : std::initializer_list<Use>{
             {"signal_%d.png", 4},     {"game_start_lv.png"},  {"game_start.png"},
             {"danger.png"},           {"bg_clear_1.png"},     {"btn_fin.png"},
             {"lv_clear.png"},         {"bonus_exp.png"},      {"bg_clear_number.png"},
             {"bg_runpower.png"},      {"bg_bodypower.png"},   {"bg_gauge_exp.png"},
             {"gauge_run.png"},        {"gauge_body.png"},     {"game_over.png"},
             {"bg_gray.png"},          {"bg_reward_ad_1.png"}, {"btn_reward_ad_yes.png"},
             {"btn_reward_ad_no.png"}, {"bg_result.png"},      {"result_newrecord.png"},
             {"btn_title.png"},        {"btn_retry.png"}})
        play.push_back(u);
    // The tutorial has its own copy of the field, so the signals, results and game-over pictures
    // added to the play above are not expected here.
    std::vector<Use> howto = kField;
    for (Use u : std::initializer_list<Use>{{"howto_play.png"},
                                            {"howto_bonus.png"},
                                            {"how1_message0.png"},
                                            {"how1_message1.png"},
                                            {"how2_message0.png"},
                                            {"how3_message0.png"},
                                            {"how3_message1.png"},
                                            {"how_arrow0.png"},
                                            {"how_arrow1.png"},
                                            {"btn_skip.png"}})
        howto.push_back(u);
    const std::vector<std::string> title = {kCommon, kTitle1, kTitle2};
    // The base list is taken by value, so adding the extra sheet leaves title unchanged for the
    // other scenes that use it.
    auto with = [&](std::vector<std::string> base, const std::string& extra) {
        base.push_back(extra);
        return base;
    };
    // The order of sheets within a case does not matter, because the test turns them into a set.
    // The scene name serves only to label failures.
    return {
        {"play", {kCommon, kGame1, kGame2, kGame3}, play},
        {"tutorial", {kCommon, kGame1, kGame2, kGame3}, howto},
        {"title",
         title,
         {{"bg_title.png"},
          {"btn_gamestart.png"},
          {"btn_ranking.png"},
          {"btn_quorrel_app.png"},
          {"btn_twitter.png"},
          {"btn_sound.png"},
          {"btn_tutorial.png"},
          {"btn_push_app_title.png"},
          {"linebutton_40x40.png"},
          {"title_hako.png"},
          {"board_0_0.png"},
          {"board_0_1.png"},
          {"bg_gray.png"},
          {"bg_review.png"},
          {"btn_review_yes.png"},
          {"btn_review_no.png"},
          {"run_%d.png", 3},
          {"jump_%d.png", 7},
          {"miss_%d.png", 6}}},
        {"level select",
         title,
         {{"bg_gray.png"},
          {"bg_level.png"},
          {"btn_lv.png"},
          {"btn_back.png"},
          {"btn_lv_r.png"},
          {"btn_lv_l.png"}}},
        {"volume",
         with(title, kSound1),
         {{"bg_gray.png"}, {"bg_sound.png"}, {"btn_soundup.png"}, {"btn_sounddown.png"}, {"btn_back.png"}}},
        {"promotion", with(title, kProduction1), {{"bg_quorrel_app_advert.png"}, {"btn_advert_close.png"}}},
        {"ranking",
         {kRanking1, kCommon},
         {{"bg_ranking.png"},
          {"btn_merank_on.png"},
          {"btn_merank_off.png"},
          {"btn_world_on.png"},
          {"btn_world_off.png"},
          {"btn_top_on.png"},
          {"btn_top_off.png"},
          {"btn_back.png"},
          {"bg_internet.png"},
          {"merank%02d.png", 10},
          {"word_level.png"},
          {"bg_world_white.png"},
          {"bg_world_me.png"},
          {"bg_worldrank.png"}}},
        {"registration",
         {kZembrio1, kCommon},
         {{"bg_gray.png"}, {"bg_entry.png"}, {"btn_entry.png"}, {"btn_privacy.png"}, {"btn_name.png"}}},
        {"information",
         {kChange1, kCommon},
         {{"bg_gray.png"}, {"bg_ranking_change1.png"}, {"bg_ranking_change2.png"}, {"btn_next.png"}}},
    };
}

} // namespace

// Expands each scene's entries to frame names, finds the sheet that holds each name through
// packFrames, and checks that this sheet is on the scene's list. A frame can therefore fail in two
// ways: it is in no sheet at all, or it is in a sheet that this scene does not list.
TEST(SceneSheets, EveryFrameIsInASheetItsSceneHasLoaded) {
    const auto& frames = packFrames();
    for (const auto& c : cases()) {
        // The trace adds the scene's name to each failure below, which matters because scenes
        // share frames such as bg_gray.png.
        SCOPED_TRACE(c.scene);
        std::set<std::string> loaded(c.sheets.begin(), c.sheets.end());
        for (const Use& u : c.frames)
            for (const auto& name : expand(u)) {
                auto it = frames.find(name);
                if (it == frames.end()) {
                    // A non-fatal failure followed by continue lets one run report all missing
                    // frames, and keeps the end iterator from being read below.
                    ADD_FAILURE() << name << " is in no sheet";
                    continue;
                }
                // The frame map holds one sheet per frame name, so the scene must list that very
                // sheet.
                EXPECT_TRUE(loaded.count(it->second.sheet))
                    << name << " is in " << it->second.sheet << ", which this scene has not loaded";
            }
    }
}

// Asks for the first number after each sequence and expects no such frame. With a count of 3 the
// last frame is run_2.png, so the name tried is run_3.png; a frame that lies beyond a gap in the
// numbers would not be noticed.
TEST(SceneSheets, SequencesHaveNoExtraNumberedFrames) {
    // A longer sequence than the animation plays would hint at a wrong frame count in the table.
    const auto& frames = packFrames();
    // These counts repeat those in kField and cases(), so a sequence that changes its length has
    // to be changed in both places.
    for (const Use u : {Use{"run_%d.png", 3}, Use{"starting_%d.png", 3}, Use{"jump_%d.png", 7},
                        Use{"miss_%d.png", 6}, Use{"dance_%d.png", 8}, Use{"obstacle_jump_%d.png", 4},
                        Use{"over_jump_%d.png", 6}, Use{"gauge_%d.png", 13}, Use{"signal_%d.png", 4}}) {
        char next[128];
        // The count itself is the next free number only because these sequences start at 0.
        std::snprintf(next, sizeof next, u.name, u.count);
        EXPECT_EQ(frames.count(next), 0u) << next;
    }
    // This sequence starts at 1, so after ten frames the next number is 11 and the loop's rule
    // would ask for an existing frame.
    EXPECT_EQ(frames.count("merank11.png"), 0u);
    // The field list goes from obstacle_4.png to obstacle_6.png for the same reason.
    EXPECT_EQ(frames.count("obstacle_5.png"), 0u) << "no obstacle kind shows a picture numbered 5";
}

// Covers what is opened by path and not through a sheet: the launch picture, the bitmap fonts, the
// sounds and the font map. The list is kept by hand, so a new sound has to be added here to be
// checked.
TEST(SceneSheets, EveryFileTheGameOpensIsInThePack) {
    const char* files[] = {
        "Default@2x.png",       "Image/font/game_font.fnt",
        "Image/font/score.fnt", "Sound/27.wav",
        "Sound/b20.wav",        "Sound/clear.mp3",
        "Sound/continue.mp3",   "Sound/daruma.wav",
        "Sound/daruma_big.wav", "Sound/hit.wav",
        "Sound/jihou.mp3",      "Sound/jump.mp3",
        "Sound/jump2.wav",      "Sound/jump2_super.wav",
        "Sound/landing.wav",    "Sound/lv_clear.mp3",
        "Sound/m14.wav",        "Sound/max.mp3",
        "Sound/miss.mp3",       "Sound/no_jump.wav",
        "Sound/pi.mp3",         "Sound/point.wav",
        "Sound/run.mp3",        "Sound/run_jump.mp3",
        "Sound/step.wav",       "Fonts/fontmap.tsv",
    };
    // The paths are relative to the pack and the check is that the file can be read; its contents
    // are not examined.
    for (const char* f : files)
        EXPECT_TRUE(readFile(kPack + "/" + f).has_value()) << f;
    // System fonts are asked for by name, so they are looked up among the table's rows of kind
    // "sysfont". Only the row is checked here; no file is opened for them.
    for (const char* sysfont : {"Arial-BoldMT", "Helvetica"}) {
        bool listed = false;
        for (const auto* row : table().ofKind("sysfont"))
            listed = listed || row->name == sysfont;
        EXPECT_TRUE(listed) << sysfont << " has no font file";
    }
}
