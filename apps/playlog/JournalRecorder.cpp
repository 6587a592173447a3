/*
 * Builds a run's journal by standing between the game and its platform services: thin wrappers
 * hand each call on and leave an entry for what came back. Input, calendar changes and what is
 * polled after a step come in through direct calls, and add() files each entry by frame. The
 * wrappers for transfers, pages and the uuid reach the recorder through one shared slot, which its
 * destructor sets to null, so they can outlive it and still forward. atLaunch() has to run before
 * the first afterStep(), which compares the window with the size noted there.
 */
#include "JournalRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/NativeControllerJni.h"
#include "platform/WebViewInterface.h"

// The promotion page's view as the run made it, watched: which load it is, and when its outcome
// reached the game.
class RecordedPageView : public WebViewInterface {
  public:
    RecordedPageView(WebViewInterface* inner, std::shared_ptr<JournalRecorder*> recorder)
        : m_inner(inner), m_recorder(std::move(recorder)) {}
    ~RecordedPageView() override {
        if (*m_recorder) {
            (*m_recorder)->pageGone(this);
        }
    }
    void LoadURL(const std::string& url) override {
        // The load is numbered before the real view starts it, so an outcome that is ready at once
        // already has a number and a pending flag for afterStep() to find.
        if (*m_recorder) {
            (*m_recorder)->pageLoad(this);
        }
        m_inner->LoadURL(url);
    }
    void SetRect(int x, int y, int width, int height) override { m_inner->SetRect(x, y, width, height); }
    void SetVisible(bool visible) override { m_inner->SetVisible(visible); }
    bool IsLoadFinished() const override { return m_inner->IsLoadFinished(); }
    bool IsLoadSuccessful() const override { return m_inner->IsLoadSuccessful(); }

    int load = 0;         // the run's number of the load under way, from 1; 0 before the first
    bool reported = true; // its outcome is in the journal
    WebViewInterface& inner() { return *m_inner; }

  private:
    std::unique_ptr<WebViewInterface> m_inner;
    std::shared_ptr<JournalRecorder*> m_recorder;
};

// The system-font metrics the run lays its labels out by (the desktop's are the real fonts'), each
// measure noted once: a replay lays out by the same sizes.
class RecordedFontMetrics : public engine::Label::SystemFontMetrics {
  public:
    RecordedFontMetrics(engine::Label::SystemFontMetrics* inner, JournalRecorder& recorder)
        : m_inner(inner), m_recorder(recorder) {}
    engine::Size measure(const std::string& text, const std::string& fontName, float size,
                         float maxWidth) override {
        const engine::Size s = m_inner->measure(text, fontName, size, maxWidth);
        JournalEntry e;
        e.what = JournalEntry::What::Measure;
        e.frame = engine::Director::instance().frameCount();
        e.measure = {fontName, size, maxWidth, text, s.width, s.height};
        char numbers[64];
        // Nine significant digits tell any two floats apart, so different questions get different
        // keys; size 30 without wrapping puts " 30 0 " between the quoted font and the quoted
        // text.
        snprintf(numbers, sizeof numbers, " %.9g %.9g ", static_cast<double>(size),
                 static_cast<double>(maxWidth));
        const std::string key = journalQuote(fontName) + numbers + journalQuote(text);
        if (m_recorder.m_measured.insert(key).second) {
            m_recorder.add(std::move(e));
        }
        return s;
    }
    engine::Label::SystemFontMetrics* inner() const { return m_inner; }

  private:
    engine::Label::SystemFontMetrics* m_inner;
    JournalRecorder& m_recorder;
};

JournalRecorder::JournalRecorder(Journal header)
    : m_journal(std::move(header)), m_alive(std::make_shared<JournalRecorder*>(this)) {
    m_journal.entries.clear();
}

JournalRecorder::~JournalRecorder() {
    *m_alive = nullptr;
    // The engine holds a bare pointer to m_fonts, which dies with this object, so the inner
    // metrics have to go back in first.
    if (m_fonts && engine::Label::systemFontMetrics() == m_fonts.get()) {
        engine::Label::setSystemFontMetrics(m_fonts->inner());
    }
}

void JournalRecorder::wrapServices() {
    // A successful lock doesn't prove the recorder is there: page views and their factory share
    // the slot and can keep it alive with null inside, hence the second test on *a below.
    std::weak_ptr<JournalRecorder*> alive = m_alive;
    const QuorrelNetInterfaceEngine::Transport transfer = QuorrelNetInterfaceEngine::GetTransport();
    QuorrelNetInterfaceEngine::SetTransport(
        [alive, transfer](const std::string& url, const std::string& body, long timeoutMs) {
            QuorrelNetInterfaceEngine::Exchange ex =
                transfer ? transfer(url, body, timeoutMs)
                         : QuorrelNetInterfaceEngine::NetworkExchange(url, body, timeoutMs);
            const auto a = alive.lock();
            if (a && *a) {
                const std::string base = QuorrelNetInterfaceEngine::GetServerBase();
                JournalEntry e;
                e.what = JournalEntry::What::Net;
                e.frame = engine::Director::instance().frameCount();
                // The server's base is cut off, so the base followed by "/zembrio/login.php" is
                // filed as "/zembrio/login.php"; an address elsewhere is kept whole.
                e.net.path = url.compare(0, base.size(), base) == 0 ? url.substr(base.size()) : url;
                e.net.completed = ex.completed;
                e.net.status = ex.status;
                e.net.error = ex.error;
                e.net.body = ex.body;
                (*a)->add(std::move(e));
            }
            return ex;
        });
    if (WebViewInterface::Factory inner = WebViewInterface::GetFactory()) {
        std::shared_ptr<JournalRecorder*> recorder = m_alive;
        WebViewInterface::SetFactory([inner, recorder]() -> WebViewInterface* {
            WebViewInterface* view = inner();
            if (!view) {
                return nullptr;
            }
            auto* wrapped = new RecordedPageView(view, recorder);
            // m_pages only borrows the view, whose destructor takes it off the list again through
            // pageGone().
            if (*recorder) {
                (*recorder)->m_pages.push_back(wrapped);
            }
            return wrapped;
        });
    }
    if (engine::Label::SystemFontMetrics* inner = engine::Label::systemFontMetrics()) {
        m_fonts = std::make_unique<RecordedFontMetrics>(inner, *this);
        engine::Label::setSystemFontMetrics(m_fonts.get());
    }
    if (auto inner = NativeControllerJni::GetUUIDFallback()) {
        NativeControllerJni::SetUUIDFallback([inner, alive] {
            std::string uuid = inner();
            const auto a = alive.lock();
            if (a && *a && !uuid.empty()) {
                // Kept in a field of its own under this lock until finish() merges it; the first
                // non-empty answer stands and later ones are ignored.
                std::lock_guard<std::mutex> lock((*a)->m_uuidMutex);
                if ((*a)->m_uuid.empty()) {
                    (*a)->m_uuid = uuid;
                }
            }
            return uuid;
        });
    }
}

void JournalRecorder::atLaunch(int64_t calendar) {
    m_journal.clock = calendar;
    const engine::Size size = engine::Director::instance().getFrameSize();
    m_lastWidth = m_journal.width = static_cast<int>(std::lround(size.width));
    m_lastHeight = m_journal.height = static_cast<int>(std::lround(size.height));
}

void JournalRecorder::heard(uint64_t frame, const engine::InputEvent& ev) {
    JournalEntry e;
    e.frame = frame;
    e.input = ev;
    e.cover = engine::Director::instance().coveredStep();
    if (!ev.hasLocation()) {
        e.input.location = {};
    }
    add(std::move(e));
}

void JournalRecorder::afterStep(uint64_t frame) {
    for (RecordedPageView* view : m_pages) {
        // Outcomes are found by polling, so a load is filed under the step after which it was
        // first seen finished; the flag then keeps later steps from filing it again.
        if (!view->reported && view->inner().IsLoadFinished()) {
            view->reported = true;
            JournalEntry e;
            e.what = JournalEntry::What::PageDone;
            e.frame = frame;
            e.page = view->load;
            e.pageLoaded = view->inner().IsLoadSuccessful();
            add(std::move(e));
        }
    }
    const engine::Size size = engine::Director::instance().getFrameSize();
    const int w = static_cast<int>(std::lround(size.width));
    const int h = static_cast<int>(std::lround(size.height));
    // A size with a zero side is skipped and the last good one kept, so coming back to that same
    // size adds nothing.
    if ((w != m_lastWidth || h != m_lastHeight) && w > 0 && h > 0) {
        m_lastWidth = w;
        m_lastHeight = h;
        JournalEntry e;
        e.what = JournalEntry::What::Window;
        // The step just done ran before this size was seen: a change noticed after step 699 is
        // filed under 700, the first step to meet it.
        e.frame = frame + 1;
        e.width = w;
        e.height = h;
        add(std::move(e));
    }
}

void JournalRecorder::calendarSet(uint64_t frame, int64_t seconds) {
    JournalEntry e;
    e.what = JournalEntry::What::Clock;
    e.frame = frame;
    e.clock = seconds;
    add(std::move(e));
}

void JournalRecorder::pageLoad(RecordedPageView* view) {
    // Numbers run across all views, not per view. A view that starts load 2 before load 1 was
    // reported takes the new number, and load 1 then gets no PageDone entry.
    view->load = ++m_pageLoads;
    view->reported = false;
    JournalEntry e;
    e.what = JournalEntry::What::PageLoad;
    e.frame = engine::Director::instance().frameCount();
    e.page = view->load;
    add(std::move(e));
}

void JournalRecorder::pageGone(RecordedPageView* view) {
    std::erase(m_pages, view);
}

void JournalRecorder::add(JournalEntry e) {
    // Entries come in frame order but for those noted after a step for the next one: keep the
    // order of frames, each frame's entries in the order they came.
    auto at = m_journal.entries.end();
    // With frames 9, 10 and 11 on file, a new entry for 10 steps back over 11 and lands behind the
    // old 10. The strict comparison keeps equal frames in arrival order.
    while (at != m_journal.entries.begin() && std::prev(at)->frame > e.frame) {
        --at;
    }
    m_journal.entries.insert(at, std::move(e));
}

Journal JournalRecorder::finish(uint64_t endFrame) const {
    // Works on a copy, so the recorder can go on and be asked again with a later frame.
    Journal j = m_journal;
    {
        std::lock_guard<std::mutex> lock(m_uuidMutex);
        j.uuid = m_uuid;
    }
    // Lines noted for a step that never ran (the window's size after the last one) go.
    std::erase_if(j.entries, [endFrame](const JournalEntry& e) { return e.frame > endFrame; });
    j.endFrame = endFrame;
    return j;
}
