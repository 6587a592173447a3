#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Journal.h"
#include "RunCalendar.h"

class RecordedPageView;
class RecordedFontMetrics;

// Makes the journal of a run as it goes: every input event the director acts on (the app forwards
// what its input observer hears), what the platform's stand-ins gave the run (the ranking server's
// answers, the promotion page's outcomes, the device uuid, the system-font measures), and the
// calendar and window size each step met. The same in both apps: what the run reacts to is recorded at the
// engine's input queue, whatever the backend.
class JournalRecorder {
  public:
    // header: the run's start (start, seed, services, ads, ...); its events are the recorder's.
    explicit JournalRecorder(Journal header);
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    // Puts the recorder around the ranking client's transfer, the web view factory, the uuid
    // fallback and the system-font metrics installed now. Call once the platform services are in
    // place, before the game uses them (the desktop: right after the delegate installs them). The
    // metrics are put back when the recorder goes, unless another has been installed since.
    void wrapServices();
    // The calendar and the window as the launch meets them (frame 0).
    void atLaunch(int64_t calendar);
    // An input event the director acted on, with its frame.
    void heard(uint64_t frame, const engine::InputEvent& ev);
    // After the step with this frame number: the page loads that reached the game in it, and the
    // window the next step meets.
    void afterStep(uint64_t frame);
    // The calendar went off its course (a stall, time away): from this frame on it reads seconds.
    void calendarSet(uint64_t frame, int64_t seconds);

    // The journal so far, ending at this frame.
    Journal finish(uint64_t endFrame) const;

  private:
    friend class RecordedPageView;
    friend class RecordedFontMetrics;
    void pageLoad(RecordedPageView* view);
    void pageGone(RecordedPageView* view);
    void add(JournalEntry e);

    Journal m_journal;
    std::vector<RecordedPageView*> m_pages; // live, wrapped views
    int m_pageLoads = 0;
    int m_lastWidth = 0, m_lastHeight = 0;
    mutable std::mutex m_uuidMutex;
    std::string m_uuid;
    std::shared_ptr<JournalRecorder*> m_alive; // lets wrappers that outlive it find it gone
    std::unique_ptr<RecordedFontMetrics> m_fonts;
    std::set<std::string> m_measured; // each measure once: the same question, the same answer
};
