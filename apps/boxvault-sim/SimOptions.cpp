/*
 * Reads the command line into a SimOptions and builds the help text, both from one table that
 * pairs an option's description with the function that takes its value. parseSimOptions looks each
 * argument up there and lets the function check and store the value; the first failure ends the
 * parse with its message. Only when all arguments are in does it sort the scripted input by frame
 * and check which options go together, so the order of options on the command line doesn't matter
 * for those checks.
 */
#include "SimOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "Bot.h"
#include "platform/recording/RecordingPlatform.h"

namespace {

using engine::InputEvent;

// Accepts a decimal number only if it fills the string to its end: "12" passes, "12x" and "" do
// not. On failure out keeps its old value.
bool parseLong(const std::string& s, long& out) {
    if (s.empty()) {
        return false;
    }
    // strtol reports an overflow only through errno and doesn't clear it on success, so an older
    // error would otherwise be taken for this one.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// Unlike parseLong this may write to out even when it returns false, so the result counts only
// after true. The finite check is needed because strtod also reads "inf" and "nan".
bool parseNumber(const std::string& s, double& out) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end != s.c_str() && *end == '\0' && std::isfinite(out);
}

// "F:REST" with F a frame number; REST is the rest.
bool parseFrame(const std::string& text, std::string& rest, uint64_t& frame) {
    // Only the first colon splits, so the rest may hold more of them: "30:a:b" gives frame 30 and
    // "a:b". The rest may also be empty; whether that is allowed is up to the caller.
    const size_t colon = text.find(':');
    long f = 0;
    if (colon == std::string::npos || !parseLong(text.substr(0, colon), f) || f < 0 || f > 1000000000) {
        return false;
    }
    frame = static_cast<uint64_t>(f);
    rest = text.substr(colon + 1);
    return true;
}

// Numbers separated by commas, each within -limit .. limit.
bool parseNumbers(const std::string& text, size_t count, double limit, std::vector<double>& out) {
    out.clear();
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        // The last number takes the whole remaining text instead of looking for a comma, so
        // surplus values are refused: with count 2, "1,2,3" leaves "2,3" for the second number,
        // which parseNumber rejects. "108,48" gives 108 and then 48.
        const size_t comma = i + 1 < count ? text.find(',', start) : std::string::npos;
        if (i + 1 < count && comma == std::string::npos) {
            return false;
        }
        double v = 0;
        if (!parseNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                         v) ||
            v < -limit || v > limit) {
            return false;
        }
        out.push_back(v);
        start = comma + 1;
    }
    return true;
}

using Take = std::function<bool(SimOptions&, const std::string& value, std::string& error)>;
// An empty info.value marks an option without a value; parseSimOptions decides by it whether to
// read one. take returns false to refuse the value, with the message in error.
struct Option {
    SimOptionInfo info;
    Take take;
};

// A value outside min .. max has already been written to out when this returns false, so callers
// must give up on false and not use it.
bool number(const std::string& name, const std::string& v, long min, long max, long& out,
            std::string& error) {
    if (!parseLong(v, out)) {
        error = name + " needs a number, not '" + v + "'";
        return false;
    }
    if (out < min || out > max) {
        error = name + " must be from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
    }
    return true;
}

// The same kind of start may be given again, and then the later value replaces the earlier:
// --start-level 3 --start-level 5 starts at 5. Two different kinds are refused whichever comes
// first.
bool setStart(SimOptions& o, SimOptions::Start start, std::string& error) {
    if (o.start != SimOptions::Start::None && o.start != start) {
        error = "give one start: --start-level, --from-start, --howto or --scene";
        return false;
    }
    o.start = start;
    return true;
}

// Built at the first call and kept for the rest of the program, so pointers to its entries stay
// valid. The order of the entries is the order of the help text.
const std::vector<Option>& options() {
    using S = SimOptions::Start;
    static const std::vector<Option> table = {
        {{"--data-dir", "DIR", "the save files' directory (default: a temporary one, removed at the end)"},
         [](SimOptions& o, const std::string& v, std::string&) {
             o.dataDir = v;
             return true;
         }},
        {{"--legacy-data-dir", "DIR", "the platform's old writable directory, read as well"},
         [](SimOptions& o, const std::string& v, std::string&) {
             o.legacyDataDir = v;
             return true;
         }},
        {{"--server", "URL", "the ranking server's http or https address"},
         [](SimOptions& o, const std::string& v, std::string&) {
             o.server = v;
             return true;
         }},
        {{"--seed", "N", "the random numbers' seed (default 1)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             // Kept apart from the value, so an explicit --seed 1 can be told from the default.
             o.seedGiven = true;
             return number("--seed", v, 0, 0x7fffffffL, o.seed, e);
         }},
        {{"--start-level", "N", "start straight in the play of level index N (0 to 99)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             long n = 0;
             // The number is checked first, so a bad level is reported as such even when another
             // start was given, and no start is set for it.
             if (!number("--start-level", v, 0, 99, n, e) || !setStart(o, S::Level, e)) {
                 return false;
             }
             o.startLevel = static_cast<int>(n);
             return true;
         }},
        {{"--from-start", "", "run the whole application from launch (the logo, the title, ...)"},
         [](SimOptions& o, const std::string&, std::string& e) { return setStart(o, S::Launch, e); }},
        {{"--howto", "1|2", "show the tutorial as the title (1) or the first game (2) opens it"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             long n = 0;
             if (!number("--howto", v, 1, 2, n, e) || !setStart(o, S::Howto, e)) {
                 return false;
             }
             o.howto = static_cast<int>(n);
             return true;
         }},
        {{"--scene", "register|ranking|information", "open one of the online scenes directly"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             if (v != "register" && v != "ranking" && v != "information") {
                 e = "--scene needs register, ranking or information, not '" + v + "'";
                 return false;
             }
             o.scene = v;
             return setStart(o, S::Scene, e);
         }},
        {{"--frames", "K", "stop after K frames (1/60 s each)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             // The lowest value accepted is 0, because parseSimOptions reads a negative o.frames
             // as "--frames not given".
             return number("--frames", v, 0, 1000000000L, o.frames, e);
         }},
        {{"--dump-tree", "", "print the shown scene's tree at the last frame"},
         [](SimOptions& o, const std::string&, std::string&) {
             o.dumpTree = true;
             return true;
         }},
        {{"--dump-at", "F", "print the shown scene's tree after F frames (repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             long f = 0;
             if (!number("--dump-at", v, 0, 1000000000L, f, e)) {
                 return false;
             }
             o.dumpAt.push_back(static_cast<uint64_t>(f));
             return true;
         }},
        {{"--bot", "PLAN",
          "play by touches: solve or taps=R,jump=X[,hop=H]; [,continue=C][,then=T] (README)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             // The parsed plan is thrown away: this call only checks it, so that a mistake ends
             // the parse here, and the text is what gets stored.
             if (!parseBotPlan(v, e)) {
                 return false;
             }
             o.bot = v;
             return true;
         }},
        {{"--levels", "K", "the bot stops after K level lines (default 1)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             long n = 0;
             if (!number("--levels", v, 1, 100000, n, e)) {
                 return false;
             }
             o.levels = static_cast<int>(n);
             return true;
         }},
        {{"--record", "FILE", "write the run's journal to FILE"},
         [](SimOptions& o, const std::string& v, std::string&) {
             o.recordFile = v;
             return true;
         }},
        {{"--replay", "FILE", "play a journal again (its start, seed, ads and page hold)"},
         [](SimOptions& o, const std::string& v, std::string&) {
             o.replayFile = v;
             return true;
         }},
        {{"--tap", "F:X,Y", "a touch at design point (X, Y) at frame F, let go at the next (repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             SimInput in;
             std::string rest;
             std::vector<double> xy;
             if (!parseFrame(v, rest, in.frame) || !parseNumbers(rest, 2, 10000, xy)) {
                 e = "--tap needs F:X,Y with X and Y in design points, not '" + v + "'";
                 return false;
             }
             // The number of events so far makes the id, so overlapping taps get different ones.
             // Each tap adds two events: on an empty list the first tap has id 1 and the next id
             // 3. The ids start over after 100000 events.
             const int id = 1 + static_cast<int>(o.inputs.size() % 100000);
             in.event.kind = InputEvent::Kind::TouchBegan;
             in.event.id = id;
             in.event.location = {static_cast<float>(xy[0]), static_cast<float>(xy[1])};
             o.inputs.push_back(in);
             // The same event is stored a second time one frame later as the end, with its id and
             // place unchanged, so that the end belongs to its beginning.
             in.frame += 1;
             in.event.kind = InputEvent::Kind::TouchEnded;
             o.inputs.push_back(in);
             return true;
         }},
        {{"--key", "F:CODE", "a key pressed at frame F (6 is the back key; repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             SimInput in;
             std::string rest;
             long code = 0;
             if (!parseFrame(v, rest, in.frame) || !parseLong(rest, code) || code < 0 || code > 1000) {
                 e = "--key needs F:CODE with a key code, not '" + v + "'";
                 return false;
             }
             in.event.kind = InputEvent::Kind::KeyPressed;
             in.event.key = static_cast<engine::KeyCode>(code);
             o.inputs.push_back(in);
             return true;
         }},
        {{"--text", "F:STRING",
          "type STRING at frame F into the edit box being edited, or the scene's name box (repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             SimInput in;
             std::string rest;
             if (!parseFrame(v, rest, in.frame)) {
                 e = "--text needs FRAME:TEXT, not '" + v + "'";
                 return false;
             }
             // The text goes in as it stands, colons and equals signs included.
             in.event.kind = InputEvent::Kind::TextInput;
             in.event.text = rest;
             o.inputs.push_back(in);
             return true;
         }},
        {{"--wheel", "F:X,Y,DX,DY",
          "the mouse wheel at (X, Y) turned DX, DY notches at frame F (repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             SimInput in;
             std::string rest;
             std::vector<double> n;
             if (!parseFrame(v, rest, in.frame) || !parseNumbers(rest, 4, 10000, n)) {
                 e = "--wheel needs F:X,Y,DX,DY, not '" + v + "'";
                 return false;
             }
             in.event.kind = InputEvent::Kind::MouseScroll;
             // All four numbers share the limit of 10000 either way; the first pair is the place,
             // the second the turn, which may be negative.
             in.event.location = {static_cast<float>(n[0]), static_cast<float>(n[1])};
             in.event.scroll = {static_cast<float>(n[2]), static_cast<float>(n[3])};
             o.inputs.push_back(in);
             return true;
         }},
        {{"--background", "F:SECONDS",
          "the application to the background at frame F, back SECONDS later on the calendar; no frame runs "
          "meanwhile (repeatable)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             SimBackground b;
             std::string rest;
             double s = 0;
             if (!parseFrame(v, rest, b.frame) || !parseNumber(rest, s) || s < 0 || s > 1e7) {
                 e = "--background needs F:SECONDS, not '" + v + "'";
                 return false;
             }
             b.seconds = s;
             // Two pauses at one frame would have no defined order, so the second is refused. This
             // also leaves the later sort by frame without ties.
             for (const SimBackground& other : o.backgrounds) {
                 if (other.frame == b.frame) {
                     e = "--background at frame " + std::to_string(b.frame) + " given twice";
                     return false;
                 }
             }
             o.backgrounds.push_back(b);
             return true;
         }},
        {{"--ads", "LIST",
          "the adverts: loaded|none,reward|noreward for the whole run, or one item per opportunity "
          "(loaded,none,reward,noreward), with web|noweb and close=N"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             AdsSetting ads;
             // As with the bot's plan, the parsed setting serves only as a check and the text is
             // kept. The parser's own message is put behind the option's name.
             if (!ParseAdsSetting(v, ads, &e)) {
                 e = "--ads: " + e;
                 return false;
             }
             o.ads = v;
             return true;
         }},
        {{"--page", "LIST", "the promotion page per load: loads or fails, comma-separated (the last stays)"},
         [](SimOptions& o, const std::string& v, std::string& e) {
             std::vector<bool> pages;
             if (!ParsePageSetting(v, pages, &e)) {
                 e = "--page: " + e;
                 return false;
             }
             o.page = v;
             return true;
         }},
        {{"--help", "", "print this list and exit"},
         [](SimOptions& o, const std::string&, std::string&) {
             // The parse goes on after this, so a wrong argument later on the line is still
             // reported instead of the help.
             o.help = true;
             return true;
         }},
    };
    return table;
}

} // namespace

const std::vector<SimOptionInfo>& simOptionTable() {
    // Copies the descriptions once, leaving out the functions that take the values, so the
    // reference returned stays valid and callers see only what the help needs.
    static const std::vector<SimOptionInfo> infos = [] {
        std::vector<SimOptionInfo> out;
        for (const Option& o : options()) {
            out.push_back(o.info);
        }
        return out;
    }();
    return infos;
}

std::string simHelp() {
    std::string out = "usage: boxvault-sim (--start-level N | --from-start | --howto 1|2 | --scene NAME | "
                      "--replay FILE) [options]\n";
    size_t width = 0;
    for (const SimOptionInfo& o : simOptionTable()) {
        // The widest "name value" pair sets the column. At present that is --scene with its three
        // choices, 7 + 1 + 28 = 36 characters, so "--seed N" gets 28 spaces behind it. A longer
        // entry in the table widens the column by itself.
        width = std::max(width, std::string(o.name).size() + 1 + std::string(o.value).size());
    }
    for (const SimOptionInfo& o : simOptionTable()) {
        std::string left = std::string(o.name) + (*o.value ? std::string(" ") + o.value : "");
        // This only pads: width is the largest over the same table, so no entry is cut.
        left.resize(width, ' ');
        out += "  " + left + "  " + o.help + "\n";
    }
    return out;
}

std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& error) {
    using S = SimOptions::Start;
    SimOptions o;
    bool levelsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Splits at the first equals sign only, since values may contain more:
        // "--bot=taps=5,jump=good" gives the name --bot and the value "taps=5,jump=good".
        // Arguments that don't begin with two dashes are left whole and then fail the lookup.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        const Option* option = nullptr;
        for (const Option& candidate : options()) {
            // The whole name has to match, so shortened names are unknown arguments. Names in the
            // table must be unique, as the last match would win.
            if (name == candidate.info.name) {
                option = &candidate;
            }
        }
        if (!option) {
            error = "unknown argument '" + args[i] + "'";
            return std::nullopt;
        }
        if (*option->info.value) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return std::nullopt;
                }
                // The next argument is taken as the value whatever it looks like, even with
                // leading dashes, and the loop then skips it.
                value = args[++i];
            }
        } else if (inlineValue) {
            // The flag is tested and not the text, so "--help=" with nothing behind the sign is
            // refused as well.
            error = name + " takes no value";
            return std::nullopt;
        }
        // Remembered here because o.levels has a default, and its value alone doesn't show whether
        // the option was given.
        levelsGiven = levelsGiven || name == "--levels";
        if (!option->take(o, value, error)) {
            return std::nullopt;
        }
    }
    // Has to come before the checks below, or --help by itself would fail for want of a start.
    if (o.help) {
        return o;
    }
    // Has to be stable: events of one frame keep the order of the command line. With --tap 10:1,1
    // --tap 11:2,2 the first touch ends at frame 11, where the second begins, and the end stays in
    // front.
    std::stable_sort(o.inputs.begin(), o.inputs.end(),
                     [](const SimInput& a, const SimInput& b) { return a.frame < b.frame; });
    std::sort(o.backgrounds.begin(), o.backgrounds.end(),
              [](const SimBackground& a, const SimBackground& b) { return a.frame < b.frame; });
    const bool scripted = !o.inputs.empty() || !o.backgrounds.empty();
    if (levelsGiven && o.bot.empty()) {
        error = "--levels counts the bot's levels: it needs --bot";
        return std::nullopt;
    }
    // A replay returns from inside this block, so the demands of the switch below for a start and
    // a length don't apply to it. What would compete with the journal is refused first.
    if (!o.replayFile.empty()) {
        if (!o.bot.empty() || scripted) {
            error =
                "--replay plays the journal's input: no --bot, --tap, --key, --text, --wheel or --background";
            return std::nullopt;
        }
        if (o.start == S::Howto || o.start == S::Scene) {
            error = "--replay starts where the journal's run started: no --howto or --scene";
            return std::nullopt;
        }
        if (!o.page.empty()) {
            error = "--replay loads the promotion page as the journal's run did: no --page";
            return std::nullopt;
        }
        return o;
    }
    switch (o.start) {
    case S::None:
        error = "give --start-level N, --from-start, --howto 1|2, --scene NAME or --replay FILE";
        return std::nullopt;
    case S::Level:
    case S::Launch:
        // Such a run needs something to end it: a number of frames or a bot that stops after its
        // levels.
        if (o.frames < 0 && o.bot.empty()) {
            error = std::string(o.start == S::Level ? "--start-level" : "--from-start") +
                    " needs --frames K or --bot PLAN";
            return std::nullopt;
        }
        break;
    case S::Howto:
    case S::Scene:
        // Scripted taps, keys and text remain allowed here; only the bot and the journal are tied
        // to runs that reach a play.
        if (!o.bot.empty() || !o.recordFile.empty()) {
            error = "--howto and --scene show one scene: no --bot or --record";
            return std::nullopt;
        }
        // The tutorial may go without --frames because it has a frame limit of its own,
        // kHowtoMaxFrames; a single scene has to be given one.
        if (o.start == S::Scene && o.frames < 0) {
            error = "--scene needs --frames K";
            return std::nullopt;
        }
        break;
    }
    return o;
}
