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
//   uuid sealed:24000000...       the device's account uuid, when the run asked for it, sealed
//                                 (as the answers below that carry a secret; read in the clear too)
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
//   602 covered 30 key-down 27    heard by a dialog over the game (whose frames stand still
//                                 meanwhile) in the dialogs' step 30 since the game's last, from 0
//   90 net "/zembrio/login.php" 1 200 "" "<response>...</response>"
//                                 a ranking request: path, completed (0 or 1), status, error, body
//   95 net "/zembrio/register.php" 1 200 "" sealed:1800000092c4...
//                                 an answer that carries a secret (the registration's, with the
//                                 account's password) has its body sealed: the hex of the file
//                                 store's encoding of it, enciphered under the save files' key
//   3 page 1 loads                the promotion page's n-th load reached the game: loads or fails
//   3 page 2 load                 the n-th load was asked for
//   3600 clock 1712345738         the calendar from this frame on (it runs on with the frames)
//   700 window 480 720            the window's size from this frame on
//   64 measure "Arial-BoldMT" 30 0 "amy" 52.5 34.25
//                                 a system-font text as the run measured it: font, size, width it
//                                 wraps at (0: none), text, then its width and height in points
//                                 (the desktop measures with the real fonts, a replay goes by these)
//   end 2290
//
// An event's frame is the number of the step it belongs to (Director::frameCount() before the
// step). Version 1 (no version line: "start-level N", seed, levels, ads, then, touches, end) is
// still read, and so are bodies in quotes where this program seals them.
struct JournalNet {
    std::string path;
    bool completed = false;
    long status = 0;
    std::string error;
    std::string body;
};

// One system-font measure: what was asked and what came back.
struct JournalMeasure {
    std::string font;
    float size = 0;
    float maxWidth = 0;
    std::string text;
    float width = 0, height = 0;
};

struct JournalEntry {
    enum class What { Input, Net, PageLoad, PageDone, Clock, Window, Measure };
    uint64_t frame = 0;
    What what = What::Input;
    engine::InputEvent input;  // Input
    int64_t cover = -1;        // Input heard by a dialog: the dialog's step (Director::coveredStep)
    JournalNet net;            // Net
    int page = 0;              // PageLoad, PageDone: which load, from 1
    bool pageLoaded = false;   // PageDone
    int64_t clock = 0;         // Clock
    int width = 0, height = 0; // Window
    JournalMeasure measure;    // Measure
};

struct Journal {
    static constexpr int kVersion = 2;
    // What a reader takes: a line holds at most a ranking answer (1 MiB, each byte written as
    // \xHH at worst) and more is damage; a whole journal, hours of play.
    static constexpr size_t kMaxLineBytes = 5u << 20;
    static constexpr size_t kMaxBytes = 512u << 20;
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
    // holds the server's answers (the registration's, with the account's password, sealed as the
    // save files are).
    bool write(const std::string& path, std::string& error) const;
    // Before a run that will write a journal there: false with the reason when the file cannot be
    // made or written, so that a run is not played to the end for nothing. An existing file is left
    // as it is (and made readable by its owner only); a new one is empty until the run ends.
    static bool prepare(const std::string& path, std::string& error);
    static bool read(const std::string& path, Journal& out, std::string& error);
};

// Whether the answer to the request with this path is written sealed (it carries a secret).
bool journalSealsAnswer(const std::string& path);
// Bytes as a journal writes them in quotes, and back; false for anything else.
std::string journalQuote(const std::string& bytes);
bool journalUnquote(const std::string& quoted, std::string& bytes);
const char* journalLanguageName(engine::Language language);
bool journalLanguageFromName(const std::string& name, engine::Language& out);
