#pragma once
// A director on the desktop backend: SDL's dummy video driver and the software renderer, the
// build's asset pack, content scale 2, a fresh writable directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/ApplicationConfig.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "support/TempDir.h"

namespace sdltest {

class SdlBackendTest : public ::testing::Test {
  protected:
    // geometryOnly: every quad through the batched geometry, as on a GPU, not the software
    // renderer's rectangle copies.
    void open(int width, int height, bool geometryOnly = false) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        engine::setLogToStderr(false);
        engine::SdlBackend::Options o;
        o.width = width;
        o.height = height;
        o.software = true;
        o.vsync = false;
        o.geometryOnly = geometryOnly;
        std::string error;
        m_backend = engine::SdlBackend::create(o, error);
        ASSERT_NE(m_backend, nullptr) << error;
        setUpDirector();
    }
    void setUpDirector() {
        engine::FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        engine::FileUtils::instance().setWritablePath(m_dir.path());
        engine::Director& d = engine::Director::instance();
        d.reset();
        d.setBackend(m_backend.get());
        d.setDesignResolutionSize(320, 480);
        d.setContentScaleFactor(2.0f);
        ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    }
    void close() {
        engine::Director& d = engine::Director::instance();
        d.reset();
        d.setBackend(nullptr);
        m_backend.reset();
    }
    void TearDown() override {
        close();
        engine::setLogToStderr(true);
    }
    engine::Director& director() { return engine::Director::instance(); }
    engine::SdlBackend& backend() { return *m_backend; }
    const testsupport::TempDir& dir() const { return m_dir; }

  private:
    testsupport::TempDir m_dir;
    std::unique_ptr<engine::SdlBackend> m_backend;
};

} // namespace sdltest
