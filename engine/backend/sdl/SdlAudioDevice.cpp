/*
 * Plays effects and music through SDL_mixer, or hands the calls to a silent headless device when
 * no audio output could be opened; Impl::open picks between the two. Decoded files are cached by
 * path, and each entry in voices describes the mixer channel of the same index, which is how an
 * engine id finds its channel. The caches own their data, so whatever sounds from it is halted
 * before it is freed. Volumes are kept in Impl and applied again whenever something starts.
 */
#include "engine/backend/sdl/SdlAudioDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/base/Log.h"

namespace engine {
namespace {
constexpr int kChannels = 32;
constexpr int kMaxChannels = 128;

// SDL_mixer volumes are whole numbers from 0 to 128: 0.5 becomes 64. The clamp also keeps out
// negative values, which the mixer would take as a query and not as a volume.
int mixVolume(float v) {
    return std::clamp(static_cast<int>(std::lround(v * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}
} // namespace

struct SdlAudioDevice::Impl {
    bool open = false;
    // Answers every call while there is no device.
    HeadlessAudioDevice silent;
    std::unordered_map<std::string, Mix_Chunk*> chunks; // by path
    std::unordered_map<std::string, Mix_Music*> tracks; // by path
    struct Voice {
        int id = 0; // 0: free
        Mix_Chunk* chunk = nullptr;
        float gain = 1;
    };
    std::vector<Voice> voices;
    // Stays set after a plain stop, so that a later stop with releaseData can still free the
    // track.
    Mix_Music* music = nullptr;
    std::string musicPath;
    bool musicLoops = false;
    float musicVolume = 1, effectsVolume = 1;

    // A failed load is not cached, so the next request for the path tries the file again.
    Mix_Chunk* chunk(const std::string& path) {
        if (auto it = chunks.find(path); it != chunks.end()) {
            return it->second;
        }
        Mix_Chunk* c = Mix_LoadWAV(path.c_str());
        if (!c) {
            BV_LOG_WARN("audio", "Sound not decoded: %s (%s)", path.c_str(), Mix_GetError());
            return nullptr;
        }
        chunks.emplace(path, c);
        return c;
    }

    Mix_Music* track(const std::string& path) {
        if (auto it = tracks.find(path); it != tracks.end()) {
            return it->second;
        }
        Mix_Music* m = Mix_LoadMUS(path.c_str());
        if (!m) {
            BV_LOG_WARN("audio", "Music not decoded: %s (%s)", path.c_str(), Mix_GetError());
            return nullptr;
        }
        tracks.emplace(path, m);
        return m;
    }

    int channelOf(int id) const {
        for (size_t ch = 0; ch < voices.size(); ++ch) {
            if (voices[ch].id == id) {
                return static_cast<int>(ch);
            }
        }
        return -1;
    }
};

// When a step fails, those before it are undone and open stays false, so the destructor has
// nothing left to shut down.
SdlAudioDevice::SdlAudioDevice() : m_impl(std::make_unique<Impl>()) {
    m_impl->silent.setRecording(false);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        BV_LOG_WARN("audio", "no audio device (%s): the game plays silent", SDL_GetError());
        return;
    }
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        BV_LOG_WARN("audio", "no audio device (%s): the game plays silent", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m_impl->open = true;
    m_impl->voices.resize(static_cast<size_t>(Mix_AllocateChannels(kChannels)));
}

SdlAudioDevice::~SdlAudioDevice() {
    if (!m_impl->open) {
        return;
    }
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [path, c] : m_impl->chunks) {
        Mix_FreeChunk(c);
    }
    for (auto& [path, m] : m_impl->tracks) {
        Mix_FreeMusic(m);
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioDevice::isOpen() const {
    return m_impl->open;
}

void SdlAudioDevice::onInstalled(float musicVolume, float effectsVolume) {
    m_impl->silent.onInstalled(musicVolume, effectsVolume);
    setMusicVolume(musicVolume);
    setEffectsVolume(effectsVolume);
}

bool SdlAudioDevice::preloadEffect(const std::string& name, const std::string& path) {
    if (!m_impl->open) {
        return m_impl->silent.preloadEffect(name, path);
    }
    return m_impl->chunk(path) != nullptr;
}

bool SdlAudioDevice::playEffect(int id, const std::string& name, const std::string& path, bool loop,
                                float pitch, float pan, float gain) {
    Impl& im = *m_impl;
    if (!im.open) {
        return im.silent.playEffect(id, name, path, loop, pitch, pan, gain);
    }
    Mix_Chunk* c = im.chunk(path);
    if (!c) {
        return false;
    }
    // For a channel the loop count is the number of repeats: 0 plays once, -1 repeats without end.
    // Channel -1 means the first free one.
    int ch = Mix_PlayChannel(-1, c, loop ? -1 : 0);
    // The count doubles from 32 to 64 and then 128. At 128 it stops growing, and an effect that
    // finds no free channel is refused.
    if (ch < 0 && static_cast<int>(im.voices.size()) < kMaxChannels) {
        // Every channel busy: a few more.
        im.voices.resize(static_cast<size_t>(Mix_AllocateChannels(static_cast<int>(im.voices.size()) * 2)));
        ch = Mix_PlayChannel(-1, c, loop ? -1 : 0);
    }
    if (ch < 0 || ch >= static_cast<int>(im.voices.size())) {
        return false;
    }
    // Overwrites whatever the channel played before, so an old id is no longer found and cannot
    // stop the new sound.
    im.voices[static_cast<size_t>(ch)] = {id, c, gain};
    // A channel keeps its volume from one sound to the next, so it is set on each play: gain 0.5
    // at effects volume 0.5 gives 32 of 128.
    Mix_Volume(ch, mixVolume(gain * im.effectsVolume));
    // Pitch is always 1 in this game; SDL_mixer has no pitch of its own.
    const auto left = static_cast<Uint8>(std::lround(255 * std::clamp(1.0f - pan, 0.0f, 1.0f)));
    // The near side stays full and the far side is turned down: pan 0.5 gives left 128 and right
    // 255, pan 0 gives 255 on both.
    const auto right = static_cast<Uint8>(std::lround(255 * std::clamp(1.0f + pan, 0.0f, 1.0f)));
    Mix_SetPanning(ch, left, right);
    return true;
}

void SdlAudioDevice::stopEffect(int id) {
    Impl& im = *m_impl;
    if (!im.open) {
        im.silent.stopEffect(id);
        return;
    }
    if (const int ch = im.channelOf(id); ch >= 0) {
        Mix_HaltChannel(ch);
        im.voices[static_cast<size_t>(ch)] = {};
    }
}

void SdlAudioDevice::stopAllEffects() {
    if (!m_impl->open) {
        m_impl->silent.stopAllEffects();
        return;
    }
    Mix_HaltChannel(-1);
    std::fill(m_impl->voices.begin(), m_impl->voices.end(), Impl::Voice{});
}

void SdlAudioDevice::pauseAllEffects() {
    if (!m_impl->open) {
        m_impl->silent.pauseAllEffects();
        return;
    }
    Mix_Pause(-1);
}

void SdlAudioDevice::resumeAllEffects() {
    if (!m_impl->open) {
        m_impl->silent.resumeAllEffects();
        return;
    }
    Mix_Resume(-1);
}

void SdlAudioDevice::unloadEffect(const std::string& name, const std::string& path) {
    Impl& im = *m_impl;
    if (!im.open) {
        im.silent.unloadEffect(name, path);
        return;
    }
    auto it = im.chunks.find(path);
    if (it == im.chunks.end()) {
        return;
    }
    for (size_t ch = 0; ch < im.voices.size(); ++ch) {
        // Cleared before the chunk is freed, so no voice is left pointing to it.
        if (im.voices[ch].chunk == it->second) {
            Mix_HaltChannel(static_cast<int>(ch));
            im.voices[ch] = {};
        }
    }
    Mix_FreeChunk(it->second);
    im.chunks.erase(it);
}

bool SdlAudioDevice::isEffectPlaying(int id) const {
    const Impl& im = *m_impl;
    if (!im.open) {
        return im.silent.isEffectPlaying(id);
    }
    const int ch = im.channelOf(id);
    // Mix_Playing is also true for a paused channel, as the engine expects. Once the sound has run
    // out it gives 0, even though the voice entry still holds the id.
    return ch >= 0 && Mix_Playing(ch) != 0;
}

void SdlAudioDevice::setEffectsVolume(float volume) {
    Impl& im = *m_impl;
    im.silent.setEffectsVolume(volume);
    im.effectsVolume = std::clamp(volume, 0.0f, 1.0f);
    if (!im.open) {
        return;
    }
    for (size_t ch = 0; ch < im.voices.size(); ++ch) {
        if (im.voices[ch].id != 0) {
            // Worked out from the stored gain each time: at gain 0.5, going from volume 1 to 0.5
            // takes the channel from 64 to 32.
            Mix_Volume(static_cast<int>(ch), mixVolume(im.voices[ch].gain * im.effectsVolume));
        }
    }
}

bool SdlAudioDevice::preloadMusic(const std::string& name, const std::string& path) {
    if (!m_impl->open) {
        return m_impl->silent.preloadMusic(name, path);
    }
    return m_impl->track(path) != nullptr;
}

bool SdlAudioDevice::playMusic(const std::string& name, const std::string& path, bool loop) {
    Impl& im = *m_impl;
    if (!im.open) {
        return im.silent.playMusic(name, path, loop);
    }
    Mix_Music* m = im.track(path);
    if (!m) {
        return false;
    }
    im.music = m;
    im.musicPath = path;
    im.musicLoops = loop;
    Mix_VolumeMusic(mixVolume(im.musicVolume));
    // For music the count is the number of plays, so once is 1 here and not 0.
    return Mix_PlayMusic(m, loop ? -1 : 1) == 0;
}

void SdlAudioDevice::stopMusic(bool releaseData) {
    Impl& im = *m_impl;
    if (!im.open) {
        im.silent.stopMusic(releaseData);
        return;
    }
    Mix_HaltMusic();
    if (releaseData && im.music) {
        // Taken out of the cache before it is freed, or the next play of this path would find a
        // dead pointer. Other tracks stay cached.
        im.tracks.erase(im.musicPath);
        Mix_FreeMusic(im.music);
        im.music = nullptr;
        im.musicPath.clear();
    }
}

void SdlAudioDevice::pauseMusic() {
    if (!m_impl->open) {
        m_impl->silent.pauseMusic();
        return;
    }
    Mix_PauseMusic();
}

void SdlAudioDevice::resumeMusic() {
    if (!m_impl->open) {
        m_impl->silent.resumeMusic();
        return;
    }
    Mix_ResumeMusic();
}

void SdlAudioDevice::rewindMusic() {
    Impl& im = *m_impl;
    if (!im.open) {
        im.silent.rewindMusic();
        return;
    }
    if (im.music) {
        // Playing the track again starts it from the beginning with its loop setting, and also
        // ends a pause.
        Mix_PlayMusic(im.music, im.musicLoops ? -1 : 1);
    }
}

bool SdlAudioDevice::isMusicPlaying() const {
    if (!m_impl->open) {
        return m_impl->silent.isMusicPlaying();
    }
    // Still true while music is paused; the engine keeps that state itself.
    return Mix_PlayingMusic() != 0;
}

void SdlAudioDevice::setMusicVolume(float volume) {
    Impl& im = *m_impl;
    im.silent.setMusicVolume(volume);
    im.musicVolume = std::clamp(volume, 0.0f, 1.0f);
    if (im.open) {
        Mix_VolumeMusic(mixVolume(im.musicVolume));
    }
}

} // namespace engine
