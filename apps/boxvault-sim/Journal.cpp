/*
 * Turns a run's recorded input into text and back, and moves that text to and from a file. toText
 * and fromText are a pair: a header word or event field changed in one needs the same change in
 * the other. write saves what toText builds, and read hands the whole file to fromText, so the
 * format checks sit in fromText. Parsing goes line by line and stops at the first bad one, leaving
 * the reason in error.
 */
#include "Journal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// The four words are part of the file format; kindFromName has to accept the same ones.
const char* kindName(engine::InputEvent::Kind k) {
    switch (k) {
    case engine::InputEvent::Kind::TouchBegan:
        return "began";
    case engine::InputEvent::Kind::TouchEnded:
        return "ended";
    case engine::InputEvent::Kind::TouchCancelled:
        return "cancelled";
    case engine::InputEvent::Kind::TouchMoved:
        return "moved";
    default:
        return "?";
    }
}

bool kindFromName(const std::string& s, engine::InputEvent::Kind& k) {
    if (s == "began") {
        k = engine::InputEvent::Kind::TouchBegan;
    } else if (s == "ended") {
        k = engine::InputEvent::Kind::TouchEnded;
    } else if (s == "cancelled") {
        k = engine::InputEvent::Kind::TouchCancelled;
    } else if (s == "moved") {
        k = engine::InputEvent::Kind::TouchMoved;
    } else {
        return false;
    }
    return true;
}

// The whole word must be a decimal number: "12x" stops at the x and fails. errno is cleared first
// because strtol sets it on overflow but does not reset it on success.
bool toLong(const std::string& s, long& v) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool toFloat(const std::string& s, float& v) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    // strtof accepts "inf" and "nan" without an error, so finiteness needs its own test.
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

// Shortest text that reads back as the same float.
std::string floatText(float v) {
    char buf[32];
    // Nine significant digits are enough to bring any finite float back exactly: 0.1f becomes
    // 0.100000001, while 108 stays "108".
    snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}
} // namespace

std::string Journal::toText() const {
    std::ostringstream out;
    out << "# boxvault-sim journal\n";
    out << "start-level " << startLevel << "\n";
    out << "seed " << seed << "\n";
    out << "levels " << levels << "\n";
    // An ads line without a value would split into a single field, which fromText refuses, so an
    // empty setting writes no line and reads back as the empty default.
    if (!ads.empty()) {
        out << "ads " << ads << "\n";
    }
    out << "then " << then << "\n";
    for (const JournalEvent& e : events) {
        out << e.frame << ' ' << kindName(e.kind) << ' ' << e.id << ' ' << floatText(e.x) << ' '
            << floatText(e.y) << "\n";
    }
    out << "end " << endFrame << "\n";
    return out.str();
}

bool Journal::fromText(const std::string& text, Journal& out, std::string& error) {
    // Starting from a fresh Journal gives header lines that are absent their defaults and drops
    // events left from an earlier use. After a failure out may hold the part read so far.
    out = Journal();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool haveEnd = false;
    uint64_t lastFrame = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Files are opened in binary mode, so a CRLF ending leaves its '\r' on the line; it has to
        // go before the empty-line test.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) {
            f.push_back(w);
        }
        // Returns false itself, so a caller can set the message and leave in one statement. Line
        // numbers count from 1 and include blank and comment lines.
        auto fail = [&](const std::string& why) {
            error = "journal line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        // Blank lines and comments were skipped above, so they may still follow the end line.
        if (haveEnd) {
            return fail("nothing may follow the end line");
        }
        long v = 0;
        if (f.size() == 2 && f[0] == "ads") {
            out.ads = f[1];
            continue;
        }
        if (f.size() == 2 && f[0] == "then") {
            if (f[1] != "stop" && f[1] != "retry" && f[1] != "title") {
                return fail("then must be stop, retry or title, not '" + f[1] + "'");
            }
            out.then = f[1];
            continue;
        }
        // Header lines are told apart by their first word, not by position, and a repeated one
        // overrides the earlier. A two-field line with another first word falls through to the
        // five-field check and is refused there.
        if (f.size() == 2 && (f[0] == "start-level" || f[0] == "seed" || f[0] == "levels" || f[0] == "end")) {
            if (!toLong(f[1], v) || v < 0) {
                return fail("bad number '" + f[1] + "'");
            }
            if (f[0] == "start-level") {
                // Clamped while still a long, so the cast to int cannot overflow: 5000 becomes
                // 1000.
                out.startLevel = static_cast<int>(v > 1000 ? 1000 : v);
            } else if (f[0] == "seed") {
                out.seed = v;
            } else if (f[0] == "levels") {
                out.levels = static_cast<int>(v > 100000 ? 100000 : v);
            } else {
                // After a last event at frame 413, "end 413" is accepted and "end 412" is not.
                if (static_cast<uint64_t>(v) < lastFrame) {
                    return fail("the end lies before the last event");
                }
                out.endFrame = static_cast<uint64_t>(v);
                haveEnd = true;
            }
            continue;
        }
        if (f.size() != 5) {
            return fail("expected 'frame kind id x y'");
        }
        JournalEvent e;
        long id = 0;
        if (!toLong(f[0], v) || v < 0) {
            return fail("bad frame '" + f[0] + "'");
        }
        e.frame = static_cast<uint64_t>(v);
        // Equal frames are allowed, so several events can share one frame and keep their file
        // order; only a step backwards is refused.
        if (e.frame < lastFrame) {
            return fail("events out of frame order");
        }
        lastFrame = e.frame;
        if (!kindFromName(f[1], e.kind)) {
            return fail("unknown kind '" + f[1] + "'");
        }
        if (!toLong(f[2], id) || id < 0 || id > 1000000) {
            return fail("bad touch id '" + f[2] + "'");
        }
        e.id = static_cast<int>(id);
        if (!toFloat(f[3], e.x) || !toFloat(f[4], e.y)) {
            return fail("bad location");
        }
        out.events.push_back(e);
    }
    // Without this check a file cut off after a complete event line would pass as a shorter run.
    if (!haveEnd) {
        error = "journal has no end line";
        return false;
    }
    return true;
}

bool Journal::write(const std::string& path, std::string& error) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    f << toText();
    // Closing flushes the buffered text, so a write that fails late, as on a full disk, shows in
    // the test below.
    f.close();
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool Journal::read(const std::string& path, Journal& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    // An empty file gives an empty string here, which fromText then refuses for its missing end
    // line.
    ss << f.rdbuf();
    return fromText(ss.str(), out, error);
}
