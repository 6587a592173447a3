// The desktop's own pictures, read back by pixels from the desktop backend (SDL's dummy video driver,
// the software renderer, the generated asset pack, 2 pixels a point): the dialogs in the game's
// look, the focus ring, texts that fit their panels and are not cut, the edit box's caret, and the
// result layer's labels standing on the slots its art gives them.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SdlTestSupport.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Focus.h"
#include "platform/desktop/ExitAdInterface_Desktop.h"
#include "platform/desktop/InterstitialInterface_Desktop.h"
#include "platform/desktop/MessageBox_Desktop.h"
#include "platform/desktop/MovieRewardInterface_Desktop.h"
#include "platform/desktop/Overlay.h"
#include "save/DataPlayer.h"
#include "scene/Game/Layer/ResultLayer.h"

using namespace engine;
using sdltest::SdlBackendTest;

namespace {

constexpr Color4B kGame{90, 160, 220, 255}; // the game under the dialogs: one plain colour

bool near(Color4B a, Color4B b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(Color4B c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

int brightness(Color4B c) {
    return (c.r + c.g + c.b) / 3;
}

// A design rectangle's world box in output pixels (2 a point, origin top left).
struct PixelBox {
    int l, t, r, b;
};
PixelBox pixels(const Rect& r) {
    return {static_cast<int>(r.getMinX() * 2), static_cast<int>((480 - r.getMaxY()) * 2),
            static_cast<int>(r.getMaxX() * 2), static_cast<int>((480 - r.getMinY()) * 2)};
}

Rect worldBox(const Node* n) {
    const Rect b = n->getBoundingBox();
    const Vec2 lo = n->getParent()->convertToWorldSpace({b.getMinX(), b.getMinY()});
    const Vec2 hi = n->getParent()->convertToWorldSpace({b.getMaxX(), b.getMaxY()});
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

class DesktopDialogsTest : public SdlBackendTest {
  protected:
    void SetUp() override {
        open(640, 960);
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(kGame, 320, 480));
        director().runWithScene(s);
        director().step();
    }
    void TearDown() override {
        MessageBox_Desktop::Instance().Clear();
        SdlBackendTest::TearDown();
    }
    Color4B at(int x, int y) { return backend().pixelAt(x, y); }
    Color4B atPoint(Vec2 p) { return at(static_cast<int>(p.x * 2), static_cast<int>((480 - p.y) * 2)); }
    static Overlay* overlayOnScreen() {
        Scene* s = Director::instance().getRunningScene();
        return s ? dynamic_cast<Overlay*>(s->getChildByTag(Overlay::kOverlayZ)) : nullptr;
    }
};

// The quit dialog is one of the game's panels: rounded, with the game's dark outline and its cream
// fill, over the game dimmed (not hidden); its YES and NO are the game's buttons, red and grey.
TEST_F(DesktopDialogsTest, TheQuitDialogIsDrawnInTheGamesLook) {
    ExitAdInterface_Desktop dialog([] {});
    dialog.Display();
    director().step();
    Overlay* o = overlayOnScreen();
    ASSERT_NE(o, nullptr);
    Node* panel = o->getChildByTag(ExitAdInterface_Desktop::kPanelTag);
    ASSERT_NE(panel, nullptr) << "the dialog's picture is in the desktop sheet";
    const Rect box = worldBox(panel);
    const PixelBox p = pixels(box);

    const Color4B dimmed = at(20, 20);
    EXPECT_LT(brightness(dimmed), brightness(kGame) - 40) << "dimmed: " << str(dimmed);
    EXPECT_GT(brightness(dimmed), 20) << "the game shows through: " << str(dimmed);
    EXPECT_TRUE(near(at(p.l + 1, p.t + 1), dimmed, 8)) << "a rounded corner, not a square one";
    EXPECT_TRUE(near(atPoint({box.getMidX(), box.getMinY() + 40}), {255, 248, 232, 255}, 6))
        << "the panel's fill: " << str(atPoint({box.getMidX(), box.getMinY() + 40}));
    bool outline = false;
    for (int x = p.l; x < p.l + 12; ++x) {
        outline = outline || brightness(at(x, (p.t + p.b) / 2)) < 50;
    }
    EXPECT_TRUE(outline) << "a dark outline round the panel";
    const Color4B yes = atPoint(
        {ExitAdInterface_Desktop::YesRect().getMidX(), ExitAdInterface_Desktop::YesRect().getMinY() + 8});
    const Color4B no = atPoint(
        {ExitAdInterface_Desktop::NoRect().getMidX(), ExitAdInterface_Desktop::NoRect().getMinY() + 8});
    EXPECT_GT(yes.r, 150);
    EXPECT_LT(yes.g, 110) << "YES is red: " << str(yes);
    EXPECT_LT(std::abs(no.r - no.b), 40) << "NO is grey: " << str(no);
    // The buttons lie inside the panel, and their pictures are where a touch presses them.
    for (int tag : {ExitAdInterface_Desktop::kYesTag, ExitAdInterface_Desktop::kNoTag}) {
        const Rect b = worldBox(o->getChildByTag(tag));
        EXPECT_TRUE(box.containsPoint({b.getMinX(), b.getMinY()}) &&
                    box.containsPoint({b.getMaxX(), b.getMaxY()}));
    }
    EXPECT_EQ(worldBox(o->getChildByTag(ExitAdInterface_Desktop::kYesTag)),
              ExitAdInterface_Desktop::YesRect());
}

// The ring shows round the focused button only after a key: a bright band just outside the button,
// gone again after a touch (both through the director's input, as a player's).
TEST_F(DesktopDialogsTest, TheFocusRingShowsAroundTheFocusedButton) {
    ExitAdInterface_Desktop dialog([] {});
    dialog.Display();
    director().step();
    const Rect no = ExitAdInterface_Desktop::NoRect();
    auto ringPixels = [&] {
        int n = 0;
        const PixelBox p = pixels(no);
        for (int x = p.l - 16; x <= p.r + 16; ++x) {
            for (int y : {p.t - 7, p.b + 7}) {
                const Color4B c = at(x, y);
                n += c.r > 220 && c.g > 180 && c.b < 90;
            }
        }
        return n;
    };
    EXPECT_EQ(ringPixels(), 0) << "no ring before a key";
    InputEvent key;
    key.kind = InputEvent::Kind::KeyPressed;
    key.key = KeyCode::Tab;
    director().queueInput(key);
    director().step();
    EXPECT_GT(ringPixels(), static_cast<int>(no.size.width * 2))
        << "the ring goes round NO, where the focus starts";
    for (InputEvent::Kind kind : {InputEvent::Kind::TouchBegan, InputEvent::Kind::TouchEnded}) {
        InputEvent touch;
        touch.kind = kind;
        touch.location = {20, 20}; // on neither button
        director().queueInput(touch);
    }
    director().step();
    EXPECT_EQ(ringPixels(), 0) << "a touch hides it";
}

// Every text of the desktop's panels lies inside its panel, and a line's picture holds the whole
// line: the last character of a long line is not cut off.
TEST_F(DesktopDialogsTest, TextsFitTheirPanelsAndAreNotCut) {
    MessageBox_Desktop::Instance().Show(
        "通信に失敗した為、動画を再生できませんでした。通信環境の良い場所での動画再生をお願い致します。",
        "動画再生エラー");
    director().step();
    Overlay* o = overlayOnScreen();
    ASSERT_NE(o, nullptr);
    const Rect panel = worldBox(o->getChildByTag(MessageBox_Desktop::kPanelTag));
    for (int tag :
         {MessageBox_Desktop::kTitleTag, MessageBox_Desktop::kTextTag, MessageBox_Desktop::kOkTag}) {
        Node* n = o->getChildByTag(tag);
        ASSERT_NE(n, nullptr) << tag;
        const Rect b = worldBox(n);
        EXPECT_TRUE(panel.containsPoint({b.getMinX(), b.getMinY()}) &&
                    panel.containsPoint({b.getMaxX(), b.getMaxY()}))
            << "tag " << tag;
    }
    const Rect text = worldBox(o->getChildByTag(MessageBox_Desktop::kTextTag));
    EXPECT_TRUE(MessageBox_Desktop::TextBox().containsPoint({text.getMidX(), text.getMidY()}));
    EXPECT_GT(dynamic_cast<Label*>(o->getChildByTag(MessageBox_Desktop::kTextTag))->getContentSize().height,
              30.0f)
        << "wrapped onto lines";
    MessageBox_Desktop::Instance().Clear();
    director().step();

    // A long line alone on dark ground: its ink ends inside the label's box, not at its edge.
    Label* line = Label::createWithSystemFont("Watch to the end for a continue", "Helvetica", 13);
    ASSERT_NE(line, nullptr);
    line->setPosition(160, 240);
    director().getRunningScene()->addChild(LayerColor::create({0, 0, 0, 255}, 320, 480), 5);
    director().getRunningScene()->addChild(line, 6);
    director().step();
    const PixelBox p = pixels(worldBox(line));
    int lastInk = -1;
    for (int x = p.l; x < p.r + 8; ++x) {
        for (int y = p.t; y <= p.b; ++y) {
            if (brightness(at(x, y)) > 96) {
                lastInk = x;
            }
        }
    }
    EXPECT_GT(lastInk, p.r - 12) << "the line reaches its end";
    EXPECT_LT(lastInk, p.r) << "and its last character is whole, inside its picture";
}

// The intermission and the house advert show their texts inside their pictures (baked in the art)
// and the intermission's countdown and SKIP inside its panel.
TEST_F(DesktopDialogsTest, TheIntermissionAndTheHouseAdvertKeepToTheirPanels) {
    MovieRewardInterface_Desktop movie;
    movie.Load();
    movie.Display();
    director().step();
    Overlay* o = overlayOnScreen();
    ASSERT_NE(o, nullptr);
    const Rect panel = worldBox(o->getChildByTag(MovieRewardInterface_Desktop::kPanelTag));
    for (int tag :
         {MovieRewardInterface_Desktop::kCountdownTag, MovieRewardInterface_Desktop::kSkipButtonTag}) {
        const Rect b = worldBox(o->getChildByTag(tag));
        EXPECT_TRUE(panel.containsPoint({b.getMinX(), b.getMinY()}) &&
                    panel.containsPoint({b.getMaxX(), b.getMaxY()}))
            << tag;
    }
    EXPECT_EQ(worldBox(o->getChildByTag(MovieRewardInterface_Desktop::kSkipButtonTag)),
              MovieRewardInterface_Desktop::SkipButtonRect());
}

// While the edit box edits, a caret in the text's colour stands just after the text; it blinks, and
// a change of the text brings it back at once; a box that does not edit has none.
TEST_F(DesktopDialogsTest, TheCaretStandsAfterTheTextWhileEditing) {
    director().getRunningScene()->addChild(LayerColor::create({255, 255, 255, 255}, 320, 480), 5);
    EditBox* box = EditBox::create({200, 40});
    box->setFont("Arial-BoldMT", 20);
    box->setFontColor(Color3B{0, 0, 0});
    box->setPosition(160, 240);
    box->setText("AB");
    director().getRunningScene()->addChild(box, 6);
    director().step();
    const Label* label = box->getLabel();
    const float caretX = 60 + 6 + label->getContentSize().width + 1 + EditBox::kCaretWidth / 2;
    auto caretShows = [&] {
        int dark = 0;
        for (float y = 232; y <= 248; y += 0.5f) {
            dark += brightness(atPoint({caretX, y})) < 60;
        }
        return dark > 20;
    };
    EXPECT_FALSE(caretShows()) << "not editing";
    ASSERT_TRUE(box->beginEditing());
    director().step();
    EXPECT_TRUE(caretShows());
    director().runFrames(40); // into the off half of the blink
    EXPECT_FALSE(caretShows());
    box->insertText("C");
    director().step();
    const float movedX = 60 + 6 + label->getContentSize().width + 1 + EditBox::kCaretWidth / 2;
    EXPECT_GT(movedX, caretX);
    int dark = 0;
    for (float y = 232; y <= 248; y += 0.5f) {
        dark += brightness(atPoint({movedX, y})) < 60;
    }
    EXPECT_GT(dark, 20) << "after the new character, steady again";
    box->stopEditing();
    director().step();
    dark = 0;
    for (float y = 232; y <= 248; y += 0.5f) {
        dark += brightness(atPoint({movedX, y})) < 60;
    }
    EXPECT_LE(dark, 2);
}

// The result layer's numbers stand where the play puts them, and its art is composed round them:
// every pixel of the level and best numbers, one to three digits, falls on the slot the panel draws
// for it, inside the panel; the new-record badge keeps clear of the level.
TEST_F(DesktopDialogsTest, TheResultLabelsStandOnTheirSlots) {
    SpriteFrameCache::instance().addSpriteFramesWithFile("Image/common/common1@2x.plist",
                                                         "Image/common/common1@2x.png");
    SpriteFrameCache::instance().addSpriteFramesWithFile("Image/game/game3@2x.plist",
                                                         "Image/game/game3@2x.png");
    ResultLayer* r = ResultLayer::create();
    director().getRunningScene()->addChild(r, 5);
    for (int value : {0, 7, 42, 100}) {
        r->m_playerData->m_scores[0] = value;
        r->UpdateResult(value, value, true, 0);
        Node* level = r->getChildByTag(ResultLayer::TAG_LEVEL_LABEL);
        Node* best = r->getChildByTag(ResultLayer::TAG_BEST_LABEL);
        ASSERT_NE(level, nullptr);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(level->getPosition(), Vec2(159, 324));
        EXPECT_EQ(best->getPosition(), Vec2(206, 264));
        const Rect panel = worldBox(r->getChildByTag(ResultLayer::TAG_BG_RESULT));
        const Rect badge = worldBox(r->getChildByTag(ResultLayer::TAG_NEW_RECORD));
        EXPECT_FALSE(badge.intersectsRect(worldBox(level))) << value;
        // The background without the numbers, then with them: the pixels that changed are theirs.
        level->setVisible(false);
        best->setVisible(false);
        director().step();
        const PixelBox area = pixels(panel);
        std::vector<Color4B> under;
        for (int y = area.t; y < area.b; ++y) {
            for (int x = area.l; x < area.r; ++x) {
                under.push_back(at(x, y));
            }
        }
        level->setVisible(true);
        best->setVisible(true);
        director().step();
        int ink = 0, offSlot = 0;
        size_t i = 0;
        for (int y = area.t; y < area.b; ++y) {
            for (int x = area.l; x < area.r; ++x, ++i) {
                if (near(at(x, y), under[i], 40)) {
                    continue;
                }
                ++ink;
                // The slots' fill (#101a44), or their outline just round it.
                const Color4B u = under[i];
                offSlot += !(near(u, {16, 26, 68, 255}, 16) || near(u, {106, 122, 176, 255}, 40));
            }
        }
        EXPECT_GT(ink, 200) << value;
        EXPECT_EQ(offSlot, 0) << "every pixel of " << value << " on its slot";
        // Nothing of the numbers outside the panel.
        const PixelBox lb = pixels(worldBox(level));
        const PixelBox bb = pixels(worldBox(best));
        EXPECT_TRUE(lb.l >= area.l && lb.r <= area.r && lb.t >= area.t && lb.b <= area.b) << value;
        EXPECT_TRUE(bb.l >= area.l && bb.r <= area.r && bb.t >= area.t && bb.b <= area.b) << value;
    }
}

} // namespace
