/*
 * Turns a recorded run into lines of text and back, and keeps that text in a file. toText writes
 * the settings first, then a line for each entry, then the end line. fromText cuts each line into
 * fields with splitFields and hands them to a parser for settings, for events or for the version 1
 * form, checking order and repeats itself outside version 1. read bounds the size of what it loads
 * before calling fromText, and write stores what toText gives. Writer and parsers share one
 * grammar, so a word, a field's place or a range changed on one side must change on the other.
 */
#include "Journal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

#include "net/QuorrelNetInterfaceEngine.h"
#include "net/wire/RankingWire.h"
#include "platform/recording/RecordingPlatform.h"
#include "save/Blowfish.h"
#include "save/FileInterfaceEngine.h"

using engine::InputEvent;
using engine::KeyCode;
using engine::TextEdit;

namespace {

using Kind = InputEvent::Kind;

// The null result is part of the contract: toText uses it to tell touches from the other kinds of
// input.
const char* touchName(Kind k) {
    switch (k) {
    case Kind::TouchBegan:
        return "began";
    case Kind::TouchMoved:
        return "moved";
    case Kind::TouchEnded:
        return "ended";
    case Kind::TouchCancelled:
        return "cancelled";
    default:
        return nullptr;
    }
}

// k is written only on a match, so parseEventLine can try this first and go on to other words.
// Each kind in the list must have a name in touchName, since comparing a string with a null
// pointer is undefined.
bool touchFromName(const std::string& s, Kind& k) {
    for (Kind t : {Kind::TouchBegan, Kind::TouchMoved, Kind::TouchEnded, Kind::TouchCancelled}) {
        if (s == touchName(t)) {
            k = t;
            return true;
        }
    }
    return false;
}

// Insert shares the plain word "text" because it alone carries a value, the quoted text. The other
// edits are complete with their word.
const char* textEditName(TextEdit e) {
    switch (e) {
    case TextEdit::DeleteBackward:
        return "text-delete";
    case TextEdit::Return:
        return "text-return";
    case TextEdit::Dismiss:
        return "text-dismiss";
    case TextEdit::Insert:
        break;
    }
    return "text";
}

// The bounds are 64-bit so that they mean the same where long has 32 bits (the browser build, 32-bit
// phones); a number beyond what v holds there is refused like one beyond max.
bool toInt64(const std::string& s, long long& v, long long min, long long max) {
    // strtoll converts nothing in an empty string and leaves end on the terminator, so without
    // this test an empty field would pass as 0.
    if (s.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number. The test of *end refuses trailing text: "12x" stops at the
    // x.
    errno = 0;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && v >= min && v <= max;
}

// Reads into a 64-bit number first and writes v only on success. The limits of long matter where
// it has 32 bits: there 3000000000 is refused even if max allows it, where the cast would change
// its value.
bool toLong(const std::string& s, long& v, long long min, long long max) {
    long long n = 0;
    if (!toInt64(s, n, min, max) || n < std::numeric_limits<long>::min() ||
        n > std::numeric_limits<long>::max()) {
        return false;
    }
    v = static_cast<long>(n);
    return true;
}

bool toFrame(const std::string& s, uint64_t& v) {
    long long n = 0;
    // Ten billion frames are five years of play: more is a damaged number.
    if (!toInt64(s, n, 0, 10000000000LL)) {
        return false;
    }
    // The lower bound of 0 was checked above, so the cast to unsigned cannot turn a negative
    // number into a huge frame.
    v = static_cast<uint64_t>(n);
    return true;
}

bool toFiniteFloat(const std::string& s, float& v) {
    if (s.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    // strtof also accepts words such as "inf" and "nan", which isfinite refuses. A number too
    // large for a float, such as 1e99, is refused through errno.
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

// Places and wheel turns: a billion points lies far outside any window, and sums of such stay finite.
bool toFloat(const std::string& s, float& v) {
    return toFiniteFloat(s, v) && std::fabs(v) <= 1e9f;
}

// A recorded answer's body in the sealed form: "sealed:" and the hex of the file store's encoding
// of it (its length, then the body enciphered under the save files' key), as a save file holds it.
constexpr const char kSealed[] = "sealed:";

// Each byte becomes two lower-case digits, the high half first, so 0xa7 gives "a7". The result has
// no space or quote and can stand in a line as a bare field.
std::string sealBody(const std::string& body) {
    const std::vector<unsigned char> file = FileInterfaceEngine::Encode(
        reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned int>(body.size()));
    static const char kHex[] = "0123456789abcdef";
    std::string out = kSealed;
    out.reserve(out.size() + 2 * file.size());
    for (unsigned char c : file) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
    return out;
}

// Takes lower case only, as sealBody writes it; -1 marks any other character.
int hexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reverses sealBody and is strict about form: prefix, digit count, length and padding must all
// fit. body is assigned only at the end, so a refusal leaves it as it was.
bool unsealBody(const std::string& field, std::string& body) {
    // sizeof counts the terminating zero, hence the 1 taken off: the prefix has 7 characters.
    const size_t prefix = sizeof kSealed - 1;
    // The prefix is compared first because a field shorter than it would make the unsigned
    // subtraction wrap. An odd number of digits cannot form whole bytes.
    if (field.compare(0, prefix, kSealed) != 0 || (field.size() - prefix) % 2 != 0) {
        return false;
    }
    std::vector<unsigned char> file((field.size() - prefix) / 2);
    for (size_t i = 0; i < file.size(); ++i) {
        // Byte i lies in the two characters after the prefix and the i pairs before it: byte 0 at
        // positions 7 and 8, byte 1 at 9 and 10.
        const int hi = hexDigit(field[prefix + 2 * i]), lo = hexDigit(field[prefix + 2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        file[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    unsigned int size = 0;
    std::unique_ptr<unsigned char[]> plain(FileInterfaceEngine::Decode(file.data(), file.size(), size));
    // Exactly the blocks the length needs, padded with zeros: anything else is damage.
    constexpr size_t kBlock = BlowfishEcb::kBlockSize;
    const size_t blocks = file.size() - FileInterfaceEngine::kHeaderSize;
    // The length is rounded up to whole blocks: with 8-byte blocks, 13 bytes need (13 + 7) / 8 * 8
    // = 16. plain is tested first, so the sizes count only once decoding has given a result.
    if (!plain || (size + kBlock - 1) / kBlock * kBlock != blocks) {
        return false;
    }
    // The bytes between the stated length and the end of the last block must be zero. For 13 bytes
    // in 16 those are positions 13 to 15.
    for (size_t i = size; i < blocks; ++i) {
        if (plain[i] != 0) {
            return false;
        }
    }
    body.assign(reinterpret_cast<const char*>(plain.get()), size);
    return true;
}

// Shortest text that reads back as the same float.
std::string floatText(float v) {
    char buf[32];
    // Nine significant digits are enough to tell any two finite floats apart. 0.1f goes out as
    // 0.100000001 and reads back as the same value, which sameEntry's exact comparison relies on.
    snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// quoted outlives the quotes themselves, so a parser can still tell bytes from a bare word: the
// event "text" insists on it, and "net" uses it to choose how to read the body.
struct Field {
    std::string text;
    bool quoted = false;
};

// Fields split at spaces; a field in double quotes is bytes (journalQuote).
bool splitFields(const std::string& line, std::vector<Field>& out, std::string& why) {
    // fromText passes the same vector for each line, so the fields of the line before must go
    // first.
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Field f;
        if (line[i] == '"') {
            size_t j = i + 1;
            while (j < line.size() && line[j] != '"') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the field. If the backslash is the last character, j steps past the end, which
                // the test below treats as a missing end.
                j += line[j] == '\\' ? 2 : 1;
            }
            if (j >= line.size()) {
                why = "a quoted field has no end";
                return false;
            }
            // The piece handed over includes both quotes, because journalUnquote checks for them.
            if (!journalUnquote(line.substr(i, j + 1 - i), f.text)) {
                why = "a quoted field has a bad escape";
                return false;
            }
            f.quoted = true;
            i = j + 1;
            // Without this, "a"b would pass as two fields though nothing separates them.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                why = "a quoted field runs into the next";
                return false;
            }
        } else {
            size_t j = i;
            // Only a field's first character is tested for a quote, so a quote further inside a
            // bare field is an ordinary character.
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
                ++j;
            }
            f.text = line.substr(i, j - i);
            i = j;
        }
        out.push_back(std::move(f));
    }
    return true;
}

// The position in this table is the numeric value of engine::Language, cast in both directions
// below. The order must therefore follow the enum, and a new language needs its name at the
// matching place.
const char* const kLanguages[] = {"english", "japanese", "chinese", "french",  "german",
                                  "spanish", "italian",  "korean",  "russian", "other"};

} // namespace

// Only toText asks this. The parser goes by the form of the body field, so it reads either form
// for any path.
bool journalSealsAnswer(const std::string& path) {
    // The registration's answer carries the account's password.
    return path == RankingWire::kPathRegister;
}

// Bytes outside printable ASCII become \x and two digits. A newline turns into \x0a, so the text
// of an entry cannot break its line, and a two-byte UTF-8 letter becomes two such escapes.
std::string journalQuote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool journalUnquote(const std::string& quoted, std::string& bytes) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return false;
    }
    // Upper-case digits pass here, unlike in hexDigit, though journalQuote writes lower case.
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    bytes.clear();
    // The bounds leave out the opening and the closing quote.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char c = quoted[i];
        // A bare quote before the last character would mean that the field ended earlier.
        if (c == '"') {
            return false;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash needs a character after it that is not the closing quote. In "a\" the
        // backslash sits right before the last quote, so the field is refused.
        if (i + 2 >= quoted.size()) {
            return false;
        }
        const char e = quoted[++i];
        if (e == '"' || e == '\\') {
            bytes += e;
        } else if (e == 'x' && i + 3 < quoted.size() && hex(quoted[i + 1]) >= 0 && hex(quoted[i + 2]) >= 0) {
            // i stands on the x here, and the test i + 3 < quoted.size() keeps both digits in
            // front of the closing quote. \x0a gives 0 * 16 + 10 = 10. The loop's own step then
            // passes the second digit.
            bytes += static_cast<char>(hex(quoted[i + 1]) * 16 + hex(quoted[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

const char* journalLanguageName(engine::Language language) {
    // A negative value becomes a very large unsigned one, so the single comparison below catches
    // values off either end of the table.
    const auto i = static_cast<size_t>(language);
    return i < std::size(kLanguages) ? kLanguages[i] : "other";
}

// out stays as it was for an unknown name. "other" is in the table too, so what
// journalLanguageName writes can be read back.
bool journalLanguageFromName(const std::string& name, engine::Language& out) {
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        if (name == kLanguages[i]) {
            out = static_cast<engine::Language>(i);
            return true;
        }
    }
    return false;
}

namespace {
// Compares all the fields whatever the entry's kind. An entry built in memory equals its parsed
// copy only if the fields foreign to its kind hold their defaults, as parseEventLine leaves them.
bool sameEntry(const JournalEntry& a, const JournalEntry& b) {
    const InputEvent& x = a.input;
    const InputEvent& y = b.input;
    return a.frame == b.frame && a.what == b.what && a.cover == b.cover && x.kind == y.kind && x.id == y.id &&
           x.location == y.location && x.key == y.key && x.scroll == y.scroll && x.edit == y.edit &&
           x.text == y.text && a.net.path == b.net.path && a.net.completed == b.net.completed &&
           a.net.status == b.net.status && a.net.error == b.net.error && a.net.body == b.net.body &&
           a.page == b.page && a.pageLoaded == b.pageLoaded && a.clock == b.clock && a.width == b.width &&
           a.height == b.height && a.measure.font == b.measure.font && a.measure.size == b.measure.size &&
           a.measure.maxWidth == b.measure.maxWidth && a.measure.text == b.measure.text &&
           a.measure.width == b.measure.width && a.measure.height == b.measure.height;
}
} // namespace

// version is not compared, so a version 1 journal can equal the same run written in the current
// form. then counts only with levels above 0, because toText writes it only in that case.
bool Journal::sameAs(const Journal& o) const {
    if (fromLaunch != o.fromLaunch || startLevel != o.startLevel || seed != o.seed ||
        language != o.language || services != o.services || houseAds != o.houseAds || ads != o.ads ||
        page != o.page || uuid != o.uuid || clock != o.clock || width != o.width || height != o.height ||
        levels != o.levels || (levels > 0 && then != o.then) || endFrame != o.endFrame ||
        entries.size() != o.entries.size()) {
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!sameEntry(entries[i], o.entries[i])) {
            return false;
        }
    }
    return true;
}

// Writes the current version whatever version the journal was read from. Settings must come before
// the entries, since fromText refuses them after the first event.
std::string Journal::toText() const {
    std::ostringstream out;
    out << "# boxvault journal\n";
    out << "version " << kVersion << "\n";
    if (fromLaunch) {
        out << "start launch\n";
    } else {
        out << "start level " << startLevel << "\n";
    }
    out << "seed " << seed << "\n";
    if (!language.empty()) {
        out << "language " << language << "\n";
    }
    out << "services " << services << "\n";
    // The line is left out only when house ads are off and the services are not "desktop". The
    // reader then leaves houseAds at its default.
    if (services == "desktop" || houseAds) {
        out << "house-ads " << (houseAds ? 1 : 0) << "\n";
    }
    if (!ads.empty()) {
        out << "ads " << ads << "\n";
    }
    if (!page.empty()) {
        out << "page " << page << "\n";
    }
    if (!uuid.empty()) {
        // With the uuid the ranking server issues the account a new password: it is sealed too.
        out << "uuid " << sealBody(uuid) << "\n";
    }
    // A negative clock means that none was set; 0 is a valid time and is written.
    if (clock >= 0) {
        out << "clock " << clock << "\n";
    }
    // A window without a positive width and height counts as not set. The reader accepts no size
    // below 1, so a zero must not reach the text.
    if (width > 0 && height > 0) {
        out << "window " << width << " " << height << "\n";
    }
    // Levels of 0 are expressed by leaving out both lines: fromText starts from 0 for any version
    // after 1 and refuses a written 0.
    if (levels > 0) {
        out << "levels " << levels << "\n";
        out << "then " << then << "\n";
    }
    for (const JournalEntry& e : entries) {
        out << e.frame << ' ';
        switch (e.what) {
        case JournalEntry::What::Input: {
            const InputEvent& ev = e.input;
            // A negative cover means that no dialog was over the game; step 0 is a valid one. The
            // prefix goes between frame and event, as in "40 covered 3 began 0 10 20".
            if (e.cover >= 0) {
                out << "covered " << e.cover << ' ';
            }
            if (const char* touch = touchName(ev.kind)) {
                out << touch << ' ' << ev.id << ' ' << floatText(ev.location.x) << ' '
                    << floatText(ev.location.y);
            } else if (ev.kind == Kind::KeyPressed || ev.kind == Kind::KeyReleased) {
                // The key travels as its enum number, so renumbering KeyCode would change the
                // meaning of journals already written.
                out << (ev.kind == Kind::KeyPressed ? "key-down " : "key-up ") << static_cast<int>(ev.key);
            } else if (ev.kind == Kind::MouseScroll) {
                out << "wheel " << floatText(ev.location.x) << ' ' << floatText(ev.location.y) << ' '
                    << floatText(ev.scroll.x) << ' ' << floatText(ev.scroll.y);
            } else if (ev.kind == Kind::TextInput) {
                out << textEditName(ev.edit);
                if (ev.edit == TextEdit::Insert) {
                    out << ' ' << journalQuote(ev.text);
                }
            } else if (ev.kind == Kind::Background) {
                out << "background";
            } else if (ev.kind == Kind::Foreground) {
                out << "foreground";
            } else {
                // Whatever kind has no branch above ends up here. A new kind of input needs its
                // own branch, or it would read back as quit.
                out << "quit";
            }
            break;
        }
        case JournalEntry::What::Net:
            // The body is either quoted or a bare sealed field, and the presence of quotes is what
            // tells the reader which. Sealing covers the body alone; path, status and error stay
            // readable.
            out << "net " << journalQuote(e.net.path) << ' ' << (e.net.completed ? 1 : 0) << ' '
                << e.net.status << ' ' << journalQuote(e.net.error) << ' '
                << (journalSealsAnswer(e.net.path) ? sealBody(e.net.body) : journalQuote(e.net.body));
            break;
        case JournalEntry::What::PageLoad:
            out << "page " << e.page << " load";
            break;
        case JournalEntry::What::PageDone:
            // One letter separates the two kinds of entry: "load" is the request written above,
            // "loads" a request that succeeded.
            out << "page " << e.page << (e.pageLoaded ? " loads" : " fails");
            break;
        case JournalEntry::What::Clock:
            out << "clock " << e.clock;
            break;
        case JournalEntry::What::Window:
            out << "window " << e.width << ' ' << e.height;
            break;
        case JournalEntry::What::Measure:
            out << "measure " << journalQuote(e.measure.font) << ' ' << floatText(e.measure.size) << ' '
                << floatText(e.measure.maxWidth) << ' ' << journalQuote(e.measure.text) << ' '
                << floatText(e.measure.width) << ' ' << floatText(e.measure.height);
            break;
        }
        out << "\n";
    }
    // Written even for a run without entries. The reader demands it, so a text cut off before this
    // line is noticed.
    out << "end " << endFrame << "\n";
    return out.str();
}

namespace {

// The first journals: the sim's bot sessions, touches only.
bool parseVersion1Line(const std::vector<Field>& f, Journal& out, uint64_t& lastFrame, bool& haveEnd,
                       std::string& why) {
    // The number of fields sorts the lines: settings have two, touches five. Settings may stand
    // anywhere before the end line, and a repeated one replaces the earlier value.
    long v = 0;
    if (f.size() == 2 && f[0].text == "ads") {
        AdsSetting ads;
        // The parsed setting serves only as a check. The text itself is kept, so that toText can
        // write it again.
        if (!ParseAdsSetting(f[1].text, ads, &why)) {
            return false;
        }
        out.ads = f[1].text;
        return true;
    }
    if (f.size() == 2 && f[0].text == "then") {
        if (f[1].text != "stop" && f[1].text != "retry" && f[1].text != "title") {
            why = "then must be stop, retry or title, not '" + f[1].text + "'";
            return false;
        }
        out.then = f[1].text;
        return true;
    }
    if (f.size() == 2 &&
        (f[0].text == "start-level" || f[0].text == "seed" || f[0].text == "levels" || f[0].text == "end")) {
        // The last case is "end", the only word left after the test above; it gets the same limit
        // as toFrame.
        const long long max = f[0].text == "start-level" ? 99
                              : f[0].text == "seed"      ? 0x7fffffffLL
                              : f[0].text == "levels"    ? 100000
                                                         : 10000000000LL;
        if (!toLong(f[1].text, v, 0, max)) {
            why = "bad number '" + f[1].text + "' (" + f[0].text + " goes to " + std::to_string(max) + ")";
            return false;
        }
        if (f[0].text == "start-level") {
            out.startLevel = static_cast<int>(v);
        } else if (f[0].text == "seed") {
            out.seed = v;
        } else if (f[0].text == "levels") {
            out.levels = static_cast<int>(v);
        } else {
            // The end may share the frame of the last event but not precede it. haveEnd then makes
            // fromText refuse any further line except blanks and comments.
            if (static_cast<uint64_t>(v) < lastFrame) {
                why = "the end lies before the last event";
                return false;
            }
            out.endFrame = static_cast<uint64_t>(v);
            haveEnd = true;
        }
        return true;
    }
    if (f.size() != 5) {
        why = "expected 'frame kind id x y'";
        return false;
    }
    // what is not set here, so this counts on a new entry starting out as Input.
    JournalEntry e;
    long id = 0;
    if (!toFrame(f[0].text, e.frame)) {
        why = "bad frame '" + f[0].text + "'";
        return false;
    }
    // Equal frames pass, so several touches can fall in one frame and keep their written order.
    if (e.frame < lastFrame) {
        why = "events out of frame order";
        return false;
    }
    lastFrame = e.frame;
    if (!touchFromName(f[1].text, e.input.kind)) {
        why = "unknown kind '" + f[1].text + "'";
        return false;
    }
    if (!toLong(f[2].text, id, 0, 1000000)) {
        why = "bad touch id '" + f[2].text + "'";
        return false;
    }
    e.input.id = static_cast<int>(id);
    if (!toFloat(f[3].text, e.input.location.x) || !toFloat(f[4].text, e.input.location.y)) {
        why = "bad location";
        return false;
    }
    out.entries.push_back(e);
    return true;
}

// Expects at least one field, which fromText makes sure of. It may return false with why empty;
// fromText then names the line by its first word.
bool parseHeaderLine(const std::vector<Field>& f, Journal& out, std::string& why) {
    const std::string& key = f[0].text;
    // Must run before a value is read, since it proves that f[1] and later fields exist; the ||
    // chains below depend on that order. Most branches replace its message with their own, but
    // ads, page and uuid keep it.
    const auto count = [&](size_t n) {
        if (f.size() != n + 1) {
            why = key + " takes " + std::to_string(n) + (n == 1 ? " value" : " values");
            return false;
        }
        return true;
    };
    long v = 0, w = 0;
    if (key == "start") {
        if (f.size() == 2 && f[1].text == "launch") {
            out.fromLaunch = true;
            return true;
        }
        if (f.size() == 3 && f[1].text == "level" && toLong(f[2].text, v, 0, 99)) {
            out.startLevel = static_cast<int>(v);
            return true;
        }
        why = "start must be 'launch' or 'level N' with N from 0 to 99";
        return false;
    }
    if (key == "seed") {
        if (!count(1) || !toLong(f[1].text, v, 0, 0x7fffffffL)) {
            why = "seed needs a number from 0 to 2147483647";
            return false;
        }
        out.seed = v;
        return true;
    }
    if (key == "language") {
        engine::Language l;
        if (!count(1) || !journalLanguageFromName(f[1].text, l)) {
            why = "unknown language";
            return false;
        }
        out.language = f[1].text;
        return true;
    }
    if (key == "services") {
        if (!count(1) || (f[1].text != "sim" && f[1].text != "desktop")) {
            why = "services must be sim or desktop";
            return false;
        }
        out.services = f[1].text;
        return true;
    }
    if (key == "house-ads") {
        if (!count(1) || !toLong(f[1].text, v, 0, 1)) {
            why = "house-ads must be 0 or 1";
            return false;
        }
        out.houseAds = v == 1;
        return true;
    }
    if (key == "ads" || key == "page" || key == "uuid") {
        // A quoted value is refused here without a reason, which leaves the wording to fromText.
        if (!count(1) || f[1].quoted) {
            return false;
        }
        // The scripts as the sim takes them: a replay follows them.
        AdsSetting ads;
        std::vector<bool> pages;
        if ((key == "ads" && !ParseAdsSetting(f[1].text, ads, &why)) ||
            (key == "page" && !ParsePageSetting(f[1].text, pages, &why))) {
            return false;
        }
        // rfind with position 0 looks at the start only, so this is a prefix test. A value without
        // the prefix is taken as the uuid itself.
        if (key == "uuid" && f[1].text.rfind(kSealed, 0) == 0) {
            // An empty uuid stands for none, which toText expresses by writing no line, so a
            // sealed empty one is refused as well.
            if (!unsealBody(f[1].text, out.uuid) || out.uuid.empty()) {
                why = "the sealed uuid is damaged";
                return false;
            }
            return true;
        }
        (key == "ads" ? out.ads : key == "page" ? out.page : out.uuid) = f[1].text;
        return true;
    }
    if (key == "clock") {
        if (!count(1) || !toLong(f[1].text, v, 0, 100000000000LL)) {
            why = "clock needs seconds since 1970";
            return false;
        }
        out.clock = v;
        return true;
    }
    if (key == "window") {
        // Both sizes start at 1 because toText treats 0 as no window.
        if (!count(2) || !toLong(f[1].text, v, 1, 100000) || !toLong(f[2].text, w, 1, 100000)) {
            why = "window needs a width and a height in pixels";
            return false;
        }
        out.width = static_cast<int>(v);
        out.height = static_cast<int>(w);
        return true;
    }
    if (key == "levels") {
        if (!count(1) || !toLong(f[1].text, v, 1, 100000)) {
            why = "levels needs a number from 1 to 100000";
            return false;
        }
        out.levels = static_cast<int>(v);
        return true;
    }
    if (key == "then") {
        if (!count(1) || (f[1].text != "stop" && f[1].text != "retry" && f[1].text != "title")) {
            why = "then must be stop, retry or title";
            return false;
        }
        out.then = f[1].text;
        return true;
    }
    why = "unknown line '" + key + "'";
    return false;
}

// Field 0 is the frame, field 1 the word, and the values start at field 2. Only what the event
// needs is set, so e must be a new entry. The order of frames is left to fromText.
bool parseEventLine(const std::vector<Field>& f, JournalEntry& e, std::string& why) {
    if (f.size() < 2 || !toFrame(f[0].text, e.frame)) {
        why = "expected 'frame what ...'";
        return false;
    }
    if (f[1].text == "covered" && !f[1].quoted) {
        // An input event a dialog over the game heard: "frame covered step event...".
        long step = 0;
        if (f.size() < 4 || !toLong(f[2].text, step, 0, 10000000000L)) {
            why = "covered needs the dialog's step and an input event";
            return false;
        }
        // Refusing a second "covered" keeps the recursion one level deep and stops the outer step
        // from replacing an inner one.
        if (f[3].text == "covered") {
            why = "covered takes an input event";
            return false;
        }
        // Drops the word and the step and parses the rest as an ordinary line: "40 covered 3 began
        // 0 10 20" is read as "40 began 0 10 20", and then cover becomes 3.
        std::vector<Field> rest{f[0]};
        rest.insert(rest.end(), f.begin() + 3, f.end());
        if (!parseEventLine(rest, e, why)) {
            return false;
        }
        // The nested call accepts events such as net or clock too, so the kind can only be judged
        // after it returns.
        if (e.what != JournalEntry::What::Input) {
            why = "covered takes an input event";
            return false;
        }
        e.cover = step;
        return true;
    }
    const std::string& what = f[1].text;
    const size_t n = f.size() - 2;
    InputEvent& ev = e.input;
    long v = 0, w = 0;
    // Guards the indexes: it must succeed before f[2] and later fields are read, which is why it
    // stands first in each || chain.
    const auto arity = [&](size_t want) {
        if (n != want) {
            why = what + " takes " + std::to_string(want) + (want == 1 ? " value" : " values");
            return false;
        }
        return true;
    };
    // A match also stores the kind in ev. The branches for input leave e.what alone and count on a
    // new entry starting out as Input.
    if (touchFromName(what, ev.kind)) {
        if (!arity(3)) {
            return false;
        }
        if (!toLong(f[2].text, v, 0, 1000000)) {
            why = "bad touch id '" + f[2].text + "'";
            return false;
        }
        ev.id = static_cast<int>(v);
        if (!toFloat(f[3].text, ev.location.x) || !toFloat(f[4].text, ev.location.y)) {
            why = "bad location";
            return false;
        }
        return true;
    }
    if (what == "key-down" || what == "key-up") {
        if (!arity(1) || !toLong(f[2].text, v, 0, 1000000)) {
            why = what + " needs a key code";
            return false;
        }
        ev.kind = what == "key-down" ? Kind::KeyPressed : Kind::KeyReleased;
        // Only the range of the number is checked, not whether KeyCode has a name for it.
        ev.key = static_cast<KeyCode>(v);
        return true;
    }
    if (what == "wheel") {
        if (!arity(4) || !toFloat(f[2].text, ev.location.x) || !toFloat(f[3].text, ev.location.y) ||
            !toFloat(f[4].text, ev.scroll.x) || !toFloat(f[5].text, ev.scroll.y)) {
            why = "wheel needs x y dx dy";
            return false;
        }
        ev.kind = Kind::MouseScroll;
        return true;
    }
    if (what == "text") {
        // The quotes are required because the text may be empty or hold spaces and escaped bytes.
        if (!arity(1) || !f[2].quoted) {
            why = "text needs its text in quotes";
            return false;
        }
        ev.kind = Kind::TextInput;
        ev.text = f[2].text;
        return true;
    }
    for (TextEdit edit : {TextEdit::DeleteBackward, TextEdit::Return, TextEdit::Dismiss}) {
        if (what == textEditName(edit)) {
            ev.kind = Kind::TextInput;
            ev.edit = edit;
            // The kind and edit are already stored when a surplus value is found, but fromText
            // drops the whole entry on failure.
            return arity(0);
        }
    }
    if (what == "background" || what == "foreground" || what == "quit") {
        ev.kind = what == "background"   ? Kind::Background
                  : what == "foreground" ? Kind::Foreground
                                         : Kind::Quit;
        return arity(0);
    }
    if (what == "net") {
        e.what = JournalEntry::What::Net;
        // The values are path, completed, status, error and body in fields 2 to 6. Path and error
        // must be quoted; the body's form is decided below.
        if (!arity(5) || !f[2].quoted || !f[5].quoted || !toLong(f[3].text, v, 0, 1) ||
            !toLong(f[4].text, w, 0, 999)) {
            why = "net needs \"path\" completed status \"error\" and the body, \"in quotes\" or sealed:HEX";
            return false;
        }
        e.net.path = f[2].text;
        e.net.completed = v == 1;
        e.net.status = w;
        e.net.error = f[5].text;
        if (f[6].quoted) {
            e.net.body = f[6].text;
        } else if (!unsealBody(f[6].text, e.net.body)) {
            why = "net's sealed body is damaged";
            return false;
        }
        // Measured after decoding, so the limit applies to the real bytes and not to their longer
        // escaped or sealed text.
        if (e.net.body.size() > QuorrelNetInterfaceEngine::kMaxResponseBytes) {
            why = "net's body is longer than the ranking client takes (" +
                  std::to_string(QuorrelNetInterfaceEngine::kMaxResponseBytes) + " bytes)";
            return false;
        }
        return true;
    }
    if (what == "page") {
        if (!arity(2) || !toLong(f[2].text, v, 1, 1000000) ||
            (f[3].text != "load" && f[3].text != "loads" && f[3].text != "fails")) {
            why = "page needs its load's number and load, loads or fails";
            return false;
        }
        e.what = f[3].text == "load" ? JournalEntry::What::PageLoad : JournalEntry::What::PageDone;
        e.page = static_cast<int>(v);
        // For "load" this gives false, the outcome being known only with the later "loads" or
        // "fails" entry.
        e.pageLoaded = f[3].text == "loads";
        return true;
    }
    if (what == "clock") {
        if (!arity(1) || !toLong(f[2].text, v, 0, 100000000000LL)) {
            why = "clock needs seconds since 1970";
            return false;
        }
        e.what = JournalEntry::What::Clock;
        e.clock = v;
        return true;
    }
    if (what == "window") {
        if (!arity(2) || !toLong(f[2].text, v, 1, 100000) || !toLong(f[3].text, w, 1, 100000)) {
            why = "window needs a width and a height in pixels";
            return false;
        }
        e.what = JournalEntry::What::Window;
        e.width = static_cast<int>(v);
        e.height = static_cast<int>(w);
        return true;
    }
    if (what == "measure") {
        JournalMeasure& m = e.measure;
        // Whatever the run measured (a long name's width too) reads back.
        if (!arity(6) || !f[2].quoted || !f[5].quoted || !toFiniteFloat(f[3].text, m.size) ||
            !toFiniteFloat(f[4].text, m.maxWidth) || !toFiniteFloat(f[6].text, m.width) ||
            !toFiniteFloat(f[7].text, m.height)) {
            why = "measure needs \"font\" size wrap-width \"text\" width height";
            return false;
        }
        // The four numbers were already stored in m by the test above; only the strings remain to
        // be copied.
        e.what = JournalEntry::What::Measure;
        m.font = f[2].text;
        m.text = f[5].text;
        return true;
    }
    why = "unknown event '" + what + "'";
    return false;
}

} // namespace

bool Journal::fromText(const std::string& text, Journal& out, std::string& error) {
    // Clears whatever the caller passed in. After a failure out holds what was read up to the bad
    // line, so it must not be used then.
    out = Journal();
    std::string line;
    size_t at = 0;
    int lineNo = 0;
    bool haveEnd = false;
    bool started = false; // a line other than a comment has been read
    bool inEvents = false;
    uint64_t lastFrame = 0;
    std::set<std::string> headerSeen;
    std::vector<Field> f;
    std::string why;
    // Returns false so that a caller can report and leave in one statement. Lines are counted from
    // 1, with comments and blank lines included.
    const auto fail = [&](const std::string& reason) {
        error = "journal line " + std::to_string(lineNo) + ": " + reason;
        return false;
    };
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        const size_t length = (newline == std::string::npos ? text.size() : newline) - at;
        ++lineNo;
        // Checked before the line is copied or split, so an overlong one costs no more than the
        // search for its end.
        if (length > kMaxLineBytes) {
            return fail("longer than " + std::to_string(kMaxLineBytes) + " bytes");
        }
        line.assign(text, at, length);
        // Moves on before any of the continue statements below; without that a comment or blank
        // line would be read forever.
        at = newline == std::string::npos ? text.size() : newline + 1;
        // Accepts text with CRLF line ends; otherwise the carriage return would become part of the
        // last field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (!splitFields(line, f, why)) {
            return fail(why);
        }
        // A line of spaces or tabs is not empty but yields no fields, and the code below reads
        // f[0].
        if (f.empty()) {
            continue;
        }
        if (haveEnd) {
            return fail("nothing may follow the end line");
        }
        // The first line with content decides the grammar. Without a version line the text is
        // version 1, which plays 1 level unless told otherwise, and this same line then goes on to
        // its parser.
        if (!started) {
            started = true;
            out.version = 1;
            out.levels = 1;
            if (f[0].text == "version") {
                long v = 0;
                if (f.size() != 2 || !toLong(f[1].text, v, 1, 1000000)) {
                    return fail("version needs a number");
                }
                if (v > kVersion) {
                    return fail("version " + std::to_string(v) + " is newer than this program reads (" +
                                std::to_string(kVersion) + ")");
                }
                out.version = static_cast<int>(v);
                // In version 1 a missing "levels" means 1, in later versions 0.
                out.levels = v == 1 ? 1 : 0;
                continue;
            }
        }
        // Reached by a version line in any later place, so it catches a second one as well.
        if (f[0].text == "version") {
            return fail("the version line comes first");
        }
        // Version 1 has its own rules for settings, order and end, all kept by its parser, so none
        // of the checks below apply to it.
        if (out.version == 1) {
            if (!parseVersion1Line(f, out, lastFrame, haveEnd, why)) {
                return fail(why);
            }
            continue;
        }
        if (f[0].text == "end") {
            uint64_t end = 0;
            if (f.size() != 2 || !toFrame(f[1].text, end)) {
                return fail("end needs the frame the run stopped at");
            }
            if (end < lastFrame) {
                return fail("the end lies before the last event");
            }
            out.endFrame = end;
            haveEnd = true;
            continue;
        }
        // A leading digit marks an event, since events begin with their frame. The empty test is
        // needed because a quoted "" gives a field without characters.
        const bool event = !f[0].text.empty() && f[0].text[0] >= '0' && f[0].text[0] <= '9';
        if (!event) {
            if (inEvents) {
                return fail("'" + f[0].text + "' belongs before the events");
            }
            // insert reports false in second when the word was there before, so a setting cannot
            // silently replace an earlier one.
            if (!headerSeen.insert(f[0].text).second) {
                return fail("'" + f[0].text + "' given twice");
            }
            if (!parseHeaderLine(f, out, why)) {
                return fail(why.empty() ? "bad '" + f[0].text + "' line" : why);
            }
            continue;
        }
        inEvents = true;
        JournalEntry e;
        if (!parseEventLine(f, e, why)) {
            return fail(why);
        }
        // Equal frames are allowed; the entries keep the order of the text within a frame.
        if (e.frame < lastFrame) {
            return fail("events out of frame order");
        }
        lastFrame = e.frame;
        out.entries.push_back(std::move(e));
    }
    if (!haveEnd) {
        // Names the line after the last one read, where the end line was expected.
        error = "journal line " + std::to_string(lineNo + 1) + ": the end line is missing";
        return false;
    }
    return true;
}

bool Journal::write(const std::string& path, std::string& error) const {
    const std::string text = toText();
    // The text is complete before this call empties an existing file. O_CLOEXEC keeps the
    // descriptor from programs started by exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + path;
        return false;
    }
    // An existing file keeps its mode through O_TRUNC: it is narrowed as well.
    fchmod(fd, 0600);
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so each round goes on from done. A call
        // interrupted by a signal before writing anything is repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as failure too, since repeating a write that makes no progress
        // could loop without end.
        if (n <= 0) {
            ::close(fd);
            error = "cannot write " + path;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is not claimed before
    // this.
    if (::close(fd) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Finds out whether the path can be written and narrows its mode without writing anything.
// O_APPEND in place of O_TRUNC leaves the contents of an existing journal as they are.
bool Journal::prepare(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + path;
        return false;
    }
    fchmod(fd, 0600);
    ::close(fd);
    return true;
}

bool Journal::read(const std::string& path, Journal& out, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Opening a directory for reading succeeds on POSIX systems, so it has to be refused by its
    // type. The descriptor is tested first, because fstat needs a valid one.
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The test above also fails after a successful open, and then the descriptor still has to
        // be closed.
        if (fd >= 0) {
            ::close(fd);
        }
        error = "cannot read " + path;
        return false;
    }
    // Read in pieces, so that a huge line or file is refused at its line before it is all in memory.
    std::string text;
    char buf[1 << 16];
    int lineNo = 1;
    // lineNo and lineStart carry over from piece to piece, so a line spread over several reads is
    // measured from its true start.
    size_t lineStart = 0;
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            error = "cannot read " + path;
            return false;
        }
        if (n == 0) {
            break;
        }
        // Only the new piece is searched for newlines, which keeps the work in proportion to the
        // file's size.
        const size_t from = text.size();
        text.append(buf, static_cast<size_t>(n));
        for (size_t i = from; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++lineNo;
                lineStart = i + 1;
            }
        }
        // This measures the line still unfinished at the end of the text. An overlong line that
        // ended within the piece is caught later by fromText.
        const bool lineTooLong = text.size() - lineStart > kMaxLineBytes;
        // The check follows each append, so the text can pass kMaxBytes by at most one buffer of
        // 65536 bytes before it is refused.
        if (lineTooLong || text.size() > kMaxBytes) {
            ::close(fd);
            error = "journal line " + std::to_string(lineNo) + ": " +
                    (lineTooLong ? "longer than " + std::to_string(kMaxLineBytes) + " bytes"
                                 : "the journal runs past " + std::to_string(kMaxBytes) + " bytes");
            return false;
        }
    }
    ::close(fd);
    // out is first touched here: a file that cannot be read or is too large leaves the caller's
    // journal unchanged.
    return fromText(text, out, error);
}
