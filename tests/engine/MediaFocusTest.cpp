// Keyboard and controller focus: which group takes the keys, how the focus moves, what a press, a
// held key, the desktop's back and typing do, in a running scene on the headless backend. Keys come
// in through the backend as a player's would, and the scene hears touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/Focus.h"

using namespace engine;

namespace {

// What the scene heard: "began 1000 (160,244)", "ended ...", "key 6".
using Heard = std::vector<std::string>;

std::string at(Vec2 p) {
    char s[48];
    snprintf(s, sizeof s, "(%g,%g)", static_cast<double>(p.x), static_cast<double>(p.y));
    return s;
}

class MediaFocusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director& d = Director::instance();
        d.reset();
        d.setBackend(&m_backend);
        d.setDesignResolutionSize(320, 480);
        m_scene = Scene::create();
        m_layer = listeningLayer(0);
        d.runWithScene(m_scene);
    }
    void TearDown() override {
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
    }

    // A layer on the scene whose touches and keys are written down.
    Layer* listeningLayer(int z) {
        Layer* layer = Layer::create();
        m_scene->addChild(layer, z);
        TouchAllAtOnceListener touch;
        touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event*) {
            m_heard.push_back("began " + std::to_string(t[0]->getId()) + " " + at(t[0]->getLocation()));
        };
        touch.onTouchesEnded = [this](const std::vector<Touch*>& t, Event*) {
            m_heard.push_back("ended " + std::to_string(t[0]->getId()) + " " + at(t[0]->getLocation()));
        };
        EventDispatcher::instance().addTouchListener(layer, touch);
        KeyboardListener keys;
        keys.onKeyPressed = [this](KeyCode k, Event*) { m_heard.push_back("key " + std::to_string(int(k))); };
        EventDispatcher::instance().addKeyboardListener(layer, keys);
        return layer;
    }
    // A 40 x 20 button centred at (x, y).
    static Node* button(Node* parent, int tag, float x, float y) {
        LayerColor* b = LayerColor::create({200, 200, 200, 255}, 40, 20);
        b->setPosition(x - 20, y - 10);
        parent->addChild(b, 0, tag);
        return b;
    }
    void key(KeyCode k) { event(InputEvent::Kind::KeyPressed, k); }
    void release(KeyCode k) { event(InputEvent::Kind::KeyReleased, k); }
    void event(InputEvent::Kind kind, KeyCode k) {
        InputEvent ev;
        ev.kind = kind;
        ev.key = k;
        m_backend.inject(Director::instance().frameCount(), ev);
        Director::instance().step();
    }
    void type(const std::string& text, TextEdit how = TextEdit::Insert) {
        InputEvent ev;
        ev.kind = InputEvent::Kind::TextInput;
        ev.edit = how;
        ev.text = text;
        m_backend.inject(Director::instance().frameCount(), ev);
        Director::instance().step();
    }
    void edit(TextEdit how) { type("", how); }
    void touch(Vec2 p) {
        const uint64_t f = Director::instance().frameCount();
        m_backend.injectTouch(f, InputEvent::Kind::TouchBegan, 0, p);
        m_backend.injectTouch(f, InputEvent::Kind::TouchEnded, 0, p);
        Director::instance().step();
    }
    Heard take() {
        Heard h;
        h.swap(m_heard);
        return h;
    }
    int focusedTag() {
        Node* b = Focus::instance().focusedButton(m_scene);
        return b ? b->getTag() : -1;
    }
    static std::string press(Vec2 p) {
        const std::string id = std::to_string(Focus::kPressTouchId);
        return "began " + id + " " + at(p) + "|ended " + id + " " + at(p);
    }
    static std::string joined(const Heard& h) {
        std::string s;
        for (const std::string& e : h) {
            s += (s.empty() ? "" : "|") + e;
        }
        return s;
    }

    HeadlessBackend m_backend;
    Scene* m_scene = nullptr;
    Layer* m_layer = nullptr;
    Heard m_heard;
};

// The title's buttons where the title puts them (game start, ranking, then the bottom row).
void titleButtons(Node* layer) {
    const struct {
        int tag;
        float x, y;
    } places[] = {{1, 160, 244}, {2, 160, 181}, {6, 43, 115},  {5, 98, 115},
                  {3, 163, 115}, {4, 227, 113}, {8, 278, 113}, {7, 33, 253}};
    for (const auto& p : places) {
        LayerColor* b = LayerColor::create({200, 200, 200, 255}, 40, 20);
        b->setPosition(p.x - 20, p.y - 10);
        layer->addChild(b, 0, p.tag);
    }
}

// Each arrow goes to the nearest button that way, a button in line winning over a nearer one off to
// the side; where there is none that way the focus stays.
TEST_F(MediaFocusTest, ArrowsGoToTheNearestButtonThatWay) {
    titleButtons(m_layer);
    Focus::instance().addGroup(m_layer, {.buttons = {1, 2, 6, 5, 3, 4, 8, 7}});
    struct Case {
        int from;
        KeyCode key;
        int to;
    };
    const Case cases[] = {
        {1, KeyCode::Down, 2},      {2, KeyCode::Down, 3},     {3, KeyCode::Left, 5},
        {5, KeyCode::Left, 6},      {6, KeyCode::Left, 6},     {3, KeyCode::Right, 4},
        {4, KeyCode::Right, 8},     {8, KeyCode::Right, 8},    {5, KeyCode::Up, 2},
        {2, KeyCode::Up, 1},        {1, KeyCode::Up, 1},       {1, KeyCode::Left, 7},
        {7, KeyCode::Right, 1},     {3, KeyCode::DpadUp, 2},   {2, KeyCode::DpadDown, 3},
        {6, KeyCode::DpadRight, 5}, {8, KeyCode::DpadLeft, 4},
    };
    Focus::instance().setRingShown(true);
    for (const Case& c : cases) {
        // Tab round to the starting button.
        for (int i = 0; i < 8 && focusedTag() != c.from; ++i) {
            key(KeyCode::Tab);
        }
        ASSERT_EQ(focusedTag(), c.from);
        key(c.key);
        EXPECT_EQ(focusedTag(), c.to) << "from " << c.from << " key " << int(c.key);
    }
    EXPECT_TRUE(take().empty()) << "moving presses nothing";
}

// Tab and Shift+Tab go round the buttons in the group's order, both ways, skipping the buttons that
// are not there or hidden; a group may keep its hidden buttons reachable.
TEST_F(MediaFocusTest, TabGoesRoundTheButtonsThatAreThere) {
    for (int tag = 1; tag <= 4; ++tag) {
        button(m_layer, tag, 40.0f * tag, 100);
    }
    m_layer->getChildByTag(2)->setVisible(false);
    Focus::instance().addGroup(m_layer, {.buttons = {1, 2, 3, 4, 5}}); // there is no 5
    Focus::instance().setRingShown(true);
    std::vector<int> seen{focusedTag()};
    for (int i = 0; i < 3; ++i) {
        key(KeyCode::Tab);
        seen.push_back(focusedTag());
    }
    key(KeyCode::BackTab);
    seen.push_back(focusedTag());
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 1, 4}));

    Layer* other = listeningLayer(1);
    for (int tag = 1; tag <= 3; ++tag) {
        button(other, tag, 40.0f * tag, 300)->setVisible(tag != 2);
    }
    Focus::instance().addGroup(other, {.buttons = {1, 2, 3}, .hiddenButtons = true});
    key(KeyCode::Tab);
    EXPECT_EQ(focusedTag(), 2) << "reachable while hidden";
}

// The first key only shows where the focus is; a press then is a touch that begins and ends at the
// focused button's centre (Enter, Space and a controller's A alike); a touch of the player's hides
// the ring again (as does a turn of the wheel), and the next key only shows it.
TEST_F(MediaFocusTest, TheFirstKeyShowsTheRingAndAPressIsATouchAtTheCentre) {
    button(m_layer, 1, 100, 200);
    button(m_layer, 2, 220, 200);
    Focus& focus = Focus::instance();
    focus.addGroup(m_layer, {.buttons = {1, 2}});
    ASSERT_FALSE(focus.ringShown());
    key(KeyCode::Enter);
    EXPECT_TRUE(focus.ringShown());
    EXPECT_TRUE(take().empty()) << "the first key presses nothing";
    for (KeyCode k : {KeyCode::Enter, KeyCode::Space, KeyCode::ButtonA}) {
        key(k);
        EXPECT_EQ(joined(take()), press({100, 200})) << int(k);
    }
    key(KeyCode::Right);
    key(KeyCode::Enter);
    EXPECT_EQ(joined(take()), press({220, 200}));

    touch({10, 10});
    EXPECT_FALSE(focus.ringShown());
    take();
    key(KeyCode::Space);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(focusedTag(), 2) << "the group keeps its focus";
    // A turn of the wheel is the player's hand on the mouse too.
    ASSERT_TRUE(focus.ringShown());
    InputEvent wheel;
    wheel.kind = InputEvent::Kind::MouseScroll;
    wheel.scroll = {0, -1};
    m_backend.inject(Director::instance().frameCount(), wheel);
    Director::instance().step();
    EXPECT_FALSE(focus.ringShown());
    key(KeyCode::Space);
    EXPECT_TRUE(take().empty()) << "the next key only shows the ring again";
    // X and Y press nothing; keys the focus has no use for go on to the listeners.
    key(KeyCode::ButtonX);
    key(KeyCode::Menu);
    EXPECT_EQ(take(), Heard{"key " + std::to_string(int(KeyCode::Menu))});
}

// Of the groups that offer something, the one drawn last takes the keys: a layer above another, a
// later group of the same node; a group not active, on a hidden node, or without a button there,
// is passed over.
TEST_F(MediaFocusTest, TheGroupDrawnLastIsOnTop) {
    Layer* below = Layer::create();
    Layer* above = Layer::create();
    m_scene->addChild(above, 5);
    m_scene->addChild(below, 2);
    button(below, 1, 60, 60);
    button(above, 1, 260, 60);
    button(above, 2, 260, 160);
    bool panelOpen = true;
    Focus& focus = Focus::instance();
    focus.addGroup(above, {.buttons = {1}});
    focus.addGroup(below, {.buttons = {1}});
    focus.addGroup(above, {.buttons = {2}, .active = [&] { return panelOpen; }});
    focus.addGroup(above, {.buttons = {9}}); // nothing there: offers nothing
    focus.setRingShown(true);
    Node* b = focus.focusedButton(m_scene);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getParent(), above);
    EXPECT_EQ(b->getTag(), 2) << "the later group of the same node";
    panelOpen = false;
    EXPECT_EQ(focus.focusedButton(m_scene)->getTag(), 1);
    EXPECT_EQ(focus.focusedButton(m_scene)->getParent(), above);
    above->setVisible(false);
    EXPECT_EQ(focus.focusedButton(m_scene)->getParent(), below);
    above->setVisible(true);
    above->reorderChild(above, 1);
    m_scene->reorderChild(above, 1);
    EXPECT_EQ(focus.focusedButton(m_scene)->getParent(), below) << "now drawn under it";
    // The ring goes round the focused button, outside it.
    const Rect ring = focus.ringRect(m_scene);
    EXPECT_TRUE(ring.containsPoint({40, 50}) && ring.containsPoint({80, 70}));
    EXPECT_LT(ring.getMinX(), 40.0f);
    EXPECT_GT(ring.getMaxY(), 70.0f);
}

// The desktop's back (Escape, a controller's B) presses the top group's back button; without one it
// is the device's back key for the listeners. The device's own back key always goes straight on.
TEST_F(MediaFocusTest, EscapeClosesThePanelElseIsTheBackKey) {
    button(m_layer, 1, 100, 100);
    button(m_layer, 16, 160, 104);
    bool open = true;
    Focus::instance().addGroup(m_layer,
                               {.buttons = {1, 16}, .backButton = 16, .active = [&] { return open; }});
    for (KeyCode k : {KeyCode::Escape, KeyCode::ButtonB}) {
        key(k);
        EXPECT_EQ(joined(take()), press({160, 104})) << int(k) << ", even with the ring hidden";
    }
    key(KeyCode::Back);
    EXPECT_EQ(take(), Heard{"key 6"});
    open = false;
    for (KeyCode k : {KeyCode::Escape, KeyCode::ButtonB, KeyCode::Back}) {
        key(k);
        EXPECT_EQ(take(), Heard{"key 6"}) << int(k);
    }
}

// A held key holds a touch on its button from press to release, once however often the press
// repeats; it takes its key over pressing. Let go after its button has gone, the touch still ends.
TEST_F(MediaFocusTest, HeldKeysHoldATouchOnTheirButton) {
    button(m_layer, 10, 108, 48);
    button(m_layer, 11, 263, 50);
    Focus::instance().addGroup(m_layer, {.holds = {{KeyCode::Space, 10}, {KeyCode::Enter, 11}}});
    const std::string space = std::to_string(Focus::kHoldTouchBase + int(KeyCode::Space));
    const std::string enter = std::to_string(Focus::kHoldTouchBase + int(KeyCode::Enter));
    key(KeyCode::Space);
    key(KeyCode::Space);
    key(KeyCode::Enter);
    release(KeyCode::Space);
    EXPECT_EQ(take(), (Heard{"began " + space + " (108,48)", "began " + enter + " (263,50)",
                             "ended " + space + " (108,48)"}));
    m_layer->removeChildByTag(11);
    release(KeyCode::Enter);
    EXPECT_EQ(take(), Heard{"ended " + enter + " (263,50)"});
    release(KeyCode::Enter);
    key(KeyCode::Down); // no button to move to: nothing
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(Focus::instance().ringShown()) << "holding is no reason to show a ring";
}

// Typing goes into the group's text field, which begins editing at the first character; the box's
// own editing (a character taken away, the keyboard put away) is the box's; the return key (the
// keyboard's, or Enter) ends the editing and presses the submit button; Tab leaves the box for the
// next button. A disabled box takes no typing, and without a box typing goes nowhere.
TEST_F(MediaFocusTest, TypingGoesIntoTheTextFieldAndReturnSubmits) {
    type("x");
    EXPECT_TRUE(take().empty()) << "no box: typing goes nowhere";
    EditBox* box = EditBox::create({200, 40});
    box->setPosition(160, 272);
    m_layer->addChild(box, 0, 5);
    button(m_layer, 3, 160, 127);
    Focus::instance().addGroup(m_layer, {.buttons = {5, 3}, .textField = 5, .submitButton = 3});
    type("ab");
    EXPECT_TRUE(box->isEditing());
    type("c");
    edit(TextEdit::DeleteBackward);
    EXPECT_EQ(box->getText(), "ab");
    edit(TextEdit::Return);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(joined(take()), press({160, 127}));
    type("d");
    key(KeyCode::Enter); // the key, where a keyboard sends it while the box edits
    EXPECT_EQ(joined(take()), press({160, 127}));
    type("e");
    edit(TextEdit::Dismiss);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(box->getText(), "abde");
    EXPECT_EQ(joined(take()), "") << "the keyboard put away, nothing else";
    type("f");
    key(KeyCode::Tab);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(focusedTag(), 3);
    box->setEnabled(false);
    type("g");
    EXPECT_EQ(box->getText(), "abdef");
}

// A controller spells a name into the box it edits: Up and Down turn the last character through the
// letters and digits (round the ends), Right adds one, Left takes one away, A ends and submits.
TEST_F(MediaFocusTest, AControllerSpellsAName) {
    EditBox* box = EditBox::create({200, 40});
    box->setPosition(160, 272);
    box->setMaxLength(8);
    m_layer->addChild(box, 0, 5);
    button(m_layer, 3, 160, 127);
    Focus::instance().addGroup(m_layer, {.buttons = {5, 3}, .textField = 5, .submitButton = 3});
    key(KeyCode::ButtonA); // shows the ring on the box
    key(KeyCode::ButtonA); // presses it: a touch on the box begins editing
    ASSERT_TRUE(box->isEditing());
    take();
    struct Step {
        KeyCode key;
        const char* text;
    };
    const Step steps[] = {{KeyCode::DpadUp, "A"},   {KeyCode::DpadUp, "B"},     {KeyCode::DpadDown, "A"},
                          {KeyCode::DpadDown, "9"}, {KeyCode::DpadRight, "9A"}, {KeyCode::DpadUp, "9B"},
                          {KeyCode::DpadLeft, "9"}, {KeyCode::DpadUp, "A"}};
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(box->getText(), s.text) << int(s.key);
    }
    key(KeyCode::ButtonA);
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(joined(take()), press({160, 127}));
}

// A press whose touch takes its own screen off the stage (a scene change done at once) leaves the
// focus sound: the screen's groups go with it.
TEST_F(MediaFocusTest, APressThatReplacesTheSceneIsSafe) {
    button(m_layer, 1, 100, 100);
    Focus::instance().addGroup(m_layer, {.buttons = {1}});
    TouchAllAtOnceListener leave;
    leave.onTouchesBegan = [](const std::vector<Touch*>&, Event*) {
        Scene* next = Scene::create();
        Director::instance().replaceScene(next);
    };
    EventDispatcher::instance().addTouchListener(m_layer, leave);
    Focus::instance().setRingShown(true);
    key(KeyCode::Enter);
    Director::instance().step();
    EXPECT_EQ(Focus::instance().focusedButton(Director::instance().getRunningScene()), nullptr);
    key(KeyCode::Enter); // nothing left to press
}

// The ring is drawn on top of the frame around the focused button, and only while it shows.
TEST_F(MediaFocusTest, TheRingIsDrawnAroundTheFocusedButton) {
    button(m_layer, 1, 100, 100);
    Focus& focus = Focus::instance();
    focus.addGroup(m_layer, {.buttons = {1}});
    RenderQueue queue;
    focus.draw(queue, m_scene);
    EXPECT_TRUE(queue.commands().empty());
    focus.setRingShown(true);
    focus.draw(queue, m_scene);
    ASSERT_FALSE(queue.commands().empty());
    const Rect ring = focus.ringRect(m_scene);
    for (const DrawCommand& c : queue.commands()) {
        EXPECT_EQ(c.kind, DrawCommand::Kind::ColorRect);
        for (const Vec2& p : c.corners) {
            EXPECT_TRUE(ring.containsPoint(p)) << at(p);
            EXPECT_FALSE(Rect(80, 90, 40, 20).containsPoint({p.x, p.y}) && p.x > 81 && p.x < 119 &&
                         p.y > 91 && p.y < 109)
                << "never over the button itself: " << at(p);
        }
    }
}

} // namespace
