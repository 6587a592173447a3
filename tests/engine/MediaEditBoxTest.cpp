// The one-line edit box: length limits in characters, what typing may put in, the placeholder,
// the delegate's notices through real touches, and its drawing, in a running scene on the
// headless backend with the real asset pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/EditBox.h"

using namespace engine;

namespace {

// Turns each notice into a line of text, so that a test can compare kind, order and typed text
// with one list. take() hands out the lines and empties the list, so a check covers the notices
// since the take() before it. The prefix tells two recorders apart when both are at work.
class Recorder : public EditBoxDelegate {
  public:
    explicit Recorder(std::string prefix = "") : m_prefix(std::move(prefix)) {}
    void editBoxEditingDidBegin(EditBox*) override { events.push_back(m_prefix + "begin"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override {
        events.push_back(m_prefix + "changed:" + text);
    }
    void editBoxEditingDidEnd(EditBox*) override { events.push_back(m_prefix + "end"); }
    void editBoxReturn(EditBox*) override { events.push_back(m_prefix + "return"); }
    std::vector<std::string> take() {
        std::vector<std::string> e;
        e.swap(events);
        return e;
    }
    std::vector<std::string> events;

  private:
    std::string m_prefix;
};

using Events = std::vector<std::string>;

// Runs a real scene on a HeadlessBackend: touches, keys and text are put in the backend's queue
// for a given frame and reach the box when the Director runs that frame. Tests also call the box
// directly; those calls take effect without a frame, but what is drawn changes with the next one.
class MediaEditBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        Director::instance().setDesignResolutionSize(320, 480);
        m_oldScale = Director::instance().getContentScaleFactor();
        Director::instance().setContentScaleFactor(2.0f); // the sheets are @2x
        m_oldRoot = FileUtils::instance().resourceRoot();
        FileUtils::instance().setResourceRoot(BOXVAULT_TEST_RESOURCE_DIR);
        scene = Scene::create();
        layer = Layer::create();
        scene->addChild(layer);
        Director::instance().runWithScene(scene);
    }
    void TearDown() override {
        // The backend is a member of the fixture, so the Director has to be reset and then lose
        // its pointer to it before the fixture is destroyed.
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
        Director::instance().setContentScaleFactor(m_oldScale);
        FileUtils::instance().setResourceRoot(m_oldRoot);
    }
    // The registration scene's box: 268 x 63 at (160, 272).
    EditBox* addBox(Recorder* delegate, Vec2 at = {160, 272}, Size size = {268, 63}) {
        EditBox* box = EditBox::create(size);
        box->setPosition(at);
        box->setDelegate(delegate);
        layer->addChild(box, 5, 5);
        return box;
    }
    void touch(Vec2 p) {
        static int id = 100;
        // The press falls in the coming frame and the release in the one after, so two frames have
        // to run for the touch to be complete. The id counts on from touch to touch, so a new
        // touch is not taken for an earlier one.
        uint64_t f = Director::instance().frameCount();
        ++id;
        backend.injectTouch(f, InputEvent::Kind::TouchBegan, id, p);
        backend.injectTouch(f + 1, InputEvent::Kind::TouchEnded, id, p);
        Director::instance().runFrames(2);
    }
    // Draws one frame and gives its first system text, or null if there is none. The pointer leads
    // into the Director's last frame, so callers ask again after changing the box or running
    // another frame.
    const DrawCommand* drawnText() {
        backend.setKeepFrames(true);
        Director::instance().runFrames(1);
        for (const DrawCommand& c : Director::instance().lastFrame().commands()) {
            if (c.kind == DrawCommand::Kind::SystemText) {
                return &c;
            }
        }
        return nullptr;
    }

    HeadlessBackend backend;
    // Neither pointer owns anything: scene and layer live on through the running scene, so they
    // must not be used once replaceScene has taken it away.
    Scene* scene = nullptr;
    Layer* layer = nullptr;

  private:
    float m_oldScale = 1;
    std::string m_oldRoot;
};

TEST_F(MediaEditBoxTest, TypingKeepsToTheMaximumInCharactersAndNeverSplitsOne) {
    using Mode = EditBox::InputMode;
    struct Case {
        const char* what;
        int maxLength;
        Mode mode;
        std::vector<std::string> typed;
        std::string want;
    };
    // In the emoji row "ab" and three emoji make 5 characters, so 3 of the next five fit. The
    // ill-formed bytes are a stray 0xff, a lead byte with nothing after it, an encoded surrogate
    // and an overlong form. Numeric keeps the decimal point as well. Some literals are split after
    // a hex escape, since the escape would swallow a following b, c or e.
    const Case cases[] = {
        {"latin cut at 8", 8, Mode::SingleLine, {"abcdefghij"}, "abcdefgh"},
        {"japanese: 8 characters, 24 bytes",
         8,
         Mode::SingleLine,
         {"やまだたろうさんです"},
         "やまだたろうさん"},
        {"japanese one by one", 3, Mode::SingleLine, {"や", "ま", "だ", "た"}, "やまだ"},
        {"emoji are 4 bytes, one character", 8, Mode::Any, {"ab", "😀😀😀", "日本語です"}, "ab😀😀😀日本語"},
        {"the last character that fits is a 4-byte one", 3, Mode::Any, {"a", "b😀c"}, "ab😀"},
        {"a full box takes nothing", 2, Mode::Any, {"日本", "語", "x"}, "日本"},
        {"no limit", 0, Mode::Any, {"abcdefghij", "やまだたろうさんです"}, "abcdefghijやまだたろうさんです"},
        {"line breaks and control characters stay out",
         8,
         Mode::SingleLine,
         {"ab\ncd\t", "\r\x7f"
                      "e"},
         "abcde"},
        {"ill-formed bytes are dropped",
         8,
         Mode::Any,
         {"a\xff"
          "b\xc3",
          "\xed\xa0\x80"
          "c\xc0\xaf"},
         "abc"},
        {"a character cut in two is no character", 8, Mode::Any, {"\xe6\x97", "\xa5"}, ""},
        {"numeric takes digits and signs", 8, Mode::Numeric, {"12a-3.4", "日5"}, "12-3.45"},
    };
    Recorder rec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditBox* box = addBox(&rec);
        box->setMaxLength(c.maxLength);
        box->setInputMode(c.mode);
        ASSERT_TRUE(box->beginEditing());
        // A piece is checked on its own, so the two halves of a split character are both dropped
        // instead of being joined.
        for (const std::string& t : c.typed) {
            box->insertText(t);
        }
        EXPECT_EQ(box->getText(), c.want);
        // While the text is empty the label holds the placeholder instead.
        EXPECT_EQ(box->getLabel()->getString(), c.want.empty() ? box->getPlaceholder() : c.want);
        // The box is still being edited here, so this also covers that taking it off its parent
        // ends the editing, as checked after the loop.
        box->removeFromParent();
    }
    EXPECT_EQ(EditBox::active(), nullptr);
}

TEST_F(MediaEditBoxTest, SetTextAndAShorterLimitAlsoCutBetweenCharacters) {
    EditBox* box = addBox(nullptr);
    box->setMaxLength(4);
    box->setText("日本語のテキスト");
    EXPECT_EQ(box->getText(), "日本語の");
    box->setMaxLength(2);
    EXPECT_EQ(box->getText(), "日本");
    box->setMaxLength(0);
    box->setText("😀a😀b\n");
    EXPECT_EQ(box->getText(), "😀a😀b");
    // Keeps 4 + 1 + 4 = 9 of the 10 bytes; a limit counted in bytes would cut inside the first
    // emoji.
    box->setMaxLength(3);
    EXPECT_EQ(box->getText(), "😀a😀");
}

TEST_F(MediaEditBoxTest, DeleteBackwardRemovesOneWholeCharacter) {
    Recorder rec;
    EditBox* box = addBox(&rec);
    // Characters of one, two, three and four bytes, so each UTF-8 length is deleted once.
    box->setText("aé日😀");
    ASSERT_TRUE(box->beginEditing());
    rec.take();
    const char* expected[] = {"aé日", "aé", "a", ""};
    for (const char* want : expected) {
        EXPECT_TRUE(box->deleteBackward());
        EXPECT_EQ(box->getText(), want);
    }
    // Deleting from an empty box is refused and gives no notice: five calls, but four changes in
    // the list below.
    EXPECT_FALSE(box->deleteBackward());
    EXPECT_EQ(rec.take(), (Events{"changed:aé日", "changed:aé", "changed:a", "changed:"}));
    // After deleting, a full box has room again.
    box->setMaxLength(2);
    box->insertText("日本語");
    box->deleteBackward();
    box->insertText("😀😀");
    EXPECT_EQ(box->getText(), "日😀");
}

TEST_F(MediaEditBoxTest, PlaceholderShowsInItsOwnColourWhileTheTextIsEmpty) {
    EditBox* box = addBox(nullptr);
    box->setFont("Arial-BoldMT", 30);
    box->setFontColor(Color3B{0, 0, 0});
    box->setPlaceholder("タッチで入力");
    box->setPlaceholderFontColor(Color3B{153, 153, 152});
    box->setMaxLength(8);
    box->setReturnType(EditBox::ReturnType::Done);

    const DrawCommand* text = drawnText();
    ASSERT_NE(text, nullptr);
    // The command names its Label as the source, which gives the string and font; the colour is
    // read from the command itself, as that is what gets drawn.
    auto* label = static_cast<const Label*>(text->source);
    EXPECT_TRUE(box->isShowingPlaceholder());
    EXPECT_EQ(label->getString(), "タッチで入力");
    EXPECT_EQ(label->getFontName(), "Arial-BoldMT");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 30);
    EXPECT_EQ(text->color, (Color4B{153, 153, 152, 255}));
    // The text sits 6 points inside the left edge (box from x 26 to 294), centred on y 272.
    EXPECT_NEAR(text->corners[0].x, 26 + 6, 0.01);
    EXPECT_NEAR((text->corners[0].y + text->corners[2].y) / 2, 272, 0.01);

    box->beginEditing();
    box->insertText("山田");
    text = drawnText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<const Label*>(text->source)->getString(), "山田");
    EXPECT_EQ(text->color, (Color4B{0, 0, 0, 255}));

    box->deleteBackward();
    box->deleteBackward();
    text = drawnText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<const Label*>(text->source)->getString(), "タッチで入力");
    EXPECT_EQ(text->color, (Color4B{153, 153, 152, 255}));
}

TEST_F(MediaEditBoxTest, TouchesBeginAndEndEditingAndTheDelegateHearsInOrder) {
    Recorder rec;
    EditBox* box = addBox(&rec);
    // Typing before editing has begun goes nowhere.
    EXPECT_FALSE(box->insertText("x"));
    EXPECT_EQ(EditBox::active(), nullptr);

    struct Step {
        const char* what;
        enum { Touch, Type, Delete, Return, SetText } op;
        Vec2 at;
        const char* text;
        Events want;
        bool editing;
    };
    // The point (30, 245) is just inside the box and (294, 303.5) is exactly its corner, so the
    // bounds are inclusive. A line break is filtered out and so changes nothing. The return key
    // gives end and then return, while a touch outside gives end alone. The steps share one box,
    // so their order matters.
    const Step steps[] = {
        {"touch inside begins", Step::Touch, {160, 272}, "", {"begin"}, true},
        {"touch inside again changes nothing", Step::Touch, {30, 245}, "", {}, true},
        {"typing", Step::Type, {}, "山", {"changed:山"}, true},
        {"typing nothing", Step::Type, {}, "\n", {}, true},
        {"deleting", Step::Delete, {}, "", {"changed:"}, true},
        {"deleting in an empty box", Step::Delete, {}, "", {}, true},
        {"set from code: no notice", Step::SetText, {}, "abc", {}, true},
        {"return key", Step::Return, {}, "", {"end", "return"}, false},
        {"return when not editing", Step::Return, {}, "", {}, false},
        {"touch on the edge begins", Step::Touch, {294, 303.5f}, "", {"begin"}, true},
        {"touch elsewhere ends without return", Step::Touch, {160, 100}, "", {"end"}, false},
        {"touch elsewhere when not editing", Step::Touch, {160, 100}, "", {}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.op) {
        case Step::Touch:
            touch(s.at);
            break;
        case Step::Type:
            box->insertText(s.text);
            break;
        case Step::Delete:
            box->deleteBackward();
            break;
        case Step::Return:
            box->finishEditing();
            break;
        case Step::SetText:
            box->setText(s.text);
            break;
        }
        EXPECT_EQ(rec.take(), s.want);
        EXPECT_EQ(box->isEditing(), s.editing);
        EXPECT_EQ(EditBox::active(), s.editing ? box : nullptr);
    }
    EXPECT_EQ(box->getText(), "abc");
}

TEST_F(MediaEditBoxTest, HiddenOrDisabledBoxesIgnoreTouchesAndOnlyOneBoxEdits) {
    Recorder a("a:"), b("b:");
    EditBox* boxA = addBox(&a, {160, 272});
    EditBox* boxB = addBox(&b, {160, 100});
    touch({160, 272});
    // This point lies outside the first box and inside the second, so one touch ends the editing
    // of one and begins that of the other. The first gets end without return.
    touch({160, 100});
    EXPECT_EQ(a.take(), (Events{"a:begin", "a:end"}));
    EXPECT_EQ(b.take(), (Events{"b:begin"}));
    EXPECT_EQ(EditBox::active(), boxB);
    boxB->finishEditing();
    b.take();

    // The registration scene locks its box once a name is accepted.
    boxA->setEnabled(false);
    touch({160, 272});
    EXPECT_FALSE(boxA->beginEditing());
    EXPECT_TRUE(a.take().empty());
    EXPECT_EQ(EditBox::active(), nullptr);

    // Disabling the box being edited ends its editing.
    boxB->beginEditing();
    boxB->setEnabled(false);
    EXPECT_EQ(b.take(), (Events{"b:begin", "b:end"}));
    EXPECT_FALSE(boxB->insertText("x"));

    // A box in a hidden layer does not begin editing.
    boxA->setEnabled(true);
    // The box itself stays visible; it is the hidden parent that must keep the touch from it. The
    // same touch begins editing once the layer shows again, so the point was not at fault.
    layer->setVisible(false);
    touch({160, 272});
    EXPECT_TRUE(a.take().empty());
    layer->setVisible(true);
    touch({160, 272});
    EXPECT_EQ(a.take(), (Events{"a:begin"}));
}

// A keyboard's text input comes through the input queue to the box being edited, and only to it:
// typed text, a deletion, the return key and the keyboard put away, in the order they came; with no
// box editing it is dropped. The back key stays a key for the scene while a box edits.
TEST_F(MediaEditBoxTest, TextInputFromTheQueueReachesOnlyTheBoxBeingEdited) {
    Recorder rec;
    EditBox* box = addBox(&rec);
    std::vector<KeyCode> keys;
    KeyboardListener listener;
    listener.onKeyPressed = [&keys](KeyCode k, Event*) { keys.push_back(k); };
    EventDispatcher::instance().addKeyboardListener(layer, listener);
    // Queues input for the coming frame; nothing reaches the box until runFrames is called.
    const auto text = [this](const std::string& t, TextEdit edit = TextEdit::Insert) {
        backend.injectText(Director::instance().frameCount(), t, edit);
    };

    text("dropped"); // nothing edits yet
    Director::instance().runFrames(1);
    EXPECT_EQ(box->getText(), "");
    touch({160, 272});
    ASSERT_EQ(EditBox::active(), box);
    rec.take();
    // The three text inputs share one frame and are handled in the order queued: the text becomes
    // "ab", then "a", then "a" with the new character after it.
    text("ab");
    text("", TextEdit::DeleteBackward);
    text("\xe3\x81\x82");
    backend.injectKey(Director::instance().frameCount(), KeyCode::Back);
    Director::instance().runFrames(1);
    EXPECT_EQ(box->getText(), "a\xe3\x81\x82");
    EXPECT_EQ(keys, std::vector<KeyCode>{KeyCode::Back}) << "the back key is the scene's";
    EXPECT_TRUE(box->isEditing());
    text("", TextEdit::Return);
    // Queued for the same frame as the return, which therefore has to end the editing before this
    // is handled.
    text("late"); // after the return: no box edits any more
    Director::instance().runFrames(1);
    EXPECT_EQ(rec.take(), (Events{"changed:ab", "changed:a", "changed:a\xe3\x81\x82", "end", "return"}));
    EXPECT_EQ(box->getText(), "a\xe3\x81\x82");

    touch({160, 272});
    rec.take();
    text("", TextEdit::Dismiss);
    Director::instance().runFrames(1);
    EXPECT_EQ(rec.take(), (Events{"end"})) << "put away without the return key";
    // The dispatcher must let go of the box as well, or later text would still be sent to it.
    EXPECT_EQ(EventDispatcher::instance().textTarget(), nullptr);
}

TEST_F(MediaEditBoxTest, LeavingTheStageEndsEditingSilently) {
    Recorder rec;
    EditBox* box = addBox(&rec);
    touch({160, 272});
    ASSERT_EQ(EditBox::active(), box);
    rec.take();
    Director::instance().replaceScene(Scene::create());
    Director::instance().runFrames(2); // the old scene and its box are released
    EXPECT_EQ(EditBox::active(), nullptr);
    // A box that leaves together with its scene gives no end notice, unlike one that is disabled
    // or loses its editing to a touch elsewhere.
    EXPECT_TRUE(rec.events.empty());

    // A box taken off its parent and put back listens to touches again.
    Scene* next = Director::instance().getRunningScene();
    EditBox* again = EditBox::create({100, 40});
    again->setPosition(160, 240);
    again->setDelegate(&rec);
    next->addChild(again);
    // Holds the box while it has no parent, when removeFromParent could otherwise free it. The
    // release afterwards leaves it to the parent again.
    again->retain();
    again->removeFromParent();
    next->addChild(again);
    again->release();
    touch({160, 240});
    EXPECT_EQ(rec.take(), (Events{"begin"}));
}

TEST_F(MediaEditBoxTest, TheBackgroundIsDrawnNineSlicedOverTheWholeBox) {
    ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile("Image/zembrio/zembrio1@2x.plist"));
    // The frame is 268 x 63 points: corners of 89 x 21 keep their size in a larger box.
    struct Case {
        Size size;
        int quads;
    };
    // Two corners take 178 across and 42 down. At 200 wide the middle column is 22, so nine pieces
    // remain; at 140 there is no middle column, leaving 2 x 3 = 6; at 40 x 20 the middle row goes
    // too, leaving 2 x 2 = 4.
    const Case cases[] = {{{268, 63}, 9}, {{300, 120}, 9}, {{200, 63}, 9}, {{140, 63}, 6}, {{40, 20}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width);
        EditBox* box = EditBox::create(c.size, "btn_name.png");
        ASSERT_NE(box, nullptr);
        box->setPosition(160, 272);
        layer->addChild(box);
        backend.setKeepFrames(true);
        Director::instance().runFrames(1);
        int quads = 0;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, area = 0;
        for (const DrawCommand& cmd : Director::instance().lastFrame().commands()) {
            if (cmd.kind != DrawCommand::Kind::TexturedQuad) {
                continue;
            }
            ++quads;
            minX = std::min(minX, cmd.corners[0].x);
            minY = std::min(minY, cmd.corners[0].y);
            maxX = std::max(maxX, cmd.corners[3].x);
            maxY = std::max(maxY, cmd.corners[3].y);
            area += (cmd.corners[3].x - cmd.corners[0].x) * (cmd.corners[3].y - cmd.corners[0].y);
        }
        EXPECT_EQ(quads, c.quads); // a box smaller than two corners has no middle
        EXPECT_NEAR(minX, 160 - c.size.width / 2, 0.01);
        EXPECT_NEAR(maxX, 160 + c.size.width / 2, 0.01);
        EXPECT_NEAR(minY, 272 - c.size.height / 2, 0.01);
        EXPECT_NEAR(maxY, 272 + c.size.height / 2, 0.01);
        // The slices tile the box: no gap, no overlap.
        EXPECT_NEAR(area, c.size.width * c.size.height, 0.5);
        box->removeFromParent();
    }
    // A frame that is not loaded: a line in the log, and a box without background that still works.
    std::vector<std::string> lines;
    LogSink old = setLogSink([&](const std::string& l) { lines.push_back(l); });
    EditBox* bare = EditBox::create({100, 30}, "no_such_frame.png");
    // The sink writes to a local list, so the old one goes back as soon as the box is created.
    setLogSink(old);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"EditBox: frame not found: no_such_frame.png"}));
    // This box has no parent and can still be edited from code; finishEditing below leaves no box
    // active.
    bare->beginEditing();
    EXPECT_TRUE(bare->insertText("ok"));
    bare->finishEditing();
}

} // namespace
