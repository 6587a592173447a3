// The desktop backend's drawing, read back by pixels: SDL's dummy video driver, the software
// renderer, the generated asset pack.
#include <SDL.h>
#include <SDL_image.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "SdlTestSupport.h"
#include "common/GameRandom.h"
#include "engine/core/Blocking.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ScrollView.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "scene/Game/GameScene.h"
#include "support/CaseNames.h"

using namespace engine;
using sdltest::SdlBackendTest;

namespace {

bool near(Color4B a, Color4B b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(Color4B c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A scene of one colour layer over the whole design area.
Scene* plainScene(Color4B colour) {
    Scene* s = Scene::create();
    s->addChild(LayerColor::create(colour, 320, 480));
    return s;
}

// ---------------------------------------------------------------------------------------------

struct LetterboxCase {
    const char* name;
    int width, height;
};

void PrintTo(const LetterboxCase& c, std::ostream* os) {
    *os << c.name;
}

class LetterboxTest : public SdlBackendTest, public ::testing::WithParamInterface<LetterboxCase> {
  protected:
    void SetUp() override { open(GetParam().width, GetParam().height); }
};

// The design area fills the window show-all; whatever is left is black, and nothing drawn outside
// the design area (a sprite that sticks out) reaches the bars.
TEST_P(LetterboxTest, DesignAreaShowAllWithBlackBars) {
    Scene* s = plainScene({255, 255, 255, 255});
    // Sticks out of the design area on every side.
    s->addChild(LayerColor::create({255, 0, 0, 255}, 2000, 2000), 1);
    s->getChildren().back()->setPosition(-800, -800);
    director().runWithScene(s);
    director().step();

    const LetterboxCase& c = GetParam();
    const float scale = std::min(c.width / 320.0f, c.height / 480.0f);
    const int areaW = static_cast<int>(320 * scale), areaH = static_cast<int>(480 * scale);
    const int left = (c.width - areaW) / 2, top = (c.height - areaH) / 2;
    EXPECT_EQ(director().viewScale(), scale);
    // Inside, near each corner of the design area.
    for (auto [x, y] :
         {std::pair{left + 2, top + 2}, {left + areaW - 3, top + areaH - 3}, {c.width / 2, c.height / 2}}) {
        EXPECT_TRUE(near(backend().pixelAt(x, y), {255, 0, 0, 255}, 0)) << x << "," << y;
    }
    // The bars.
    if (left > 1) {
        EXPECT_TRUE(near(backend().pixelAt(left - 2, c.height / 2), {0, 0, 0, 255}, 0));
        EXPECT_TRUE(near(backend().pixelAt(c.width - left + 1, c.height / 2), {0, 0, 0, 255}, 0));
    }
    if (top > 1) {
        EXPECT_TRUE(near(backend().pixelAt(c.width / 2, top - 2), {0, 0, 0, 255}, 0));
        EXPECT_TRUE(near(backend().pixelAt(c.width / 2, c.height - top + 1), {0, 0, 0, 255}, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, LetterboxTest,
                         ::testing::Values(LetterboxCase{"Exact640x960", 640, 960},
                                           LetterboxCase{"Wide800x800BarsLeftRight", 800, 800},
                                           LetterboxCase{"Tall400x900BarsTopBottom", 400, 900}),
                         testsupport::ByName());

// ---------------------------------------------------------------------------------------------

class SdlPlayDrawTest : public SdlBackendTest {
  protected:
    void SetUp() override { open(640, 960, true); }
    // The window's pixels after the play of the first level has run the given steps.
    std::vector<Color4B> playFrame(int steps) {
        GameRandom::Seed(1);
        int startLevel = 0;
        director().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &startLevel));
        director().runFrames(steps);
        std::vector<Color4B> pixels;
        for (int y = 0; y < 960; ++y) {
            for (int x = 0; x < 640; ++x) {
                pixels.push_back(backend().pixelAt(x, y));
            }
        }
        return pixels;
    }
};

// The play as the game builds it: the RUN button's centre shows the button picture's own centre
// pixel (from the sheet, whatever the sheet's packing), and the frame is drawn in few batches,
// of what shows only.
TEST_F(SdlPlayDrawTest, RunButtonCentreAndBatchedDrawing) {
    int startLevel = 0;
    director().runWithScene(GameScene::scene(GameScene::GAME_SCENE_MODE_NORMAL, &startLevel));
    director().runFrames(5);

    SpriteFrame* frame = SpriteFrameCache::instance().getSpriteFrameByName("btn_run_0.png");
    ASSERT_NE(frame, nullptr);
    SDL_Surface* sheet = IMG_Load(frame->getTexture()->path().c_str());
    ASSERT_NE(sheet, nullptr);
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(sheet, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(sheet);
    const Rect r = frame->getRectInPixels();
    const int cx = static_cast<int>(r.origin.x + r.size.width / 2);
    const int cy = static_cast<int>(r.origin.y + r.size.height / 2);
    const uint32_t p = static_cast<uint32_t*>(argb->pixels)[cy * (argb->pitch / 4) + cx];
    SDL_FreeSurface(argb);
    const Color4B expected{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                           static_cast<uint8_t>(p), 255};

    const Vec2 at = director().designToWindow({108, 48});
    const Color4B got = backend().pixelAt(static_cast<int>(at.x), static_cast<int>(at.y));
    EXPECT_TRUE(near(got, expected, 24)) << "got " << str(got) << ", picture " << str(expected);

    const auto& stats = backend().lastFrameStats();
    EXPECT_GT(stats.quads + stats.culled + stats.hidden, 40);
    EXPECT_GT(stats.culled, 0) << "the course beyond the screen is not drawn";
    EXPECT_EQ(stats.hidden, 1) << "the play's white layer lies under its opaque background";
    EXPECT_LE(stats.drawCalls * 3 / 2, stats.quads) << "one call per run of quads that share a texture";
}

// The software renderer's rectangle copies and the batched geometry give the same picture.
TEST_F(SdlPlayDrawTest, CopiesAndGeometryDrawTheSame) {
    const std::vector<Color4B> geometry = playFrame(90);
    close();
    open(640, 960, false);
    const std::vector<Color4B> copies = playFrame(90);
    ASSERT_EQ(copies.size(), geometry.size());
    size_t differing = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        differing += near(copies[i], geometry[i], 48) ? 0 : 1;
    }
    EXPECT_LT(differing, copies.size() / 200) << "pixels that differ: " << differing;
}

// ---------------------------------------------------------------------------------------------

class SdlNodeDrawTest : public SdlBackendTest {
  protected:
    void SetUp() override {
        open(320, 480);
        // A white 16 x 16 picture of our own.
        SDL_Surface* white = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(white, nullptr, SDL_MapRGBA(white->format, 255, 255, 255, 255));
        m_white = dir().file("white.png");
        ASSERT_EQ(IMG_SavePNG(white, m_white.c_str()), 0);
        SDL_FreeSurface(white);
    }
    Color4B at(Vec2 design) {
        const Vec2 p = director().designToWindow(design);
        return backend().pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    std::string m_white;
};

// Tint multiplies the picture's colour, opacity blends it over what lies below; a sprite scaled,
// turned and flipped covers the box its transform gives.
TEST_F(SdlNodeDrawTest, TintOpacityScaleRotation) {
    director().setContentScaleFactor(1.0f); // the 16-pixel picture is 16 points
    Scene* s = plainScene({0, 0, 255, 255});
    Sprite* tinted = Sprite::create(m_white);
    ASSERT_NE(tinted, nullptr);
    tinted->setPosition(80, 240);
    tinted->setScale(2.0f); // 16 px at content scale 1: 32 x 32 points
    tinted->setColor({255, 0, 0});
    tinted->setOpacity(128);
    s->addChild(tinted);
    Sprite* turned = Sprite::create(m_white);
    turned->setPosition(240, 240);
    turned->setScale(4.0f, 1.0f); // 64 wide, 16 high ...
    turned->setRotation(90);      // ... turned upright: 16 wide, 64 high
    turned->setColor({0, 255, 0});
    turned->setFlippedX(true);
    s->addChild(turned);
    director().runWithScene(s);
    director().step();

    EXPECT_TRUE(near(at({80, 240}), {128, 0, 127, 255}, 3)) << str(at({80, 240}));
    EXPECT_TRUE(near(at({80 + 20, 240}), {0, 0, 255, 255}, 0)) << "outside the 32-point box";
    EXPECT_TRUE(near(at({240, 240 + 28}), {0, 255, 0, 255}, 0)) << "upright after the quarter turn";
    EXPECT_TRUE(near(at({240 + 20, 240}), {0, 0, 255, 255}, 0)) << "no longer wide";
}

// A frame stored a quarter turn clockwise in its sheet shows upright, mirrored when flipped, on
// both drawing paths.
class RotatedFrameTest : public SdlNodeDrawTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        open(320, 480, GetParam());
        // The 16 x 8 picture (top left red, top right green, bottom left blue, bottom right
        // white) turned clockwise into an 8 x 16 sheet: top half blue | red, bottom white | green.
        SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 8, 16, 32, SDL_PIXELFORMAT_ARGB8888);
        auto fill = [&](int x, int y, Uint8 r, Uint8 g, Uint8 b) {
            SDL_Rect q{x, y, 4, 8};
            SDL_FillRect(sheet, &q, SDL_MapRGBA(sheet->format, r, g, b, 255));
        };
        fill(0, 0, 0, 0, 255);
        fill(4, 0, 255, 0, 0);
        fill(0, 8, 255, 255, 255);
        fill(4, 8, 0, 255, 0);
        m_sheet = dir().file("turned.png");
        ASSERT_EQ(IMG_SavePNG(sheet, m_sheet.c_str()), 0);
        SDL_FreeSurface(sheet);
    }
    std::string m_sheet;
};

TEST_P(RotatedFrameTest, ShowsUprightAndMirrored) {
    director().setContentScaleFactor(1.0f);
    Texture* t = TextureCache::instance().addImage(m_sheet);
    ASSERT_NE(t, nullptr);
    SpriteFrame* frame =
        SpriteFrame::create(t, Rect(0, 0, 16, 8), true, {}, Size(16, 8)); // the picture's own size
    Scene* s = plainScene({0, 0, 0, 255});
    Sprite* upright = Sprite::createWithSpriteFrame(frame);
    upright->setScale(4.0f); // 64 x 32 points
    upright->setPosition(160, 360);
    s->addChild(upright);
    Sprite* mirrored = Sprite::createWithSpriteFrame(frame);
    mirrored->setScale(4.0f);
    mirrored->setFlippedX(true);
    mirrored->setPosition(160, 120);
    s->addChild(mirrored);
    director().runWithScene(s);
    director().step();
    const Color4B red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    EXPECT_TRUE(near(at({144, 368}), red, 8)) << str(at({144, 368}));
    EXPECT_TRUE(near(at({176, 368}), green, 8)) << str(at({176, 368}));
    EXPECT_TRUE(near(at({144, 352}), blue, 8)) << str(at({144, 352}));
    EXPECT_TRUE(near(at({176, 352}), white, 8)) << str(at({176, 352}));
    EXPECT_TRUE(near(at({144, 128}), green, 8)) << "mirrored: " << str(at({144, 128}));
    EXPECT_TRUE(near(at({176, 112}), blue, 8)) << "mirrored: " << str(at({176, 112}));
}

INSTANTIATE_TEST_SUITE_P(DrawingPaths, RotatedFrameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "BatchedGeometry" : "RectangleCopies");
                         });

// Pictures and fills laid edge to edge meet without a gap where their edges fall between pixels
// (1.25 pixels a point: a nine-sliced box's slices) on the software renderer's rectangle copies:
// a row of white pictures 13 points wide and a column of white fills 13 points high over blue
// show no blue between their first and last edge.
class MeetingQuadsTest : public SdlNodeDrawTest {
  protected:
    void SetUp() override {
        SdlNodeDrawTest::SetUp();
        close();
        open(400, 600);
    }
};

TEST_F(MeetingQuadsTest, LeaveNoGapBetweenPixels) {
    director().setContentScaleFactor(1.0f);
    Scene* s = plainScene({0, 0, 255, 255});
    constexpr float kSide = 13, kFrom = 10;
    constexpr int kCount = 12;
    for (int i = 0; i < kCount; ++i) {
        Sprite* piece = Sprite::create(m_white);
        ASSERT_NE(piece, nullptr);
        piece->setAnchorPoint({0, 0});
        piece->setScale(kSide / 16.0f);
        piece->setPosition(kFrom + kSide * static_cast<float>(i), 300);
        s->addChild(piece);
        LayerColor* fill = LayerColor::create({255, 255, 255, 255}, 20, kSide);
        fill->setPosition(250, kFrom + kSide * static_cast<float>(i));
        s->addChild(fill);
    }
    director().runWithScene(s);
    director().step();
    const Vec2 rowFrom = director().designToWindow({kFrom, 306});
    const Vec2 rowTo = director().designToWindow({kFrom + kSide * kCount, 306});
    int gaps = 0;
    for (int x = static_cast<int>(rowFrom.x) + 1; x < static_cast<int>(rowTo.x) - 1; ++x) {
        gaps += near(backend().pixelAt(x, static_cast<int>(rowFrom.y)), {255, 255, 255, 255}, 8) ? 0 : 1;
    }
    EXPECT_EQ(gaps, 0) << "pixels between the pictures of the row";
    const Vec2 columnTo = director().designToWindow({260, kFrom});
    const Vec2 columnFrom = director().designToWindow({260, kFrom + kSide * kCount});
    gaps = 0;
    for (int y = static_cast<int>(columnFrom.y) + 1; y < static_cast<int>(columnTo.y) - 1; ++y) {
        gaps += near(backend().pixelAt(static_cast<int>(columnFrom.x), y), {255, 255, 255, 255}, 8) ? 0 : 1;
    }
    EXPECT_EQ(gaps, 0) << "pixels between the fills of the column";
}

// A scroll view shows its content only inside its own rectangle.
TEST_F(SdlNodeDrawTest, ScrollViewClipsItsContent) {
    Scene* s = plainScene({0, 0, 255, 255});
    Node* content = LayerColor::create({255, 255, 0, 255}, 300, 600);
    ScrollView* view = ScrollView::create({100, 100}, content);
    view->setContentSize({300, 600});
    view->setPosition(110, 190);
    s->addChild(view);
    director().runWithScene(s);
    director().step();

    EXPECT_TRUE(near(at({160, 240}), {255, 255, 0, 255}, 0)) << "inside the view";
    EXPECT_TRUE(near(at({150, 295}), {0, 0, 255, 255}, 0)) << "above the view: content cut";
    EXPECT_TRUE(near(at({215, 240}), {0, 0, 255, 255}, 0)) << "right of the view: content cut";
    EXPECT_TRUE(near(at({105, 240}), {0, 0, 255, 255}, 0)) << "left of the view";
}

// ---------------------------------------------------------------------------------------------

// Counts the lit pixels of a label's box, and keeps their pattern.
struct Ink {
    int lit = 0;
    std::vector<bool> pattern;
};

class SdlTextDrawTest : public SdlNodeDrawTest {
  protected:
    Ink draw(const std::string& text, Label** out = nullptr) {
        Scene* s = plainScene({0, 0, 0, 255});
        Label* label = Label::createWithSystemFont(text, "Helvetica", 24);
        label->setPosition(160, 240);
        s->addChild(label);
        director().runWithScene(s);
        director().step();
        if (out) {
            *out = label;
        }
        Ink ink;
        const Rect box = label->getBoundingBox();
        for (float y = box.getMinY(); y < box.getMaxY(); y += 1) {
            for (float x = box.getMinX(); x < box.getMaxX(); x += 1) {
                const bool on = at({x + 0.5f, y + 0.5f}).r > 128;
                ink.lit += on ? 1 : 0;
                ink.pattern.push_back(on);
            }
        }
        return ink;
    }
};

// Japanese text comes out in glyphs from the fallback face: not blank, and two different words
// of the same length do not look alike (missing-glyph boxes would).
TEST_F(SdlTextDrawTest, JapaneseSystemFontLabelShowsGlyphs) {
    const Ink a = draw("ランキング");
    director().reset();
    setUpDirector();
    const Ink b = draw("通信エラー");
    const int area = static_cast<int>(a.pattern.size());
    EXPECT_GT(a.lit, area / 20) << "not blank";
    EXPECT_LT(a.lit, area / 2);
    ASSERT_EQ(a.pattern.size(), b.pattern.size()) << "five wide glyphs each";
    int differing = 0;
    for (size_t i = 0; i < a.pattern.size(); ++i) {
        differing += a.pattern[i] != b.pattern[i] ? 1 : 0;
    }
    EXPECT_GT(differing, a.lit / 4);
}

// A label's picture is made once and drawn again until its text changes; its size comes from the
// real font, not the headless approximation.
TEST_F(SdlTextDrawTest, LabelRenderedOnlyWhenItsTextChanges) {
    Label* label = nullptr;
    draw("Score 100", &label);
    EXPECT_EQ(backend().lastFrameStats().textRenders, 1);
    EXPECT_NE(label->getContentSize().width, Label::approximateSystemTextSize("Score 100", 24, 0).width);
    director().step();
    EXPECT_EQ(backend().lastFrameStats().texts, 1);
    EXPECT_EQ(backend().lastFrameStats().textRenders, 0);
    label->setString("Score 200");
    director().step();
    EXPECT_EQ(backend().lastFrameStats().textRenders, 1);
}

// ---------------------------------------------------------------------------------------------

// A blocking call on the desktop runs off the main thread; the caller still waits for it and gets
// its result. The window is not drawn again while nothing changes (the picture stays as shown),
// and the click that arrived meanwhile is dropped.
TEST_F(SdlNodeDrawTest, BlockingCallKeepsTheWindowAnswering) {
    director().runWithScene(plainScene({0, 255, 0, 255}));
    director().step();
    const uint64_t before = backend().repaintedFrames();
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workThread;
    int result = 0;
    runBlocking([&] {
        workThread = std::this_thread::get_id();
        SDL_Event ev{};
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = 160;
        ev.button.y = 240;
        SDL_PushEvent(&ev);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        result = 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(backend().repaintedFrames(), before) << "nothing to draw anew before the spinner";
    EXPECT_TRUE(near(at({160, 240}), {0, 255, 0, 255}, 0)) << "the last frame is what shows";
    std::vector<InputEvent> input;
    backend().pollInput(director().frameCount(), input);
    EXPECT_TRUE(input.empty()) << "the click made while the game waited is dropped";
}

// The ranking client's request, slow to be answered, runs off the main thread while the window
// shows the wait spinner; the caller gets the answer as from a plain blocking call.
TEST_F(SdlNodeDrawTest, SlowRankingRequestKeepsTheWindowAnswering) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // A server that takes 700 ms to answer.
    std::thread server([listener] {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        char buf[4096];
        (void)recv(c, buf, sizeof buf, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
        (void)send(c, answer, sizeof answer - 1, 0);
        ::close(c);
    });
    director().runWithScene(plainScene({0, 255, 0, 255}));
    director().step();
    const uint64_t before = backend().spinnerFrames();
    QuorrelNetInterfaceEngine client;
    std::string response;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/zembrio/login.php";
    EXPECT_TRUE(client.Post(url, "uuid=a", response, 5000));
    server.join();
    ::close(listener);
    EXPECT_EQ(response, "hello");
    EXPECT_GE(backend().spinnerFrames() - before, 2u) << "the spinner turned while it waited";
}

// The input method's composition shows after the edit box's text while it is typed.
TEST_F(SdlNodeDrawTest, InputMethodCompositionIsShown) {
    Scene* s = plainScene({0, 0, 0, 255});
    EditBox* box = EditBox::create({200, 40});
    box->setPosition(160, 240);
    box->setFontColor(Color3B{255, 255, 255});
    s->addChild(box);
    director().runWithScene(s);
    ASSERT_TRUE(box->beginEditing());
    director().step();
    auto litRightOfTheText = [&] {
        int lit = 0;
        for (float x = 90; x < 250; x += 1) {
            for (float y = 228; y < 252; y += 1) {
                lit += at({x, y}).r > 128 ? 1 : 0;
            }
        }
        return lit;
    };
    const int before = litRightOfTheText();
    SDL_Event ev{};
    ev.type = SDL_TEXTEDITING;
    SDL_strlcpy(ev.edit.text, "\xe3\x81\x8b\xe3\x81\xaa", sizeof ev.edit.text); // かな
    SDL_PushEvent(&ev);
    director().step();
    EXPECT_GT(litRightOfTheText(), before + 40) << "the composition is drawn";
    EXPECT_EQ(box->getText(), "") << "not committed yet";
}

} // namespace
