/*
 * Parses the desktop game's command line into DesktopOptions. Each argument is first split into a
 * name and an optional inline value; the shared helpers value and number then fetch and check what
 * the option needs. Conditions that span two options are tested after the loop, so their order on
 * the command line does not matter. The first error ends the parse with a message and no options.
 */
#include "DesktopOptions.h"

#include <cerrno>
#include <cstdlib>

namespace {
bool parseLong(const std::string& s, long& out) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Trailing characters, a word without digits and a number out of range are all refused, and
    // out is then left as it was.
    if (errno != 0 || end == s.c_str() || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// "WxH" with both sides from 1 to 16384.
bool parseSize(const std::string& s, int& w, int& h) {
    const size_t x = s.find('x');
    long a = 0, b = 0;
    // "800x600" splits into 800 and 600. Only the first x splits, so "800x600x2" leaves "600x2",
    // which is not a number.
    if (x == std::string::npos || !parseLong(s.substr(0, x), a) || !parseLong(s.substr(x + 1), b)) {
        return false;
    }
    // Checked while still long, so the casts below cannot overflow; w and h are set only when both
    // sides are good.
    if (a < 1 || b < 1 || a > 16384 || b > 16384) {
        return false;
    }
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}
} // namespace

const char* desktopUsage() {
    return "usage: boxvault [--data-dir DIR] [--legacy-data-dir DIR] [--server URL] [--seed N] "
           "[--start-level N] "
           "[--fullscreen] "
           "[--window WxH] [--record FILE] [--screenshot PATH --after-frames N] [--help] [--version]";
}

std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args, std::string& error) {
    DesktopOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        // "--name value" or "--name=value" (as scripts and shells pass them).
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        // Only words starting with "--" are split, and at the first '=', so "--data-dir=/a=b"
        // gives the value "/a=b". The name is cut back in a, which is why a is a copy of the
        // argument.
        if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        auto value = [&](std::string& out) {
            // An inline value leaves i alone; a separate one moves it on, so the loop does not
            // read the value as an option.
            if (inlineValue) {
                out = *inlineValue;
            } else if (i + 1 < args.size()) {
                out = args[++i];
            }
            // Catches an empty inline value such as "--seed=".
            if (out.empty()) {
                error = a + " needs a value";
                return false;
            }
            return true;
        };
        auto number = [&](long& out, long min) {
            std::string v;
            if (!value(v)) {
                return false;
            }
            // One message covers both a word that is no number and a number below the minimum:
            // "--after-frames 0" and "--after-frames x" fail alike.
            if (!parseLong(v, out) || out < min) {
                error = a + " needs a whole number of at least " + std::to_string(min) + ", not '" + v + "'";
                return false;
            }
            return true;
        };
        const bool flag = a == "--fullscreen" || a == "--help" || a == "-h" || a == "--version";
        // Without this check "--fullscreen=no" would switch fullscreen on, since the branch below
        // looks at the name alone. "-h=1" is not split, having a single dash, and ends as an
        // unknown argument.
        if (flag && inlineValue) {
            error = a + " takes no value";
            return std::nullopt;
        }
        if (a == "--data-dir") {
            if (!value(o.dataDir)) {
                return std::nullopt;
            }
        } else if (a == "--legacy-data-dir") {
            if (!value(o.legacyDataDir)) {
                return std::nullopt;
            }
        } else if (a == "--server") {
            if (!value(o.server)) {
                return std::nullopt;
            }
        } else if (a == "--seed") {
            if (!number(o.seed, 0)) {
                return std::nullopt;
            }
        } else if (a == "--start-level") {
            long n = 0;
            if (!number(n, 0)) {
                return std::nullopt;
            }
            // Levels count from 0, so 99 is the hundredth. A higher one is refused here, where the
            // sim would clamp it.
            if (n > 99) {
                error = "--start-level needs a level index from 0 to 99, not '" + std::to_string(n) + "'";
                return std::nullopt;
            }
            o.startLevel = static_cast<int>(n);
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--window") {
            std::string v;
            if (!value(v)) {
                return std::nullopt;
            }
            if (!parseSize(v, o.windowWidth, o.windowHeight)) {
                error = "--window needs WIDTHxHEIGHT (1 to 16384 each), not '" + v + "'";
                return std::nullopt;
            }
        } else if (a == "--record") {
            if (!value(o.recordFile)) {
                return std::nullopt;
            }
        } else if (a == "--screenshot") {
            if (!value(o.screenshotFile)) {
                return std::nullopt;
            }
        } else if (a == "--after-frames") {
            if (!number(o.afterFrames, 1)) {
                return std::nullopt;
            }
        } else if (a == "--help" || a == "-h") {
            // Parsing goes on after --help and --version, so a bad argument elsewhere on the line
            // still gives an error.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else {
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }
    }
    // A negative afterFrames means the option was not given, as number lets nothing below 1
    // through. This test and the next make the two options a pair: both or neither.
    if (!o.screenshotFile.empty() && o.afterFrames < 0) {
        error = "--screenshot needs --after-frames N";
        return std::nullopt;
    }
    if (o.screenshotFile.empty() && o.afterFrames >= 0) {
        error = "--after-frames goes with --screenshot PATH";
        return std::nullopt;
    }
    return o;
}
