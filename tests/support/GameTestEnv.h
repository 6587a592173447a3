#pragma once
// A headless engine set up as the game runs it, with a private writable directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "engine/audio/Audio.h"
#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "save/FileDispatcher.h"
#include "save/FileInterfaceEngine.h"
#include "support/TempDir.h"

namespace testsupport {

// Captures log lines while alive.
class LogCapture {
  public:
    LogCapture() {
        m_old = engine::setLogSink([this](const std::string& line) { m_lines.push_back(line); });
    }
    ~LogCapture() { engine::setLogSink(std::move(m_old)); }
    const std::vector<std::string>& lines() const { return m_lines; }
    bool contains(const std::string& text) const {
        for (const auto& l : m_lines) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const auto& l : m_lines) {
            n += l == text ? 1 : 0;
        }
        return n;
    }
    void clear() { m_lines.clear(); }

  private:
    engine::LogSink m_old;
    std::vector<std::string> m_lines;
};

// gtest fixture: the director on a headless backend, the asset pack of the build, content
// scale 2 and DPI scale 1 as after launch, a fresh writable directory, random seed 1.
class GameTestEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::setLogToStderr(false);
        engine::FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        engine::FileUtils::instance().setWritablePath(m_dir.path());
        engine::FileUtils::instance().setLegacyWritablePath("");
        auto& d = engine::Director::instance();
        d.reset();
        d.setBackend(&m_backend);
        d.setDesignResolutionSize(320, 480);
        d.setContentScaleFactor(2.0f);
        ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
        engine::AudioEngine::instance().setDevice(&m_audio);
        FileDispatcher::getInstance()->SetInterface(new FileInterfaceEngine);
        GameRandom::Seed(1);
    }
    void TearDown() override {
        auto& d = engine::Director::instance();
        d.reset();
        d.setBackend(nullptr);
        engine::AudioEngine::instance().setDevice(nullptr);
        engine::setLogToStderr(true);
    }
    void runFrames(int n) { engine::Director::instance().runFrames(n); }
    uint64_t frame() const { return engine::Director::instance().frameCount(); }
    // A touch that begins at the next frame and ends `hold` frames later.
    void tap(engine::Vec2 p, int id = 1, int hold = 1) {
        m_backend.injectTouch(frame(), engine::InputEvent::Kind::TouchBegan, id, p);
        m_backend.injectTouch(frame() + static_cast<uint64_t>(hold), engine::InputEvent::Kind::TouchEnded, id,
                              p);
    }

    TempDir m_dir;
    engine::HeadlessBackend m_backend;
    engine::HeadlessAudioDevice m_audio; // records what the game asked to play
};

} // namespace testsupport
