#pragma once
#include <memory>
#include <string>

#include "engine/audio/AudioDevice.h"

namespace engine {

// Sound through SDL_mixer: effects on mixer channels (gain x effects volume, pan), one music
// track. Without an audio device (none present, or it cannot be opened) it logs one line and
// stays silent: every call still answers as a silent device would (an effect that does not loop
// has ended at once, music plays until stopped), so the game never sees a failure.
class SdlAudioDevice : public AudioDevice {
  public:
    SdlAudioDevice();
    ~SdlAudioDevice() override;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;
    // False when it is silent for want of a device.
    bool isOpen() const;

    void onInstalled(float musicVolume, float effectsVolume) override;
    bool preloadEffect(const std::string& name, const std::string& path) override;
    bool playEffect(int id, const std::string& name, const std::string& path, bool loop, float pitch,
                    float pan, float gain) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void unloadEffect(const std::string& name, const std::string& path) override;
    bool isEffectPlaying(int id) const override;
    void setEffectsVolume(float volume) override;

    bool preloadMusic(const std::string& name, const std::string& path) override;
    bool playMusic(const std::string& name, const std::string& path, bool loop) override;
    void stopMusic(bool releaseData) override;
    void pauseMusic() override;
    void resumeMusic() override;
    void rewindMusic() override;
    bool isMusicPlaying() const override;
    void setMusicVolume(float volume) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
