/*
 * Turns requests by asset name into calls on the one installed device, and keeps the ids, volumes
 * and pause state beside it. A name first goes through resolve, which looks up its path and gives
 * back an entry of m_assets; a missing file ends the request there. Playing effects and the
 * current music point into that table, so they must be forgotten whenever it is cleared. A device
 * has no way to call back, so the queries combine the stored state with a fresh question to it.
 */
#include "engine/audio/Audio.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

// Installed when no backend gave a device: keeps the engine's questions answered, records nothing.
HeadlessAudioDevice& silentDevice() {
    static HeadlessAudioDevice d;
    // A headless device records by default, and its list of calls would grow for as long as the
    // game runs.
    d.setRecording(false);
    return d;
}

// The silent device outlives every installation; it must not bring back sounds from before.
AudioDevice* freshSilentDevice() {
    HeadlessAudioDevice& d = silentDevice();
    // Ids start again at 1 after a reset: a loop left here under id 1 would make a new effect 1
    // look as if it still played.
    d.stopAllEffects();
    d.stopMusic(true);
    return &d;
}

// Gives 0 for -0.2 and 1 for 1.7. The test is negated because a plain v < 0 would let NaN through,
// and std::min would hand it back.
float clampUnit(float v) {
    if (!(v >= 0.0f)) { // NaN too
        return 0.0f;
    }
    return std::min(v, 1.0f);
}

const std::string kNoMusic;

} // namespace

AudioEngine& AudioEngine::instance() {
    static AudioEngine e;
    return e;
}

// The silent device is first built in here, before the engine itself is complete, so at exit it is
// destroyed after the engine.
AudioEngine::AudioEngine() : m_device(freshSilentDevice()) {
    m_effects.reserve(64);
    m_assets.reserve(64);
}

void AudioEngine::setDevice(AudioDevice* device) {
    m_device = device ? device : freshSilentDevice();
    forgetPlayingState();
    m_device->onInstalled(m_musicVolume, m_effectsVolume);
}

void AudioEngine::forgetPlayingState() {
    m_effects.clear();
    m_musicState = MusicState::Stopped;
    m_music = nullptr;
}

// The lookup takes the string_view as it is, so a known name costs no new string. The returned
// pointer stays good while the table grows, because an unordered_map does not move its elements on
// a rehash.
AudioEngine::Asset* AudioEngine::resolve(std::string_view name) {
    FileUtils& files = FileUtils::instance();
    if (m_resolvedRoot != files.resourceRoot()) {
        // Assets now come from elsewhere: look every path up again, lazily.
        m_resolvedRoot = files.resourceRoot();
        for (auto& [key, asset] : m_assets) {
            asset.checked = false;
        }
    }
    auto it = m_assets.find(name);
    if (it == m_assets.end()) {
        it = m_assets.emplace(std::string(name), Asset{}).first;
        it->second.name = it->first;
    }
    Asset& a = it->second;
    if (!a.checked) {
        a.path = files.fullPath(a.name);
        a.exists = !a.path.empty() && files.exists(a.path);
        a.checked = true;
    }
    if (!a.exists) {
        if (!a.missingLogged) {
            BV_LOG_WARN("audio", "Sound not found: %s", a.name.c_str());
            a.missingLogged = true;
        }
        return nullptr;
    }
    return &a;
}

// Drops effects the device says have ended; paused ones still count as playing there and stay.
// Running it before each new effect keeps m_effects from growing with every sound played.
void AudioEngine::pruneEnded() {
    std::erase_if(m_effects, [this](const ActiveEffect& e) { return !m_device->isEffectPlaying(e.id); });
}

// --- effects --------------------------------------------------------------------------------

bool AudioEngine::preloadEffect(std::string_view name) {
    Asset* a = resolve(name);
    if (!a) {
        return false;
    }
    if (!m_device->preloadEffect(a->name, a->path)) {
        BV_LOG_WARN("audio", "Sound cannot be loaded: %s", a->name.c_str());
        return false;
    }
    return true;
}

int AudioEngine::playEffect(std::string_view name, bool loop, float pitch, float pan, float gain) {
    Asset* a = resolve(name);
    if (!a) {
        return kInvalidId;
    }
    // Written so that NaN, like 0 and negative values, falls back to normal pitch.
    if (!(pitch > 0.0f)) {
        pitch = 1.0f;
    }
    pan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    gain = clampUnit(gain);
    pruneEnded();
    // The counter moves on before the device is asked, so a refused play uses up its id too. After
    // INT_MAX comes 1, as adding one more would overflow.
    int id = m_nextId;
    // Ids only repeat after two billion plays.
    m_nextId = m_nextId == INT_MAX ? 1 : m_nextId + 1;
    if (!m_device->playEffect(id, a->name, a->path, loop, pitch, pan, gain)) {
        BV_LOG_WARN("audio", "Sound cannot be played: %s", a->name.c_str());
        return kInvalidId;
    }
    m_effects.push_back({id, a, false});
    return id;
}

void AudioEngine::stopEffect(int id) {
    m_device->stopEffect(id);
    std::erase_if(m_effects, [id](const ActiveEffect& e) { return e.id == id; });
}

void AudioEngine::stopAllEffects() {
    m_device->stopAllEffects();
    m_effects.clear();
}

void AudioEngine::pauseAllEffects() {
    m_device->pauseAllEffects();
    pruneEnded();
    for (ActiveEffect& e : m_effects) {
        e.paused = true;
    }
}

void AudioEngine::resumeAllEffects() {
    m_device->resumeAllEffects();
    for (ActiveEffect& e : m_effects) {
        e.paused = false;
    }
}

void AudioEngine::unloadEffect(std::string_view name) {
    auto it = m_assets.find(name);
    if (it == m_assets.end() || !it->second.exists) {
        return; // never loaded: nothing to free
    }
    const Asset* a = &it->second;
    m_device->unloadEffect(a->name, a->path);
    std::erase_if(m_effects, [a](const ActiveEffect& e) { return e.asset == a; });
}

bool AudioEngine::isEffectPlaying(int id) const {
    for (const ActiveEffect& e : m_effects) {
        if (e.id == id) {
            // The device counts a paused effect as playing, so the flag has to be checked here.
            return !e.paused && m_device->isEffectPlaying(id);
        }
    }
    return false;
}

size_t AudioEngine::playingEffectCount() const {
    size_t n = 0;
    for (const ActiveEffect& e : m_effects) {
        if (!e.paused && m_device->isEffectPlaying(e.id)) {
            ++n;
        }
    }
    return n;
}

// --- background music -------------------------------------------------------------------------

bool AudioEngine::preloadBackgroundMusic(std::string_view name) {
    Asset* a = resolve(name);
    if (!a) {
        return false;
    }
    if (!m_device->preloadMusic(a->name, a->path)) {
        BV_LOG_WARN("audio", "Sound cannot be loaded: %s", a->name.c_str());
        return false;
    }
    return true;
}

bool AudioEngine::playBackgroundMusic(std::string_view name, bool loop) {
    Asset* a = resolve(name);
    if (!a) {
        return false; // whatever played before goes on
    }
    if (!m_device->playMusic(a->name, a->path, loop)) {
        BV_LOG_WARN("audio", "Sound cannot be played: %s", a->name.c_str());
        m_musicState = MusicState::Stopped;
        m_music = nullptr;
        return false;
    }
    m_musicState = MusicState::Playing;
    m_music = a;
    return true;
}

void AudioEngine::stopBackgroundMusic(bool releaseData) {
    m_device->stopMusic(releaseData);
    m_musicState = MusicState::Stopped;
    m_music = nullptr;
}

void AudioEngine::pauseBackgroundMusic() {
    m_device->pauseMusic();
    // A pause with nothing playing must leave the state at Stopped, or a later resume would turn
    // it into Playing with no track.
    if (m_musicState == MusicState::Playing) {
        m_musicState = MusicState::Paused;
    }
}

void AudioEngine::resumeBackgroundMusic() {
    m_device->resumeMusic();
    if (m_musicState == MusicState::Paused) {
        m_musicState = MusicState::Playing;
    }
}

void AudioEngine::rewindBackgroundMusic() {
    m_device->rewindMusic();
    if (m_musicState != MusicState::Stopped) {
        m_musicState = MusicState::Playing;
    }
}

// Both halves are needed: the state does not change when a track runs out, and the device may
// still say true for a paused one.
bool AudioEngine::isBackgroundMusicPlaying() const {
    return m_musicState == MusicState::Playing && m_device->isMusicPlaying();
}

// A track that has run out is still named here until a stop, another play or a new device changes
// it. The reference points into m_assets and dies with reset.
const std::string& AudioEngine::currentBackgroundMusic() const {
    return m_music ? m_music->name : kNoMusic;
}

// --- volumes ----------------------------------------------------------------------------------

void AudioEngine::setBackgroundMusicVolume(float volume) {
    m_musicVolume = clampUnit(volume);
    m_device->setMusicVolume(m_musicVolume);
}

void AudioEngine::setEffectsVolume(float volume) {
    m_effectsVolume = clampUnit(volume);
    m_device->setEffectsVolume(m_effectsVolume);
}

void AudioEngine::reset() {
    // The stops go to the device still installed, before the silent one takes its place.
    m_device->stopAllEffects();
    m_device->stopMusic(true);
    forgetPlayingState();
    m_assets.clear();
    m_resolvedRoot.clear();
    m_nextId = 1;
    m_musicVolume = 1.0f;
    m_effectsVolume = 1.0f;
    m_device = freshSilentDevice();
    m_device->onInstalled(m_musicVolume, m_effectsVolume);
}

} // namespace engine
