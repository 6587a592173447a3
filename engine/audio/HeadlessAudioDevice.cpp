/*
 * Stands in for a sound card: play, stop, pause and volume calls go into m_calls while recording
 * is on, and a small playing state is kept in either case. That state is a list of looping
 * effects, a flag for music and two volumes. The engine asks it through isEffectPlaying and
 * isMusicPlaying, while tests read the calls through count, wasPlayed and last. Pausing, resuming
 * and rewinding leave the state alone, since the engine tracks pauses itself.
 */
#include "engine/audio/HeadlessAudioDevice.h"

#include <functional>

namespace engine {

HeadlessAudioDevice::HeadlessAudioDevice() {
    m_looping.reserve(32);
}

// The pointer is into m_calls, so fill it in at once: the next recorded call may move the whole
// list.
AudioCall* HeadlessAudioDevice::record(AudioCall::Kind kind) {
    if (!m_recording) {
        return nullptr; // and no copies of names: the silent device must not allocate
    }
    AudioCall& c = m_calls.emplace_back();
    c.kind = kind;
    return &c;
}

void HeadlessAudioDevice::recordNamed(AudioCall::Kind kind, const std::string& name,
                                      const std::string& path) {
    if (AudioCall* c = record(kind)) {
        c->name = name;
        c->path = path;
    }
}

// An empty name matches every call of the kind: after playing a twice and b once as effects, count
// gives 2 for a and 3 with no name.
size_t HeadlessAudioDevice::count(AudioCall::Kind kind, std::string_view name) const {
    size_t n = 0;
    for (const AudioCall& c : m_calls) {
        if (c.kind == kind && (name.empty() || c.name == name)) {
            ++n;
        }
    }
    return n;
}

bool HeadlessAudioDevice::wasPlayed(std::string_view name) const {
    return count(AudioCall::Kind::PlayEffect, name) > 0 || count(AudioCall::Kind::PlayMusic, name) > 0;
}

// Searches from the newest call back. The pointer holds only until another call is recorded or the
// list is cleared.
const AudioCall* HeadlessAudioDevice::last(AudioCall::Kind kind) const {
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->kind == kind) {
            return &*it;
        }
    }
    return nullptr;
}

// Not recorded, so a count of volume calls leaves out the values handed over on installation.
void HeadlessAudioDevice::onInstalled(float musicVolume, float effectsVolume) {
    m_musicVolume = musicVolume;
    m_effectsVolume = effectsVolume;
}

bool HeadlessAudioDevice::preloadEffect(const std::string& name, const std::string& path) {
    recordNamed(AudioCall::Kind::PreloadEffect, name, path);
    return true;
}

bool HeadlessAudioDevice::playEffect(int id, const std::string& name, const std::string& path, bool loop,
                                     float pitch, float pan, float gain) {
    if (AudioCall* c = record(AudioCall::Kind::PlayEffect)) {
        c->name = name;
        c->path = path;
        c->id = id;
        c->loop = loop;
        c->pitch = pitch;
        c->pan = pan;
        c->gain = gain;
        // Fixed at the moment of playing: gain 0.5 at effects volume 0.8 notes 0.4, and a later
        // volume change does not touch it.
        c->volume = gain * m_effectsVolume;
    }
    if (loop) {
        // Kept even when recording is off, because isEffectPlaying answers from this list.
        m_looping.push_back({id, std::hash<std::string>{}(name)});
    }
    return true;
}

void HeadlessAudioDevice::stopEffect(int id) {
    if (AudioCall* c = record(AudioCall::Kind::StopEffect)) {
        c->id = id;
    }
    std::erase_if(m_looping, [id](const Looping& l) { return l.id == id; });
}

void HeadlessAudioDevice::stopAllEffects() {
    record(AudioCall::Kind::StopAllEffects);
    m_looping.clear();
}

void HeadlessAudioDevice::pauseAllEffects() {
    record(AudioCall::Kind::PauseAllEffects);
}

void HeadlessAudioDevice::resumeAllEffects() {
    record(AudioCall::Kind::ResumeAllEffects);
}

void HeadlessAudioDevice::unloadEffect(const std::string& name, const std::string& path) {
    recordNamed(AudioCall::Kind::UnloadEffect, name, path);
    // Must be the same hash of the same name as in playEffect, or the loops would not be found and
    // would go on playing.
    const size_t h = std::hash<std::string>{}(name);
    std::erase_if(m_looping, [h](const Looping& l) { return l.nameHash == h; });
}

bool HeadlessAudioDevice::isEffectPlaying(int id) const {
    for (const Looping& l : m_looping) {
        if (l.id == id) {
            return true;
        }
    }
    return false;
}

std::vector<int> HeadlessAudioDevice::loopingIds() const {
    std::vector<int> ids;
    for (const Looping& l : m_looping) {
        ids.push_back(l.id);
    }
    return ids;
}

void HeadlessAudioDevice::setEffectsVolume(float volume) {
    if (AudioCall* c = record(AudioCall::Kind::SetEffectsVolume)) {
        c->volume = volume;
    }
    m_effectsVolume = volume;
}

bool HeadlessAudioDevice::preloadMusic(const std::string& name, const std::string& path) {
    recordNamed(AudioCall::Kind::PreloadMusic, name, path);
    return true;
}

bool HeadlessAudioDevice::playMusic(const std::string& name, const std::string& path, bool loop) {
    if (AudioCall* c = record(AudioCall::Kind::PlayMusic)) {
        c->name = name;
        c->path = path;
        c->loop = loop;
        c->volume = m_musicVolume;
    }
    m_musicOn = true;
    return true;
}

void HeadlessAudioDevice::stopMusic(bool releaseData) {
    if (AudioCall* c = record(AudioCall::Kind::StopMusic)) {
        c->releaseData = releaseData;
    }
    m_musicOn = false;
}

void HeadlessAudioDevice::pauseMusic() {
    record(AudioCall::Kind::PauseMusic);
}

void HeadlessAudioDevice::resumeMusic() {
    record(AudioCall::Kind::ResumeMusic);
}

void HeadlessAudioDevice::rewindMusic() {
    record(AudioCall::Kind::RewindMusic);
}

void HeadlessAudioDevice::setMusicVolume(float volume) {
    if (AudioCall* c = record(AudioCall::Kind::SetMusicVolume)) {
        c->volume = volume;
    }
    m_musicVolume = volume;
}

} // namespace engine
