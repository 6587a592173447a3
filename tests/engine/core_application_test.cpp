// The application frame: the delegate hears launch and every background change, and the view
// reports the window and fits the design resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/headless/HeadlessBackend.h"
#include "core/Application.h"
#include "core/Director.h"

using namespace engine;

namespace {

class RecordingDelegate : public ApplicationDelegate {
  public:
    bool applicationDidFinishLaunching() override {
        calls.push_back("launch");
        // Like an application start-up: take the view, or make one, and set the screen up.
        Director& d = Director::instance();
        if (!d.getOpenGLView()) {
            d.setOpenGLView(GLView::create("gameview"));
        }
        d.getOpenGLView()->setDesignResolutionSize(320, 480, ResolutionPolicy::ShowAll);
        d.setContentScaleFactor(2.0f);
        return launchResult;
    }
    void applicationDidEnterBackground() override {
        calls.push_back("background");
        Director::instance().stopAnimation();
    }
    void applicationWillEnterForeground() override {
        calls.push_back("foreground");
        Director::instance().startAnimation();
    }
    std::vector<std::string> calls;
    bool launchResult = true;
};

class ApplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::instance().reset();
        Director::instance().setBackend(&backend);
        Application::instance().setDelegate(&delegate);
    }
    void TearDown() override {
        Application::instance().setDelegate(nullptr);
        Director::instance().reset();
        Director::instance().setBackend(nullptr);
        Director::instance().setDesignResolutionSize(320, 480);
        Director::instance().setContentScaleFactor(1.0f);
    }
    HeadlessBackend backend{Size{640, 1136}};
    RecordingDelegate delegate;
};

TEST_F(ApplicationTest, LaunchSetsUpTheNamedViewOverTheWindow) {
    EXPECT_TRUE(Application::instance().launch());
    GLView* view = Director::instance().getOpenGLView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewName(), "gameview");
    EXPECT_EQ(view->getFrameSize(), (Size{640, 1136}));
    EXPECT_EQ(view->getDesignResolutionSize(), (Size{320, 480}));
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::ShowAll);
    // Show-all: the narrower side decides (640 / 320 = 2), bars above and below.
    EXPECT_FLOAT_EQ(Director::instance().viewScale(), 2.0f);
    Director::instance().runFrames(2); // the view outlives the frames' pool drains
    EXPECT_EQ(Director::instance().getOpenGLView(), view);
    EXPECT_EQ(view->referenceCount(), 1);
    // A second launch takes the view already there.
    EXPECT_TRUE(Application::instance().launch());
    EXPECT_EQ(Director::instance().getOpenGLView(), view);
}

TEST_F(ApplicationTest, LaunchReportsTheDelegatesResultAndNothingWithoutOne) {
    delegate.launchResult = false;
    EXPECT_FALSE(Application::instance().launch());
    Application::instance().setDelegate(nullptr);
    EXPECT_FALSE(Application::instance().launch());
    Application::instance().enterBackground(); // nobody to tell: harmless
    Application::instance().enterForeground();
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"launch"});
}

TEST_F(ApplicationTest, EveryBackgroundChangeReachesTheDelegateAndAStoppedLoopRunsNoStep) {
    Application::instance().launch();
    Director::instance().runFrames(3);
    Application::instance().enterBackground();
    Application::instance().enterBackground(); // a repeat is the delegate's to judge
    EXPECT_TRUE(Application::instance().isInBackground());
    Director::instance().runFrames(5);
    EXPECT_EQ(Director::instance().frameCount(), 3u) << "no frame runs in the background";
    Application::instance().enterForeground();
    EXPECT_FALSE(Application::instance().isInBackground());
    Director::instance().runFrames(2);
    EXPECT_EQ(Director::instance().frameCount(), 5u);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"launch", "background", "background", "foreground"}));
}

} // namespace
