/*
 * Parses the sim's command line into SimOptions in two stages. The loop reads the arguments one by
 * one, checking each value by itself; the checks after it decide which mode was asked for and
 * whether the options fit together. The modes are tested in a fixed order: launch from the start,
 * tutorial, then a play from a start level. Any failure sets error and returns nothing, so a
 * half-filled SimOptions does not reach the caller.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cstdlib>

namespace {
// Accepts a whole decimal number only, and leaves out untouched on failure. errno is cleared
// because strtol reports overflow through it and does not reset it.
bool parseLong(const std::string& s, long& out) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}
} // namespace

const char* simUsage() {
    // --text is listed here but not handled by parseSimOptions: TakeSimTextOptions removes it from
    // the arguments beforehand, and left in place it would end as an unknown argument.
    return "usage: boxvault-sim [--data-dir DIR] [--legacy-data-dir DIR] [--seed N] [--server URL] [--ads "
           "loaded|none,reward|noreward] "
           "(--start-level N (--frames K [--dump-tree] | --bot PLAN [--levels K] [--record FILE | --replay "
           "FILE]) | --howto 1|2 [--frames K] [--dump-tree] | --from-start --frames K [--tap F:X,Y]... "
           "[--key F:CODE]... [--text F:STRING]...)";
}

std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& error) {
    SimOptions o;
    // The default start level is 0, so the number alone cannot tell "--start-level 0" from no
    // option at all.
    bool haveStart = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not see it as an option. The reference a was
        // bound before that and still names the option in messages. The next word is taken
        // whatever it looks like, so "--seed -1" reaches the range check and gets its message.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // out is written before the minimum is checked; that does no harm because the callers
        // return nullopt on false.
        auto number = [&](long& out, long min) {
            std::string v;
            if (!value(v)) {
                return false;
            }
            if (!parseLong(v, out)) {
                error = a + " needs a number, not '" + v + "'";
                return false;
            }
            if (out < min) {
                error = a + " must be at least " + std::to_string(min);
                return false;
            }
            return true;
        };
        long n = 0;
        if (a == "--data-dir") {
            if (!value(o.dataDir))
                return std::nullopt;
        } else if (a == "--legacy-data-dir") {
            if (!value(o.legacyDataDir))
                return std::nullopt;
        } else if (a == "--seed") {
            if (!number(o.seed, 0))
                return std::nullopt;
        } else if (a == "--start-level") {
            if (!number(n, 0))
                return std::nullopt;
            // A large level is clamped rather than refused, and before the cast so that it fits an
            // int: 2500 becomes 1000.
            o.startLevel = static_cast<int>(n > 1000 ? 1000 : n);
            haveStart = true;
        } else if (a == "--howto") {
            if (!number(n, 1))
                return std::nullopt;
            if (n > 2) {
                error = "--howto must be 1 (from the title) or 2 (before the first game)";
                return std::nullopt;
            }
            o.howto = static_cast<int>(n);
        } else if (a == "--frames") {
            // Zero is a valid count, which is why "not given" is -1 and the later tests ask for
            // less than 0.
            if (!number(o.frames, 0))
                return std::nullopt;
        } else if (a == "--dump-tree") {
            o.dumpTree = true;
        } else if (a == "--server") {
            if (!value(o.server))
                return std::nullopt;
        } else if (a == "--ads") {
            if (!value(o.ads))
                return std::nullopt;
        } else if (a == "--bot") {
            if (!value(o.bot))
                return std::nullopt;
        } else if (a == "--levels") {
            if (!number(n, 1))
                return std::nullopt;
            o.levels = static_cast<int>(n > 100000 ? 100000 : n);
        } else if (a == "--record") {
            if (!value(o.recordFile))
                return std::nullopt;
        } else if (a == "--replay") {
            if (!value(o.replayFile))
                return std::nullopt;
        } else if (a == "--from-start") {
            o.fromStart = true;
        } else if (a == "--tap" || a == "--key") {
            // Taps and keys go into one list in command-line order; the two parsers set the error
            // text themselves.
            std::string v;
            if (!value(v))
                return std::nullopt;
            auto in = a == "--tap" ? parseSimTap(v, error) : parseSimKey(v, error);
            if (!in)
                return std::nullopt;
            o.inputs.push_back(*in);
        } else {
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }
    }
    // This mode comes first because it is the only one that may carry inputs; the test after this
    // block can then refuse them for the rest.
    if (o.fromStart) {
        if (haveStart || o.howto != 0 || !o.bot.empty() || !o.replayFile.empty() || o.dumpTree) {
            error = "--from-start runs the application from launch: no --start-level, --howto, --bot, "
                    "--replay or "
                    "--dump-tree";
            return std::nullopt;
        }
        if (o.frames < 0) {
            error = "--from-start needs --frames K";
            return std::nullopt;
        }
        return o;
    }
    if (!o.inputs.empty()) {
        error = "--tap and --key need --from-start";
        return std::nullopt;
    }
    // --frames stays optional here, so the return comes before the checks that demand a start
    // level and a way to run.
    if (o.howto != 0) {
        if (haveStart || !o.bot.empty() || !o.replayFile.empty() || !o.recordFile.empty()) {
            error = "--howto takes no --start-level, --bot, --record or --replay";
            return std::nullopt;
        }
        return o;
    }
    if (!haveStart) {
        error = "--start-level is required";
        return std::nullopt;
    }
    // A play needs something that ends it: a frame count, a bot plan or a journal.
    if (o.frames < 0 && o.bot.empty() && o.replayFile.empty()) {
        error = "give --frames K, --bot PLAN or --replay FILE";
        return std::nullopt;
    }
    return o;
}
