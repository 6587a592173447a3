#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "engine/platform/Device.h"

// What a run reacted to, as text, so that it can be played again to the same end: the run's start
// (a header), then one line per event in the order the run met them, then the frame it stopped at.
// Both apps write it (--record), the sim plays it again (--replay). Version 2:
//
//   # boxvault journal
//   version 2
//   start launch                  or: start level N
//   seed 7
//   language english              the device's language
//   services desktop              whose platform stand-ins ran: sim or desktop
//   house-ads 0                   desktop: its own interstitial panel on or off
//   ads loaded,none,loaded        sim: the adverts' script (--ads)
//   page loads,fails              sim: the promotion page's script as given (--page); a replay
//                                 follows the page lines below, which say what came of each load
//   uuid 6f1c1f8e-...             the device's account uuid, when the run asked for it
//   clock 1712345678              the calendar (seconds since 1970) at launch
//   window 640 960                the window in pixels at launch
//   levels 3                      a bot's run: the levels it was asked for
//   then retry                    and what it did on the result layer
//   412 began 10 108 48           a touch (began, moved, ended, cancelled): id, x, y in design points
//   500 key-down 6                a key (key-down, key-up): its code
//   501 text "amy"                typed text ("...": bytes, with \" \\ and \xHH escapes)
//   502 text-delete               the keyboard's other doings: text-delete, text-return, text-dismiss
//   510 wheel 160 240 0 -1        the wheel at x, y turned by dx, dy notches
//   600 background                the window system took the application away
//   601 foreground                and gave it back
//   601 quit                      the window was closed
//   90 net "/zembrio/login.php" 1 200 "" "<response>...</response>"
//                                 a ranking request: path, completed (0 or 1), status, error, body
//   3 page 1 loads                the promotion page's n-th load reached the game: loads or fails
//   3 page 2 load                 the n-th load was asked for
//   3600 clock 1712345738         the calendar from this frame on (it runs on with the frames)
//   700 window 480 720            the window's size from this frame on
//   end 2290
//
// An event's frame is the number of the step it belongs to (Director::frameCount() before the
// step). Version 1 (no version line: "start-level N", seed, levels, ads, then, touches, end) is
// still read.
struct JournalNet {
    std::string path;
    bool completed = false;
    long status = 0;
    std::string error;
    std::string body;
};

struct JournalEntry {
    enum class What { Input, Net, PageLoad, PageDone, Clock, Window };
    uint64_t frame = 0;
    What what = What::Input;
    engine::InputEvent input;  // Input
    JournalNet net;            // Net
    int page = 0;              // PageLoad, PageDone: which load, from 1
    bool pageLoaded = false;   // PageDone
    int64_t clock = 0;         // Clock
    int width = 0, height = 0; // Window
};

struct Journal {
    static constexpr int kVersion = 2;
    int version = kVersion;
    bool fromLaunch = false; // start launch; otherwise straight into the play of startLevel
    int startLevel = 0;
    long seed = 1;
    std::string language;         // "": the replay's own
    std::string services = "sim"; // sim or desktop
    bool houseAds = false;        // desktop
    std::string ads;              // sim; "": the replay's own (version 1)
    std::string page;             // sim, as given
    std::string uuid;             // "": the run never asked
    int64_t clock = -1;           // -1: not recorded
    int width = 0, height = 0;    // 0: not recorded
    int levels = 0;               // 0: not a bot's run
    std::string then = "stop";    // stop, retry or title
    std::vector<JournalEntry> entries;
    uint64_t endFrame = 0;

    // The same run: every field and entry alike (the version it was read from aside).
    bool sameAs(const Journal& other) const;

    std::string toText() const;
    // False with a message naming the line ("journal line 7: ...") on anything malformed.
    static bool fromText(const std::string& text, Journal& out, std::string& error);
    // Written readable by its owner only: a journal of a run that reached the ranking server
    // holds the server's answers, the account's password among them.
    bool write(const std::string& path, std::string& error) const;
    static bool read(const std::string& path, Journal& out, std::string& error);
};

// Bytes as a journal writes them in quotes, and back; false for anything else.
std::string journalQuote(const std::string& bytes);
bool journalUnquote(const std::string& quoted, std::string& bytes);
const char* journalLanguageName(engine::Language language);
bool journalLanguageFromName(const std::string& name, engine::Language& out);
