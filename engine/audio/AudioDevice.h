#pragma once
#include <string>

namespace engine {

// What a platform gives the audio engine: something that decodes and sounds files. The engine
// keeps the ids, the volumes and the play/pause state; a device only carries out the calls and
// tells when a sound has ended by itself. The engine forwards every call it receives, so a
// device must treat a call that does not apply (pause with nothing playing) as a no-op.
//
// name is the asset name as the game gave it ("Sound/pi.mp3"), path the resolved file; both
// stay valid for the duration of the call only.
class AudioDevice {
  public:
    virtual ~AudioDevice() = default;

    // Installed into the engine; the current volumes come along so the device starts in step.
    virtual void onInstalled(float musicVolume, float effectsVolume) {
        (void)musicVolume, (void)effectsVolume;
    }

    // Effects: short sounds, several at once. False when the file cannot be decoded.
    virtual bool preloadEffect(const std::string& name, const std::string& path) = 0;
    // gain is the effect's own gain (0..1); the device multiplies the effects volume in.
    virtual bool playEffect(int id, const std::string& name, const std::string& path, bool loop, float pitch,
                            float pan, float gain) = 0;
    virtual void stopEffect(int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    // Frees the decoded data; instances still sounding from it are stopped first.
    virtual void unloadEffect(const std::string& name, const std::string& path) = 0;
    // False once the effect has ended by itself or was stopped. A paused effect still counts.
    virtual bool isEffectPlaying(int id) const = 0;
    virtual void setEffectsVolume(float volume) = 0;

    // Background music: one track at a time.
    virtual bool preloadMusic(const std::string& name, const std::string& path) = 0;
    virtual bool playMusic(const std::string& name, const std::string& path, bool loop) = 0;
    virtual void stopMusic(bool releaseData) = 0;
    virtual void pauseMusic() = 0;
    virtual void resumeMusic() = 0;
    virtual void rewindMusic() = 0;
    // False once a track that does not loop has played to its end.
    virtual bool isMusicPlaying() const = 0;
    virtual void setMusicVolume(float volume) = 0;
};

} // namespace engine
