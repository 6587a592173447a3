// The volume panel: steps heard at once, kept within 0..10, stored for both volumes when closed.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio/Audio.h"
#include "engine/scene/Label.h"
#include "save/RecordFiles.h"
#include "scene/ShellTestSupport.h"
#include "scene/Title/Layer/SoundLayer.h"

namespace {

using shelltest::ShellTest;

// Drives the volume panel through real touches on the title scene and checks the step shown, the
// audio engine's volumes and the stored record. The fixture's open() brings up the title and its
// panel, and the tests then press the buttons at these positions. Stored volumes run from 0 to 1
// and steps from 0 to 10, so a test that needs a given step sets the volume before open().
constexpr engine::Vec2 kSound{98, 115};
constexpr engine::Vec2 kUp{260, 264};
constexpr engine::Vec2 kDown{60, 264};
constexpr engine::Vec2 kBack{160, 185};

class SoundTest : public ShellTest {
  protected:
    // Lets 0.6 s pass after the touch before the panel is used. The result is null if no such
    // panel is found, so callers assert on it first.
    SoundLayer* open() {
        m_title = visitTitleMenu();
        touch(kSound);
        runSeconds(0.6f);
        return dynamic_cast<SoundLayer*>(m_title->getChildByTag(TitleScene::TAG_SOUND_LAYER));
    }
    // A missing label gives "?", which fails the comparison instead of crashing the test.
    static std::string label(SoundLayer* sound) {
        auto* l = dynamic_cast<engine::Label*>(sound->getChildByTag(SoundLayer::TAG_VOLUME_LABEL));
        return l ? l->getString() : "?";
    }
    TitleScene* m_title = nullptr;
};

TEST_F(SoundTest, StepsAreHeardAtOnceAndStopAtTheEnds) {
    system()->m_effectVolume = system()->m_bgmVolume = 0.3f;
    SoundLayer* sound = open();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->m_volume, 3);
    EXPECT_EQ(label(sound), "3");
    engine::AudioEngine& audio = engine::AudioEngine::instance();
    // From step 3 the fourth press finds the panel already at 0; the twelve presses up likewise
    // pass 10 by two.
    for (int i = 0; i < 4; ++i) {
        touch(kDown);
    }
    EXPECT_EQ(sound->m_volume, 0);
    EXPECT_EQ(label(sound), "0");
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 0.0f);
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 0.0f);
    for (int i = 0; i < 12; ++i) {
        touch(kUp);
    }
    EXPECT_EQ(sound->m_volume, 10);
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 1.0f);
    EXPECT_EQ(m_audio.playCount("Sound/27.wav"), 16u) << "a sample for every press, also at the ends";
    EXPECT_FLOAT_EQ(system()->m_effectVolume, 0.3f) << "stored only by the back button";
}

TEST_F(SoundTest, TheBackButtonStoresBothVolumesAndThePanelGoes) {
    SoundLayer* sound = open();
    ASSERT_NE(sound, nullptr);
    // Seven presses down end at 3, so the panel opened at 10.
    for (int i = 0; i < 7; ++i) {
        touch(kDown);
    }
    touch(kBack);
    EXPECT_FLOAT_EQ(system()->m_effectVolume, 0.3f);
    EXPECT_FLOAT_EQ(system()->m_bgmVolume, 0.3f);
    // Reading into a fresh object proves the values reached the record, not just memory.
    DataSystem saved;
    ASSERT_TRUE(saverecord::loadRecord("System", saved));
    EXPECT_FLOAT_EQ(saved.m_effectVolume, 0.3f);
    EXPECT_FLOAT_EQ(saved.m_bgmVolume, 0.3f);
    // Pressed before more time runs, while the panel still exists; sound must not be used after
    // the wait below.
    touch(kDown);
    EXPECT_EQ(sound->m_volume, 3) << "deaf after its back button";
    runSeconds(0.3f);
    EXPECT_EQ(m_title->getChildByTag(TitleScene::TAG_SOUND_LAYER), nullptr);
}

// 0.7 and 0.9 are stored just below their steps; the panel opens on the step that was set.
TEST_F(SoundTest, EveryStoredStepOpensOnItself) {
    for (int step = 0; step <= 10; ++step) {
        // As a float 0.7 is about 0.69999999, so cutting off ten times that would give 6, not 7.
        system()->m_effectVolume = static_cast<float>(step / 10.0);
        SoundLayer* sound = open();
        ASSERT_NE(sound, nullptr) << "step " << step;
        EXPECT_EQ(sound->m_volume, step);
    }
}

} // namespace
