// Sound through SDL_mixer on SDL's dummy audio driver (it plays in real time into nothing), and
// silence without any audio device.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>

#include "engine/audio/Audio.h"
#include "engine/backend/sdl/SdlAudioDevice.h"
#include "engine/platform/FileUtils.h"
#include "support/GameTestEnv.h"

using namespace engine;

namespace {

class SdlAudioTest : public ::testing::Test {
  protected:
    void open(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setLogToStderr(false);
        FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        m_device = std::make_unique<SdlAudioDevice>();
        AudioEngine::instance().setDevice(m_device.get());
    }
    void TearDown() override {
        AudioEngine::instance().reset();
        AudioEngine::instance().setDevice(nullptr);
        m_device.reset();
        setLogToStderr(true);
    }
    // The mixer channel an effect plays on (the only one sounding), or -1.
    static int soundingChannel() {
        for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch) {
            if (Mix_Playing(ch)) {
                return ch;
            }
        }
        return -1;
    }
    std::unique_ptr<SdlAudioDevice> m_device;
    AudioEngine& audio() { return AudioEngine::instance(); }
};

// Effects: play (with the effects volume times the gain on their channel), stop by id, pause and
// resume; the volume applies to what already sounds.
TEST_F(SdlAudioTest, EffectsPlayAtTheirVolume) {
    open("dummy");
    ASSERT_TRUE(m_device->isOpen());
    audio().setEffectsVolume(0.5f);
    const int id = audio().playEffect("Sound/run.mp3", true, 1.0f, 0.0f, 0.5f);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(audio().isEffectPlaying(id));
    const int ch = soundingChannel();
    ASSERT_GE(ch, 0);
    EXPECT_EQ(Mix_Volume(ch, -1), MIX_MAX_VOLUME / 4);
    audio().setEffectsVolume(1.0f);
    EXPECT_EQ(Mix_Volume(ch, -1), MIX_MAX_VOLUME / 2);
    // SDL_mixer marks a pause with SDL's tick count, which reads 0 in SDL's first millisecond.
    SDL_Delay(2);
    audio().pauseAllEffects();
    EXPECT_EQ(Mix_Paused(ch), 1);
    EXPECT_FALSE(audio().isEffectPlaying(id)) << "paused is not playing";
    audio().resumeAllEffects();
    EXPECT_EQ(Mix_Paused(ch), 0);
    EXPECT_TRUE(audio().isEffectPlaying(id));
    audio().stopEffect(id);
    EXPECT_FALSE(audio().isEffectPlaying(id));
    EXPECT_EQ(Mix_Playing(ch), 0);
    // A WAV effect too, and its unloading stops it.
    const int wav = audio().playEffect("Sound/hit.wav", true);
    EXPECT_TRUE(audio().isEffectPlaying(wav));
    audio().unloadEffect("Sound/hit.wav");
    EXPECT_FALSE(audio().isEffectPlaying(wav));
}

// Music: one track at the music volume; pause, resume, rewind and stop as the game asks.
TEST_F(SdlAudioTest, MusicPlaysPausesAndTakesItsVolume) {
    open("dummy");
    ASSERT_TRUE(m_device->isOpen());
    audio().setBackgroundMusicVolume(0.3f);
    ASSERT_TRUE(audio().playBackgroundMusic("Sound/jihou.mp3", true));
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 38);
    audio().pauseBackgroundMusic();
    EXPECT_EQ(Mix_PausedMusic(), 1);
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    audio().resumeBackgroundMusic();
    EXPECT_EQ(Mix_PausedMusic(), 0);
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    audio().setBackgroundMusicVolume(1.0f);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
    audio().rewindBackgroundMusic();
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    audio().stopBackgroundMusic(true);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
}

// No audio device: one log line, then silence that answers every call as a silent device does.
TEST_F(SdlAudioTest, NoDeviceIsSilenceNotFailure) {
    testsupport::LogCapture log;
    open("no-such-driver");
    EXPECT_FALSE(m_device->isOpen());
    EXPECT_TRUE(log.contains("no audio device"));
    const int id = audio().playEffect("Sound/hit.wav");
    EXPECT_GT(id, 0);
    EXPECT_FALSE(audio().isEffectPlaying(id)) << "a silent effect has ended at once";
    const int loop = audio().playEffect("Sound/run.mp3", true);
    EXPECT_TRUE(audio().isEffectPlaying(loop));
    EXPECT_TRUE(audio().playBackgroundMusic("Sound/jihou.mp3", true));
    EXPECT_TRUE(audio().isBackgroundMusicPlaying());
    audio().setBackgroundMusicVolume(0.2f);
    EXPECT_FLOAT_EQ(audio().getBackgroundMusicVolume(), 0.2f);
    audio().stopBackgroundMusic();
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
}

} // namespace
