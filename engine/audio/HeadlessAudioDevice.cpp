#include "audio/HeadlessAudioDevice.h"

namespace engine {

namespace {
AudioCall g_discard; // target of record() while recording is off
} // namespace

AudioCall& HeadlessAudioDevice::record(AudioCall::Kind kind) {
    if (!m_recording) {
        g_discard = AudioCall{};
        g_discard.kind = kind;
        return g_discard;
    }
    AudioCall& c = m_calls.emplace_back();
    c.kind = kind;
    return c;
}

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

const AudioCall* HeadlessAudioDevice::last(AudioCall::Kind kind) const {
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->kind == kind) {
            return &*it;
        }
    }
    return nullptr;
}

void HeadlessAudioDevice::onInstalled(float musicVolume, float effectsVolume) {
    m_musicVolume = musicVolume;
    m_effectsVolume = effectsVolume;
}

bool HeadlessAudioDevice::preloadEffect(const std::string& name, const std::string& path) {
    AudioCall& c = record(AudioCall::Kind::PreloadEffect);
    c.name = name;
    c.path = path;
    return true;
}

bool HeadlessAudioDevice::playEffect(int id, const std::string& name, const std::string& path, bool loop,
                                     float pitch, float pan, float gain) {
    AudioCall& c = record(AudioCall::Kind::PlayEffect);
    c.name = name;
    c.path = path;
    c.id = id;
    c.loop = loop;
    c.pitch = pitch;
    c.pan = pan;
    c.gain = gain;
    c.volume = gain * m_effectsVolume;
    if (loop) {
        m_looping.push_back(id);
        m_loopingNames.push_back(name);
    }
    return true;
}

void HeadlessAudioDevice::stopEffect(int id) {
    record(AudioCall::Kind::StopEffect).id = id;
    for (size_t i = 0; i < m_looping.size(); ++i) {
        if (m_looping[i] == id) {
            m_looping.erase(m_looping.begin() + static_cast<std::ptrdiff_t>(i));
            m_loopingNames.erase(m_loopingNames.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

void HeadlessAudioDevice::stopAllEffects() {
    record(AudioCall::Kind::StopAllEffects);
    m_looping.clear();
    m_loopingNames.clear();
}

void HeadlessAudioDevice::pauseAllEffects() {
    record(AudioCall::Kind::PauseAllEffects);
}

void HeadlessAudioDevice::resumeAllEffects() {
    record(AudioCall::Kind::ResumeAllEffects);
}

void HeadlessAudioDevice::unloadEffect(const std::string& name, const std::string& path) {
    AudioCall& c = record(AudioCall::Kind::UnloadEffect);
    c.name = name;
    c.path = path;
    for (size_t i = m_looping.size(); i-- > 0;) {
        if (m_loopingNames[i] == name) {
            m_looping.erase(m_looping.begin() + static_cast<std::ptrdiff_t>(i));
            m_loopingNames.erase(m_loopingNames.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

bool HeadlessAudioDevice::isEffectPlaying(int id) const {
    for (int l : m_looping) {
        if (l == id) {
            return true;
        }
    }
    return false;
}

void HeadlessAudioDevice::setEffectsVolume(float volume) {
    record(AudioCall::Kind::SetEffectsVolume).volume = volume;
    m_effectsVolume = volume;
}

bool HeadlessAudioDevice::preloadMusic(const std::string& name, const std::string& path) {
    AudioCall& c = record(AudioCall::Kind::PreloadMusic);
    c.name = name;
    c.path = path;
    return true;
}

bool HeadlessAudioDevice::playMusic(const std::string& name, const std::string& path, bool loop) {
    AudioCall& c = record(AudioCall::Kind::PlayMusic);
    c.name = name;
    c.path = path;
    c.loop = loop;
    c.volume = m_musicVolume;
    m_musicOn = true;
    return true;
}

void HeadlessAudioDevice::stopMusic(bool releaseData) {
    record(AudioCall::Kind::StopMusic).releaseData = releaseData;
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
    record(AudioCall::Kind::SetMusicVolume).volume = volume;
    m_musicVolume = volume;
}

} // namespace engine
