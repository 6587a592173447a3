// The desktop renderer's picture on each render driver under a real X server (an Xvfb of the
// suite's own): what it leaves out (quads off the view, the layer under an opaque background),
// the fills and pictures it draws without blending and the turned quads it sends as geometry give
// the same picture as the queue drawn the plain way (ReferenceDrawing.h: everything, blended, one
// quad at a time) with the same driver in a window of the same size.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

#include "ReferenceDrawing.h"
#include "common/ApplicationConfig.h"
#include "common/GameRandom.h"
#include "engine/backend/sdl/SdlBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "scene/Game/GameScene.h"
#include "support/CaseNames.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

using namespace engine;

namespace {

// Mesa's GL driver keeps memory it never frees and is unloaded when GL closes: kept loaded, that
// memory stays reachable and LeakSanitizer does not count it as the process's leak.
void keepGlDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/")) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

void turnEverySprite(Node* node, float degrees) {
    if (dynamic_cast<Sprite*>(node)) {
        node->setRotation(node->getRotation() + degrees);
    }
    for (Node* child : node->getChildren()) {
        turnEverySprite(child, degrees);
    }
}

Scene* playOfLevel(int level) {
    GameRandom::Seed(1);
    return GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &level);
}

struct Scenario {
    const char* name;
    int width, height;
    // Runs the director to the frame compared.
    std::function<void(Director&)> play;
    // What the frame must have made the renderer do, so the comparison is not an empty one.
    std::function<void(const SdlBackend::FrameStats&)> exercised;
};

const Scenario kScenarios[] = {
    // The heaviest course at its start: most of it off the view, the play's white layer under the
    // opaque background.
    {"Level99", 640, 960,
     [](Director& d) {
         d.runWithScene(playOfLevel(99));
         d.runFrames(120);
     },
     [](const SdlBackend::FrameStats& s) {
         EXPECT_GT(s.culled, 400);
         EXPECT_EQ(s.hidden, 1);
     }},
    // Every sprite turned: nothing covers the white layer, which is filled; all pictures go as
    // turned geometry.
    {"Level99EverySpriteTurned", 640, 960,
     [](Director& d) {
         d.runWithScene(playOfLevel(99));
         d.runFrames(120);
         turnEverySprite(d.getRunningScene(), 10);
     },
     [](const SdlBackend::FrameStats& s) {
         EXPECT_EQ(s.hidden, 0);
         EXPECT_GT(s.quads, 20);
     }},
    // Not a whole number of pixels a point, with bars at the sides.
    {"Level0Letterboxed", 500, 700,
     [](Director& d) {
         d.runWithScene(playOfLevel(0));
         d.runFrames(90);
     },
     [](const SdlBackend::FrameStats& s) { EXPECT_EQ(s.hidden, 1); }},
    // A fade half way out of the play: the scene under a translucent black.
    {"FadeOutOfThePlay", 640, 960,
     [](Director& d) {
         d.runWithScene(playOfLevel(0));
         d.runFrames(30);
         Scene* plain = Scene::create();
         plain->addChild(LayerColor::create({0, 0, 255, 255}, 320, 480));
         d.replaceScene(TransitionFade(1.0f, plain));
         d.runFrames(15);
     },
     [](const SdlBackend::FrameStats& s) { EXPECT_EQ(s.hidden, 1); }},
};

struct PictureCase {
    std::string driver;
    const Scenario* scenario;
    std::string name;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<PictureCase> pictureCases() {
    std::vector<PictureCase> cases;
    for (const char* driver : {"software", "opengl", "opengles2"}) {
        for (const Scenario& s : kScenarios) {
            std::string name = std::string(driver) + "_" + s.name;
            cases.push_back({driver, &s, name});
        }
    }
    return cases;
}

class SdlRendererTest : public ::testing::TestWithParam<PictureCase> {
  protected:
    static void SetUpTestSuite() {
        s_x = new testsupport::XvfbServer();
        s_started = s_x->start();
    }
    static void TearDownTestSuite() {
        delete s_x;
        s_x = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_started) << "Xvfb could not start (scripts/install-deps installs xvfb)";
        setenv("DISPLAY", s_x->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("SDL_RENDER_DRIVER");
        // No session bus: SDL's use of it would leave libdbus's memory behind.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setLogToStderr(false);
    }
    void TearDown() override {
        Director& d = Director::instance();
        d.reset();
        d.setBackend(nullptr);
        m_backend.reset();
        setLogToStderr(true);
    }

    void open(const std::string& driver, int width, int height) {
        SdlBackend::Options o;
        o.width = width;
        o.height = height;
        o.renderDriver = driver;
        o.vsync = false;
        std::string error;
        m_backend = SdlBackend::create(o, error);
        ASSERT_NE(m_backend, nullptr) << error;
        ASSERT_EQ(m_backend->renderDriver(), driver) << "the " << driver << " renderer is missing here";
        keepGlDriversLoaded();
        FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        FileUtils::instance().setWritablePath(m_dir.path());
        Director& d = Director::instance();
        d.reset();
        d.setBackend(m_backend.get());
        d.setDesignResolutionSize(320, 480);
        d.setContentScaleFactor(2.0f);
        ApplicationConfig::getInstance()->SetDpiScale(1.0f, 1.0f, 1.0f);
    }

    static testsupport::XvfbServer* s_x;
    static bool s_started;
    testsupport::TempDir m_dir;
    std::unique_ptr<SdlBackend> m_backend;
};

testsupport::XvfbServer* SdlRendererTest::s_x = nullptr;
bool SdlRendererTest::s_started = false;

TEST_P(SdlRendererTest, SameAsDrawingEverythingBlended) {
    const PictureCase& c = GetParam();
    const Scenario& s = *c.scenario;
    open(c.driver, s.width, s.height);
    Director& d = Director::instance();
    s.play(d);
    d.drawFrame();
    s.exercised(m_backend->lastFrameStats());

    const SdlBackend::Area a = m_backend->designArea();
    sdltest::ReferenceDrawing reference;
    std::string error;
    ASSERT_TRUE(reference.open(c.driver, s.width, s.height, error)) << error;
    const std::vector<uint32_t> want =
        reference.draw(d.lastFrame(), d.viewScale(), d.viewOffset(), {a.x, a.y, a.w, a.h});

    size_t differing = 0, lit = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const Color4B got = m_backend->pixelAt(x, y);
            const uint32_t p =
                want[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)];
            const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                      b = static_cast<int>(p & 0xff);
            const int diff = std::max({std::abs(got.r - r), std::abs(got.g - g), std::abs(got.b - b)});
            differing += diff > 24 ? 1 : 0;
            lit += r + g + b > 60 ? 1 : 0;
        }
    }
    const size_t area = static_cast<size_t>(a.w) * static_cast<size_t>(a.h);
    EXPECT_GT(lit, area / 2) << "the reference drew the scene";
    EXPECT_LT(differing, area / 400) << differing << " pixels differ of " << area;
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlRendererTest, ::testing::ValuesIn(pictureCases()),
                         testsupport::ByName());

// A screenshot is the design area of the frame drawn last, at the window's pixel size, read from
// the window itself (no offscreen picture is kept).
TEST_F(SdlRendererTest, ScreenshotIsTheDesignAreaOfTheLastFrame) {
    open("software", 500, 700);
    Director& d = Director::instance();
    d.runWithScene(playOfLevel(0));
    d.runFrames(60);
    const std::string path = m_dir.file("shot.png");
    ASSERT_TRUE(m_backend->saveScreenshot(path));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr);
    SDL_Surface* shot = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    const SdlBackend::Area a = m_backend->designArea();
    EXPECT_EQ(shot->w, a.w);
    EXPECT_EQ(shot->h, a.h);
    EXPECT_GT(a.x, 0) << "bars at the sides are not in it";
    int differing = 0;
    for (int y = 0; y < shot->h; y += 7) {
        for (int x = 0; x < shot->w; x += 7) {
            const uint32_t p = static_cast<const uint32_t*>(shot->pixels)[y * (shot->pitch / 4) + x];
            const Color4B c = m_backend->pixelAt(a.x + x, a.y + y);
            differing +=
                (p & 0xffffff) == (static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b)
                    ? 0
                    : 1;
        }
    }
    SDL_FreeSurface(shot);
    EXPECT_EQ(differing, 0);
}

} // namespace
