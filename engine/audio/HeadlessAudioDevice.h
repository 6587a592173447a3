#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace engine {

// One call that reached the device.
struct AudioCall {
    enum class Kind {
        PreloadEffect,
        PlayEffect,
        StopEffect,
        StopAllEffects,
        PauseAllEffects,
        ResumeAllEffects,
        UnloadEffect,
        SetEffectsVolume,
        PreloadMusic,
        PlayMusic,
        StopMusic,
        PauseMusic,
        ResumeMusic,
        RewindMusic,
        SetMusicVolume,
    };
    Kind kind = Kind::PlayEffect;
    std::string name;         // asset name (effects and music calls that name one)
    std::string path;         // the file it resolved to
    int id = 0;               // PlayEffect, StopEffect
    bool loop = false;        // PlayEffect, PlayMusic
    bool releaseData = false; // StopMusic
    // PlayEffect: what it sounds at (gain x effects volume); PlayMusic: the music volume;
    // Set*Volume: the new volume.
    float volume = 0;
    float pitch = 1, pan = 0, gain = 1; // PlayEffect
};

// No sound card: records every call so tests and the sim can check what played, and keeps just
// enough state to answer the engine's questions. With no clock, an effect that does not loop has
// ended as soon as it was played (it is recorded, never "playing"); a looping effect plays until
// stopped. Music, looping or not, plays until stopped (nothing here ends it).
class HeadlessAudioDevice : public AudioDevice {
  public:
    HeadlessAudioDevice();
    const std::vector<AudioCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }
    // Off: calls are carried out but not kept (long sim runs).
    void setRecording(bool on) { m_recording = on; }
    bool isRecording() const { return m_recording; }

    // Calls of a kind, optionally only those naming the given asset.
    size_t count(AudioCall::Kind kind, std::string_view name = {}) const;
    // Played as an effect or as music at least once since the last clear.
    bool wasPlayed(std::string_view name) const;
    size_t playCount(std::string_view name) const { return count(AudioCall::Kind::PlayEffect, name); }
    // The last call of a kind, or null.
    const AudioCall* last(AudioCall::Kind kind) const;
    // Ids of looping effects still sounding (paused ones included), in play order.
    std::vector<int> loopingIds() const;
    float musicVolume() const { return m_musicVolume; }
    float effectsVolume() const { return m_effectsVolume; }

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
    bool isMusicPlaying() const override { return m_musicOn; }
    void setMusicVolume(float volume) override;

  private:
    // Null while not recording.
    AudioCall* record(AudioCall::Kind kind);
    void recordNamed(AudioCall::Kind kind, const std::string& name, const std::string& path);
    struct Looping {
        int id;
        size_t nameHash; // for unloadEffect; a hash keeps playing free of allocations
    };
    std::vector<AudioCall> m_calls;
    std::vector<Looping> m_looping;
    bool m_recording = true;
    bool m_musicOn = false;
    float m_musicVolume = 1;
    float m_effectsVolume = 1;
};

} // namespace engine
