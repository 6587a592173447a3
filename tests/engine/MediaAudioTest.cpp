// The audio engine over the recording device: ids, what reached the device, effect and music
// state, volumes, and sounds whose files are missing. The sounds are real files in a temporary
// asset folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

using namespace engine;
namespace fs = std::filesystem;
using Kind = AudioCall::Kind;

namespace {

// The tests play through the AudioEngine singleton and then look from two sides: at the engine's
// own answers, and at the AudioCall records that dev keeps of what was passed on. The Director,
// the engine, the resource root and the log sink outlive a test, so SetUp puts them in a known
// state and TearDown puts them back.
class MediaAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        AudioEngine::instance().reset();
        m_oldRoot = FileUtils::instance().resourceRoot();
        m_root = m_tmp.path();
        fs::create_directories(m_root / "Sound");
        for (const char* name :
             {"pi.mp3", "point.wav", "b20.wav", "hit.wav", "clear.mp3", "jump2_super.wav"}) {
            // Twelve bytes that carry no sound are enough, since these tests need the files to
            // exist, not to be decodable.
            std::ofstream(m_root / "Sound" / name, std::ios::binary) << "RIFF....WAVE";
        }
        FileUtils::instance().setResourceRoot(m_root.string());
        // Must come after reset(), which puts the built-in device back. The engine gets a bare
        // pointer to a fixture member, so it has to let go of dev before the fixture is destroyed.
        AudioEngine::instance().setDevice(&dev);
        m_oldSink = setLogSink([this](const std::string& line) { logLines.push_back(line); });
    }
    void TearDown() override {
        // The sink writes into logLines through the fixture, so it goes first; reset() then takes
        // the engine off dev while dev still exists.
        setLogSink(m_oldSink);
        AudioEngine::instance().reset();
        Director::instance().reset();
        FileUtils::instance().setResourceRoot(m_oldRoot);
    }
    // Counts lines equal to the whole text, not lines that merely contain it.
    size_t logCount(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : logLines) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    AudioEngine& audio = AudioEngine::instance();
    HeadlessAudioDevice dev;
    std::vector<std::string> logLines;
    fs::path m_root;

  private:
    testsupport::TempDir m_tmp{"media-audio"};
    std::string m_oldRoot;
    LogSink m_oldSink;
};

TEST_F(MediaAudioTest, EveryPlayedEffectGetsTheNextIdAndReachesTheDeviceAsAsked) {
    struct Case {
        const char* name;
        bool loop;
        float pitch, pan, gain;
        // What the device is asked for after the engine's clamping.
        float wantPitch, wantPan, wantGain;
    };
    // The last three rows give the rules: a pitch that is zero, negative or NaN becomes 1, a pan
    // is held to -1..1 and a gain to 0..1, and a NaN pan or gain becomes 0. The fourth row asks
    // for pitch 0, pan -3 and gain 4 and gets 1, -1 and 1.
    const Case cases[] = {
        {"Sound/pi.mp3", false, 1, 0, 1, 1, 0, 1},
        {"Sound/point.wav", true, 1, 0, 1, 1, 0, 1},
        {"Sound/hit.wav", false, 1.5f, -0.25f, 0.5f, 1.5f, -0.25f, 0.5f},
        {"Sound/hit.wav", false, 0, -3, 4, 1, -1, 1},
        {"Sound/b20.wav", true, -2, 2, -1, 1, 1, 0},
        {"Sound/pi.mp3", false, std::nanf(""), std::nanf(""), std::nanf(""), 1, 0, 0},
    };
    audio.setEffectsVolume(0.5f);
    // The volume change above is recorded as a call as well; without this the count after the loop
    // would be one more than the number of cases.
    dev.clear();
    int expectedId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = audio.playEffect(c.name, c.loop, c.pitch, c.pan, c.gain);
        EXPECT_EQ(id, expectedId++);
        const AudioCall* call = dev.last(Kind::PlayEffect);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->name, c.name);
        EXPECT_EQ(call->path, (m_root / c.name).string());
        EXPECT_EQ(call->id, id);
        EXPECT_EQ(call->loop, c.loop);
        EXPECT_FLOAT_EQ(call->pitch, c.wantPitch);
        EXPECT_FLOAT_EQ(call->pan, c.wantPan);
        EXPECT_FLOAT_EQ(call->gain, c.wantGain);
        // The device gets the gain and the final volume separately: the third row has gain 0.5, so
        // its volume is 0.5 * 0.5 = 0.25.
        EXPECT_FLOAT_EQ(call->volume, c.wantGain * 0.5f);
        // Headless: an effect that does not loop has ended at once; a looping one plays on.
        EXPECT_EQ(audio.isEffectPlaying(id), c.loop);
    }
    EXPECT_EQ(dev.calls().size(), std::size(cases));
    EXPECT_EQ(dev.playCount("Sound/hit.wav"), 2u);
    EXPECT_TRUE(dev.wasPlayed("Sound/b20.wav"));
    EXPECT_FALSE(dev.wasPlayed("Sound/clear.mp3"));
    EXPECT_EQ(audio.playingEffectCount(), 2u);
    // Ids run from 1 in table order, so the looping second and fifth rows have ids 2 and 5.
    EXPECT_EQ(dev.loopingIds(), (std::vector<int>{2, 5}));
}

TEST_F(MediaAudioTest, StoppingAnIdEndsOnlyThatEffectAndIdsAreNeverReused) {
    int a = audio.playEffect("Sound/point.wav", true);
    int b = audio.playEffect("Sound/point.wav", true);
    audio.stopEffect(a);
    EXPECT_FALSE(audio.isEffectPlaying(a));
    EXPECT_TRUE(audio.isEffectPlaying(b));
    // The game keeps -1 for "no sound"; stopping it or an ended id changes nothing.
    audio.stopEffect(AudioEngine::kInvalidId);
    audio.stopEffect(a);
    EXPECT_TRUE(audio.isEffectPlaying(b));
    int c = audio.playEffect("Sound/point.wav", true);
    EXPECT_GT(c, b);
    // Stop requests that change nothing are passed on too: a, kInvalidId and a again make three.
    EXPECT_EQ(dev.count(Kind::StopEffect), 3u);
    EXPECT_EQ(dev.last(Kind::StopEffect)->id, a);
}

TEST_F(MediaAudioTest, PauseResumeAndStopAllActOnEveryEffect) {
    int loopA = audio.playEffect("Sound/point.wav", true);
    int loopB = audio.playEffect("Sound/b20.wav", true);
    audio.pauseAllEffects();
    EXPECT_FALSE(audio.isEffectPlaying(loopA));
    EXPECT_FALSE(audio.isEffectPlaying(loopB));
    EXPECT_EQ(audio.playingEffectCount(), 0u);
    // A sound started while the others are paused plays at once.
    int during = audio.playEffect("Sound/point.wav", true);
    EXPECT_TRUE(audio.isEffectPlaying(during));
    audio.resumeAllEffects();
    EXPECT_TRUE(audio.isEffectPlaying(loopA));
    EXPECT_TRUE(audio.isEffectPlaying(loopB));
    EXPECT_EQ(audio.playingEffectCount(), 3u);
    audio.stopAllEffects();
    EXPECT_EQ(audio.playingEffectCount(), 0u);
    EXPECT_TRUE(dev.loopingIds().empty());
    // Paused effects are stopped too, and a resume does not bring them back.
    int again = audio.playEffect("Sound/point.wav", true);
    audio.pauseAllEffects();
    audio.stopAllEffects();
    audio.resumeAllEffects();
    EXPECT_FALSE(audio.isEffectPlaying(again));
    // Both rounds reached the device, including the last resume, which found nothing to bring
    // back.
    EXPECT_EQ(dev.count(Kind::PauseAllEffects), 2u);
    EXPECT_EQ(dev.count(Kind::ResumeAllEffects), 2u);
    EXPECT_EQ(dev.count(Kind::StopAllEffects), 2u);
}

TEST_F(MediaAudioTest, MusicIsPlayingOnlyWhileItSounds) {
    enum Op { Play, PlayOnce, PlayMissing, Pause, Resume, Stop, StopRelease, Rewind };
    struct Step {
        Op op;
        bool playing;
        bool paused;
        const char* track; // current track afterwards
    };
    // A row is one request and the state expected after it. The rows run in order on one engine,
    // so moving or adding one changes what the later rows start from, and the totals checked at
    // the end.
    const Step steps[] = {
        {Resume, false, false, ""}, // nothing to resume
        {Play, true, false, "Sound/b20.wav"},
        {Pause, false, true, "Sound/b20.wav"},
        {Pause, false, true, "Sound/b20.wav"},
        {Resume, true, false, "Sound/b20.wav"},
        {Resume, true, false, "Sound/b20.wav"},
        {PlayMissing, true, false, "Sound/b20.wav"}, // a missing track leaves the music as it was
        {Stop, false, false, ""},
        {Resume, false, false, ""}, // a stopped track is not resumed
        {Rewind, false, false, ""},
        {PlayOnce, true, false, "Sound/clear.mp3"},
        {Pause, false, true, "Sound/clear.mp3"},
        {Rewind, true, false, "Sound/clear.mp3"}, // rewinding a paused track plays it from the start
        {Play, true, false, "Sound/b20.wav"},     // a new track replaces the old
        {StopRelease, false, false, ""},
        {Pause, false, false, ""},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        switch (s.op) {
        case Play:
            EXPECT_TRUE(audio.playBackgroundMusic("Sound/b20.wav", true));
            break;
        case PlayOnce:
            EXPECT_TRUE(audio.playBackgroundMusic("Sound/clear.mp3", false));
            break;
        case PlayMissing:
            EXPECT_FALSE(audio.playBackgroundMusic("Sound/none.mp3", true));
            break;
        case Pause:
            audio.pauseBackgroundMusic();
            break;
        case Resume:
            audio.resumeBackgroundMusic();
            break;
        case Stop:
            audio.stopBackgroundMusic();
            break;
        case StopRelease:
            audio.stopBackgroundMusic(true);
            break;
        case Rewind:
            audio.rewindBackgroundMusic();
            break;
        }
        // Paused music counts as not playing; stopped music is neither playing nor paused and has
        // an empty track name.
        EXPECT_EQ(audio.isBackgroundMusicPlaying(), s.playing);
        EXPECT_EQ(audio.isBackgroundMusicPaused(), s.paused);
        EXPECT_EQ(audio.currentBackgroundMusic(), s.track);
    }
    // Every request reached the device except the one for the missing file.
    EXPECT_EQ(dev.count(Kind::PlayMusic), 3u);
    // Requests count even when they have no effect: of the four pauses, one repeats a pause and
    // one comes after the music was stopped.
    EXPECT_EQ(dev.count(Kind::PauseMusic), 4u);
    EXPECT_EQ(dev.count(Kind::ResumeMusic), 4u);
    EXPECT_EQ(dev.count(Kind::RewindMusic), 2u);
    ASSERT_EQ(dev.count(Kind::StopMusic), 2u);
    EXPECT_TRUE(dev.last(Kind::StopMusic)->releaseData);
    EXPECT_FALSE(dev.last(Kind::PlayMusic) == nullptr);
    EXPECT_TRUE(dev.last(Kind::PlayMusic)->loop);
}

TEST_F(MediaAudioTest, VolumesAreClampedToTheUnitRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float set, want;
    };
    // Infinities go to the nearer end of 0..1, while NaN, which has no nearer end, becomes 0, that
    // is silence.
    const Case cases[] = {{0.3f, 0.3f},       {0, 0},      {1, 1}, {-0.5f, 0}, {1.7f, 1}, {inf, 1}, {-inf, 0},
                          {std::nanf(""), 0}, {0.7f, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        audio.setBackgroundMusicVolume(c.set);
        audio.setEffectsVolume(c.set);
        EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), c.want);
        EXPECT_FLOAT_EQ(audio.getEffectsVolume(), c.want);
        EXPECT_FLOAT_EQ(dev.last(Kind::SetMusicVolume)->volume, c.want);
        EXPECT_FLOAT_EQ(dev.last(Kind::SetEffectsVolume)->volume, c.want);
        audio.playEffect("Sound/hit.wav", false, 1, 0, 0.5f);
        // Gain and volume multiply after the clamping: a volume set to 1.7 counts as 1, so gain
        // 0.5 gives 0.5; with 0.7 it gives 0.35.
        EXPECT_FLOAT_EQ(dev.last(Kind::PlayEffect)->volume, 0.5f * c.want);
        audio.playBackgroundMusic("Sound/b20.wav", true);
        EXPECT_FLOAT_EQ(dev.last(Kind::PlayMusic)->volume, c.want);
    }
}

TEST_F(MediaAudioTest, ANewDeviceStartsWithTheCurrentVolumesAndNothingPlaying) {
    audio.setBackgroundMusicVolume(0.2f);
    audio.setEffectsVolume(0.4f);
    int loop = audio.playEffect("Sound/point.wav", true);
    audio.playBackgroundMusic("Sound/b20.wav", true);
    // Destroyed when the test body ends, before TearDown runs, so the engine has to be moved off
    // it within the test.
    HeadlessAudioDevice other;
    audio.setDevice(&other);
    EXPECT_FLOAT_EQ(other.musicVolume(), 0.2f);
    EXPECT_FLOAT_EQ(other.effectsVolume(), 0.4f);
    // The volumes are handed over without being recorded as calls, so the new device begins with
    // an empty list.
    EXPECT_TRUE(other.calls().empty());
    // The loop was playing on the old device; the engine forgets it instead of starting it again
    // on the new one.
    EXPECT_FALSE(audio.isEffectPlaying(loop));
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    // Ids go on rising across devices.
    EXPECT_GT(audio.playEffect("Sound/pi.mp3"), loop);
    // Without a device the engine still answers, records nothing and never crashes.
    audio.setDevice(nullptr);
    // The engine keeps track of loops itself, so it can report one as playing with no device
    // attached; the list of the detached device still holds just the call for pi.mp3.
    int id = audio.playEffect("Sound/point.wav", true);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(audio.isEffectPlaying(id));
    EXPECT_EQ(other.calls().size(), 1u);
    audio.setDevice(&dev);
}

TEST_F(MediaAudioTest, UnloadingAnEffectStopsWhatStillSoundsFromIt) {
    audio.preloadEffect("Sound/point.wav");
    int point = audio.playEffect("Sound/point.wav", true);
    int other = audio.playEffect("Sound/b20.wav", true);
    audio.unloadEffect("Sound/point.wav");
    EXPECT_FALSE(audio.isEffectPlaying(point));
    EXPECT_TRUE(audio.isEffectPlaying(other));
    EXPECT_EQ(dev.loopingIds(), (std::vector<int>{other}));
    ASSERT_EQ(dev.count(Kind::UnloadEffect, "Sound/point.wav"), 1u);
    EXPECT_EQ(dev.last(Kind::UnloadEffect)->path, (m_root / "Sound/point.wav").string());
    // It loads again on the next play.
    int again = audio.playEffect("Sound/point.wav", true);
    EXPECT_GT(again, other);
    EXPECT_TRUE(audio.isEffectPlaying(again));
    // Unloading a sound that was never used, or whose file is missing, asks the device nothing.
    dev.clear();
    // The file clear.mp3 is on disk but was not loaded in this test; none.wav does not exist.
    audio.unloadEffect("Sound/clear.mp3");
    audio.unloadEffect("Sound/none.wav");
    EXPECT_EQ(dev.count(Kind::UnloadEffect), 0u);
}

TEST_F(MediaAudioTest, AMissingSoundIsLoggedOnceAndNeverPlays) {
    struct Case {
        const char* name;
    };
    // Besides a missing file and an empty name, there is a folder, and a path that runs through a
    // file as if it were a folder. Existing on disk is not enough; the name has to lead to a file.
    const Case cases[] = {{"Sound/none.mp3"}, {""}, {"Sound"}, {"Sound/pi.mp3/x"}};
    int before = audio.playEffect("Sound/pi.mp3");
    dev.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(audio.playEffect(c.name, true), AudioEngine::kInvalidId);
        }
        EXPECT_FALSE(audio.preloadEffect(c.name));
        EXPECT_FALSE(audio.preloadBackgroundMusic(c.name));
        EXPECT_FALSE(audio.playBackgroundMusic(c.name, true));
        // Six failing calls per name, namely three plays, two preloads and the music, share a
        // single log line, so the record of what was reported spans effects and music.
        EXPECT_EQ(logCount(std::string("Sound not found: ") + c.name), 1u);
    }
    EXPECT_TRUE(dev.calls().empty());
    EXPECT_EQ(audio.playingEffectCount(), 0u);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    // Failed plays use up no id.
    EXPECT_EQ(audio.playEffect("Sound/pi.mp3"), before + 1);
}

TEST_F(MediaAudioTest, NamesResolveUnderTheCurrentResourceRoot) {
    // Makes the engine look the name up under the first root; if it kept that failure past the
    // change of root, the play further down would fail.
    EXPECT_EQ(audio.playEffect("Sound/late.wav"), AudioEngine::kInvalidId);
    // Another asset folder that has the file: the name is looked up again there.
    fs::path second = m_root / "second";
    fs::create_directories(second / "Sound");
    std::ofstream(second / "Sound" / "late.wav") << "x";
    FileUtils::instance().setResourceRoot(second.string());
    EXPECT_GT(audio.playEffect("Sound/late.wav"), 0);
    EXPECT_EQ(dev.last(Kind::PlayEffect)->path, (second / "Sound/late.wav").string());
    // Absolute names are used as they are.
    std::string absolute = (m_root / "Sound/hit.wav").string();
    // The root is now the second folder, which has no hit.wav, so the play succeeds through the
    // absolute path alone.
    EXPECT_GT(audio.playEffect(absolute), 0);
    EXPECT_EQ(dev.last(Kind::PlayEffect)->path, absolute);
}

TEST_F(MediaAudioTest, ResetStopsEverythingAndRestoresTheDefaults) {
    audio.setEffectsVolume(0.1f);
    audio.setBackgroundMusicVolume(0.1f);
    audio.playEffect("Sound/point.wav", true);
    audio.playBackgroundMusic("Sound/b20.wav", true);
    audio.reset();
    // The old device must be told to stop before the engine lets go of it; detaching alone would
    // leave the loop and the music sounding there.
    EXPECT_TRUE(dev.loopingIds().empty());
    EXPECT_FALSE(dev.isMusicPlaying());
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 1.0f);
    // The built-in device is in place again and ids start over.
    size_t recorded = dev.calls().size();
    EXPECT_EQ(audio.playEffect("Sound/point.wav", true), 1);
    EXPECT_TRUE(audio.isEffectPlaying(1));
    EXPECT_EQ(dev.calls().size(), recorded);
    audio.setDevice(&dev);
}

TEST_F(MediaAudioTest, EverySoundTheGameNamesIsInTheAssetPackAndPlays) {
    FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
    // The list is kept by hand: a sound newly used by the game is covered once its name is added
    // here.
    const char* sounds[] = {
        "Sound/jihou.mp3",    "Sound/pi.mp3",         "Sound/miss.mp3",        "Sound/lv_clear.mp3",
        "Sound/step.wav",     "Sound/run.mp3",        "Sound/no_jump.wav",     "Sound/jump.mp3",
        "Sound/run_jump.mp3", "Sound/jump2.wav",      "Sound/jump2_super.wav", "Sound/landing.wav",
        "Sound/b20.wav",      "Sound/continue.mp3",   "Sound/clear.mp3",       "Sound/point.wav",
        "Sound/daruma.wav",   "Sound/daruma_big.wav", "Sound/hit.wav",         "Sound/max.mp3",
        "Sound/m14.wav",      "Sound/27.wav"};
    for (const char* name : sounds) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(audio.preloadEffect(name));
        EXPECT_GT(audio.playEffect(name), 0);
    }
    EXPECT_TRUE(audio.playBackgroundMusic("Sound/b20.wav", false));
    EXPECT_TRUE(logLines.empty());
}

TEST_F(MediaAudioTest, PlayingKnownSoundsDoesNotAllocate) {
    if (!testsupport::AllocationCounter::available()) {
        GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
    }
    // The game's own frame-by-frame use, without recording (the sim's set-up).
    audio.setDevice(nullptr);
    // Names beyond the short-string size too.
    audio.playEffect("Sound/point.wav", true); // first use resolves the names
    // This name has 21 characters, more than the 15 that libstdc++ stores inside a std::string, so
    // a call that built a string from it would allocate; Sound/point.wav just fits with 15.
    audio.playEffect("Sound/jump2_super.wav", true);
    audio.playEffect("Sound/hit.wav");
    audio.stopAllEffects();
    testsupport::AllocationCounter::start();
    // Both loops begun in a round are stopped in it, so the set of playing effects does not grow
    // over the 500 rounds; growth could allocate.
    for (int i = 0; i < 500; ++i) {
        int loop = audio.playEffect("Sound/point.wav", true);
        int longName = audio.playEffect("Sound/jump2_super.wav", true);
        audio.playEffect("Sound/hit.wav", false, 1.0f, 0.0f, 0.8f);
        audio.stopEffect(longName);
        audio.pauseAllEffects();
        audio.resumeAllEffects();
        audio.stopEffect(loop);
        (void)audio.isBackgroundMusicPlaying();
    }
    // Counting ends before the check, so that whatever GoogleTest allocates is left out.
    const long allocations = testsupport::AllocationCounter::stop();
    EXPECT_EQ(allocations, 0);
    audio.setDevice(&dev);
}

} // namespace
