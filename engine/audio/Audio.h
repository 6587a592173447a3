#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace engine {

// Sound effects and background music, by asset name ("Sound/pi.mp3", resolved through
// FileUtils::fullPath). Main thread only.
//
// Behaviour the game can rely on:
// - A sound whose file is missing never fails loudly: it logs "Sound not found: <name>" once per
//   name, does not play, and playEffect returns kInvalidId (-1); playBackgroundMusic and the
//   preloads return false. Nothing reaches the device for it.
// - playEffect returns a new id for every effect that starts: 1, 2, 3, ... (never 0 or below).
//   Stopping an id that has ended or never existed does nothing.
// - An effect is "playing" from playEffect until it ends by itself (the device says so; the
//   headless device ends an effect that does not loop at once), it is stopped, or its sound is
//   unloaded. Paused effects are not playing; resumeAllEffects resumes exactly those that
//   pauseAllEffects paused. Effects started while others are paused play at once.
// - isBackgroundMusicPlaying is true only while music actually sounds: false after pause, stop,
//   or when a track that does not loop has ended. resume continues a paused track (and only
//   that); rewind restarts the current track, paused or not, from its start and plays it.
// - Volumes are 0.0 to 1.0; values outside are clamped, and NaN counts as 0. Effect gain is
//   clamped to 0..1 and pan to -1..1; a pitch that is not above 0 plays at 1.
// - Every other call is forwarded to the device, which treats calls that do not apply as no-ops,
//   so a recording device sees everything the game asked for.
class AudioEngine {
  public:
    static AudioEngine& instance();
    static constexpr int kInvalidId = -1;

    // Not owned. Null installs the built-in silent device (a headless device that does not record).
    // The new device starts with nothing playing and receives the current volumes.
    void setDevice(AudioDevice* device);
    AudioDevice& device() const { return *m_device; }

    // --- effects ----------------------------------------------------------------------
    bool preloadEffect(std::string_view name);
    int playEffect(std::string_view name, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                   float gain = 1.0f);
    void stopEffect(int id);
    void stopAllEffects();
    void pauseAllEffects();
    void resumeAllEffects();
    // Stops what still sounds from it and frees its data; a later play loads it again.
    void unloadEffect(std::string_view name);
    bool isEffectPlaying(int id) const;
    size_t playingEffectCount() const;

    // --- background music ---------------------------------------------------------------
    bool preloadBackgroundMusic(std::string_view name);
    // Replaces whatever music played before.
    bool playBackgroundMusic(std::string_view name, bool loop = false);
    // releaseData frees the decoded track.
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    bool isBackgroundMusicPaused() const { return m_musicState == MusicState::Paused; }
    // The asset name of the current track ("" when stopped).
    const std::string& currentBackgroundMusic() const;

    // --- volumes ------------------------------------------------------------------------
    float getBackgroundMusicVolume() const { return m_musicVolume; }
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume() const { return m_effectsVolume; }
    void setEffectsVolume(float volume);

    // Stops everything, forgets every sound, puts the volumes back to 1, restarts ids at 1 and
    // installs the built-in device. Tests call it between cases; the apps before exit.
    void reset();

  private:
    AudioEngine();
    struct Asset {
        std::string name;
        std::string path;
        bool checked = false; // path resolved and its existence looked up
        bool exists = false;
        bool missingLogged = false;
    };
    struct ActiveEffect {
        int id;
        const Asset* asset;
        bool paused;
    };
    enum class MusicState { Stopped, Playing, Paused };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // The asset when its file exists; null (logged once) otherwise.
    Asset* resolve(std::string_view name);
    void pruneEnded();
    void forgetPlayingState();

    AudioDevice* m_device;
    // Entries are never erased before reset(), so Asset pointers stay valid.
    std::unordered_map<std::string, Asset, NameHash, std::equal_to<>> m_assets;
    std::string m_resolvedRoot; // the resource root the paths were resolved under
    std::vector<ActiveEffect> m_effects;
    int m_nextId = 1;
    MusicState m_musicState = MusicState::Stopped;
    const Asset* m_music = nullptr;
    float m_musicVolume = 1.0f;
    float m_effectsVolume = 1.0f;
};

} // namespace engine
