// The six service dispatchers with nothing installed, and their ownership of what is installed.
#include <gtest/gtest.h>

#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/TwitterDispatcher.h"

namespace {

TEST(DispatcherDefaults, AnswersWithNothingInstalled) {
    // The dispatchers are single objects for the whole process and this test has no fixture, so it
    // uninstalls the three it queries in case an earlier test left something there.
    InterstitialDispatcher::getInstance()->SetInterface(nullptr);
    MovieRewardDispatcher::getInstance()->SetInterface(nullptr);
    TwitterDispatcher::getInstance()->SetInterface(nullptr);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The yes-or-no
        // answers are cast to int so that they fit one table with GetResult, which answers -1.
        int (*query)();
        int expected;
    };
    // With nothing installed the adverts are neither loading nor loaded, but they count as closed,
    // so code waiting for an advert to end goes on. IsReward answers yes by default.
    const Case cases[] = {
        {"Interstitial IsLoading", [] { return int(InterstitialDispatcher::getInstance()->IsLoading()); }, 0},
        {"Interstitial IsLoaded", [] { return int(InterstitialDispatcher::getInstance()->IsLoaded()); }, 0},
        {"Interstitial IsClose", [] { return int(InterstitialDispatcher::getInstance()->IsClose()); }, 1},
        {"MovieReward IsLoading", [] { return int(MovieRewardDispatcher::getInstance()->IsLoading()); }, 0},
        {"MovieReward IsLoaded", [] { return int(MovieRewardDispatcher::getInstance()->IsLoaded()); }, 0},
        {"MovieReward IsClose", [] { return int(MovieRewardDispatcher::getInstance()->IsClose()); }, 1},
        {"MovieReward IsReward", [] { return int(MovieRewardDispatcher::getInstance()->IsReward()); }, 1},
        {"Twitter GetResult", [] { return TwitterDispatcher::getInstance()->GetResult(); }, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.query(), c.expected) << c.what;
    }
    // The operations without a result do nothing (and must not crash) with nothing installed.
    CommonDispatcher::getInstance()->UrlOpen("https://example.com/");
    LineDispatcher::getInstance()->Do("text");
    LineDispatcher::getInstance()->DoImage("text");
    TwitterDispatcher::getInstance()->Tweet("text");
    TwitterDispatcher::getInstance()->Tweet("text", "more");
    InterstitialDispatcher::getInstance()->Load();
    InterstitialDispatcher::getInstance()->Display();
    MovieRewardDispatcher::getInstance()->Load();
    MovieRewardDispatcher::getInstance()->Display();
    ExitAdDispatcher::getInstance()->Display();
}

TEST(DispatcherDefaults, GetInstanceIsOneObject) {
    EXPECT_EQ(CommonDispatcher::getInstance(), CommonDispatcher::getInstance());
    EXPECT_EQ(ExitAdDispatcher::getInstance(), ExitAdDispatcher::getInstance());
}

// An implementation that counts its calls and its destruction.
struct Counts {
    int alive = 0;
    int destroyed = 0;
    int calls = 0;
};
class CountingInterstitial : public InterstitialInterface {
  public:
    explicit CountingInterstitial(Counts& c, bool loaded) : m_c(c), m_loaded(loaded) { ++m_c.alive; }
    ~CountingInterstitial() override {
        --m_c.alive;
        ++m_c.destroyed;
    }
    void Load() override { ++m_c.calls; }
    // The comma expression counts the call and then returns the value. IsLoading and IsClose
    // answer the opposite of the dispatcher's defaults, so a result shows whether the call was
    // forwarded or answered by default.
    bool IsLoading() override { return ++m_c.calls, true; }
    bool IsLoaded() override { return ++m_c.calls, m_loaded; }
    void Display() override { ++m_c.calls; }
    bool IsClose() override { return ++m_c.calls, false; }

  private:
    // A reference, so the Counts must outlive the object. The ownership test sees to that by
    // uninstalling before its local counts go out of scope.
    Counts& m_c;
    bool m_loaded;
};

TEST(DispatcherOwnership, ReinstallDestroysTheOldOneAndForwardsToTheNew) {
    auto* d = InterstitialDispatcher::getInstance();
    Counts first, second;
    d->SetInterface(new CountingInterstitial(first, false));
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_TRUE(d->IsLoading());
    EXPECT_FALSE(d->IsClose());
    // Three queries make three calls: the dispatcher forwards each once and does not ask twice or
    // remember answers.
    EXPECT_EQ(first.calls, 3);

    d->SetInterface(new CountingInterstitial(second, true));
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(first.alive, 0);
    EXPECT_TRUE(d->IsLoaded());
    // Still 3, since the replaced object gets no further calls; the single IsLoaded above went to
    // the new one.
    EXPECT_EQ(first.calls, 3);
    EXPECT_EQ(second.calls, 1);

    // Installing the installed object again keeps it (it must not be destroyed under the caller).
    auto* same = new CountingInterstitial(first, true);
    d->SetInterface(same);
    // A dispatcher that deleted the old pointer before storing the new one would be left with a
    // dangling pointer here. The count goes from 0 to 1 at the first install and must stay at 1.
    d->SetInterface(same);
    EXPECT_EQ(first.alive, 1);
    EXPECT_TRUE(d->IsLoaded());

    d->SetInterface(nullptr); // uninstalls: back to the defaults
    EXPECT_EQ(first.alive, 0);
    // The second object was already destroyed when the third took its place, so after the
    // uninstall nothing made in this test is alive.
    EXPECT_EQ(second.alive, 0);
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_TRUE(d->IsClose());
}

} // namespace
