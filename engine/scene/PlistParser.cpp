// Sprite-sheet plists: a small XML reader of our own (the engine keeps its dependencies few) and
// the reading of the sheet's frames from the property list it yields.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Utf8.h"

namespace engine {
namespace {

// Sheets nest four levels deep; anything far deeper is damage, and the bound keeps the
// recursive reader's stack small.
constexpr int kMaxDepth = 32;
// Compared with the key count of the frames dict before space is reserved for the result; exactly
// 65536 entries still pass.
constexpr size_t kMaxFrames = 65536;
// Coordinates beyond this are no picture we could load.
constexpr double kMaxCoordinate = 1 << 20;

// --- property-list values ----------------------------------------------------------------

struct PValue {
    // The type decides which of the fields below carry meaning. Integer and Real stay as text in
    // the tree: conversion waits until Reader asks for a value, because only there is the key
    // known that an error message should name.
    enum class Type { String, Integer, Real, Bool, Date, Data, Dict, Array };
    Type type = Type::String;
    std::string text; // String, Integer, Real, Date, Data
    bool boolean = false;
    // parseValue pushes a key and its value as a pair, so in a Dict both vectors have the same
    // length. An Array leaves keys empty.
    std::vector<std::string> keys; // Dict: keys[i] names values[i]
    std::vector<PValue> values;    // Dict and Array

    // The last value of a key (a repeated key: the later one counts).
    const PValue* find(std::string_view key) const {
        // The test reads i before lowering it, so the body sees size - 1 down to 0, and an empty
        // list never enters the loop. The pointer handed back points into values and holds only
        // while that vector is left unchanged.
        for (size_t i = keys.size(); i-- > 0;) {
            if (keys[i] == key) {
                return &values[i];
            }
        }
        return nullptr;
    }
};

// --- XML ---------------------------------------------------------------------------------

class XmlReader {
  public:
    // Only a view is kept, and tag names are views into the same bytes, so the text must outlive
    // the reader.
    explicit XmlReader(std::string_view s) : m_s(s) {}

    // Reads one document from front to back; the position is never rewound, so a reader serves for
    // one call. When this returns false, root may already hold part of the tree and error() tells
    // why.
    bool parseDocument(PValue& root) {
        if (startsWith("\xEF\xBB\xBF")) { // a UTF-8 byte-order mark
            m_pos = 3;
        }
        // Only this call passes true: a document type is accepted before the root element and
        // nowhere after it.
        if (!skipMisc(true)) {
            return false;
        }
        Tag tag;
        // If readTag has already failed, its more exact message stays, since fail() keeps the
        // first one.
        if (!readTag(tag) || tag.kind != Tag::Kind::Start) {
            return fail("no root element");
        }
        if (tag.name == "plist") {
            if (tag.selfClosing) {
                return fail("empty plist");
            }
            if (!skipMisc(false)) {
                return false;
            }
            Tag inner;
            if (!readTag(inner)) {
                return false;
            }
            // "<plist></plist>" arrives here: the tag read as the value is the closing one.
            if (inner.kind != Tag::Kind::Start) {
                return fail("plist holds no value");
            }
            // The root value counts as level 1, with or without the plist wrapper, so the depth
            // limit means the same for both forms.
            if (!parseValue(inner, root, 1)) {
                return false;
            }
            if (!skipMisc(false)) {
                return false;
            }
            Tag end;
            if (!readTag(end) || end.kind != Tag::Kind::End || end.name != "plist") {
                return fail("plist not closed");
            }
        } else if (!parseValue(tag, root, 1)) { // a bare <dict> without the plist wrapper
            return false;
        }
        if (!skipMisc(false)) {
            return false;
        }
        // skipMisc also returns true when it meets something it does not know, so only reaching
        // the end of the input proves that nothing follows the root.
        if (m_pos != m_s.size()) {
            return fail("content after the document");
        }
        return true;
    }

    const std::string& error() const { return m_error; }

  private:
    struct Tag {
        enum class Kind { Start, End };
        Kind kind = Kind::Start;
        std::string_view name;
        bool selfClosing = false;
    };

    // Always returns false, which lets callers write "return fail(...)" or "condition ||
    // fail(...)". The first message wins: the innermost reader reports the cause, and the outer
    // ones cannot replace it as they unwind.
    bool fail(const char* what) {
        if (m_error.empty()) {
            m_error = std::string(what) + " at byte " + std::to_string(m_pos);
        }
        return false;
    }

    // substr shortens the piece near the end of the input, so a cut-off marker simply compares
    // unequal. It does need m_pos to be no greater than the size; each step forward in this class
    // keeps to that.
    bool startsWith(std::string_view p) const { return m_s.substr(m_pos, p.size()) == p; }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Bytes from 0x80 up count as name characters, so UTF-8 names pass whole without being
    // decoded. The cast matters where char is signed, as such bytes would be negative there.
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    }

    // The search starts at m_pos, so callers step over the opening marker first; otherwise the
    // dashes of "<!-->" would serve as both opening and end. If the end is missing, m_pos moves to
    // the end of the input and the message gives that position.
    bool skipPast(std::string_view end, const char* what) {
        size_t p = m_s.find(end, m_pos);
        if (p == std::string_view::npos) {
            m_pos = m_s.size();
            return fail(what);
        }
        m_pos = p + end.size();
        return true;
    }

    // Whitespace, comments, processing instructions and (in the prolog) a document type.
    bool skipMisc(bool prolog) {
        // Blanks, comments and instructions may alternate in any order, hence the loop. It stops
        // at the first thing that is none of them, the end of input included, and that counts as
        // success; false means an unterminated construct.
        for (;;) {
            while (m_pos < m_s.size() && isSpace(m_s[m_pos])) {
                ++m_pos;
            }
            if (startsWith("<!--")) {
                m_pos += 4;
                if (!skipPast("-->", "unterminated comment")) {
                    return false;
                }
            } else if (startsWith("<?")) {
                m_pos += 2;
                if (!skipPast("?>", "unterminated processing instruction")) {
                    return false;
                }
            } else if (prolog && startsWith("<!DOCTYPE")) {
                if (!skipDoctype()) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }

    // In <!DOCTYPE a [<!ENTITY b "c>d">]> the first '>' is inside quotes, the second stands at
    // bracket 1, and only the third, back at bracket 0, ends the skip.
    bool skipDoctype() {
        // An internal subset in [...] may hold '>' of its own declarations.
        int bracket = 0;
        // Holds the quote character that opened the current literal, or 0 outside one. The other
        // kind of quote, brackets and '>' are plain text until the same character comes again.
        char quote = 0;
        // Nine is the length of "<!DOCTYPE", which the caller has matched but not stepped over.
        for (m_pos += 9; m_pos < m_s.size(); ++m_pos) {
            char c = m_s[m_pos];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                ++m_pos;
                return true;
            }
        }
        return fail("unterminated document type");
    }

    // At '<': a start, empty or end tag. Attributes are read over and ignored.
    bool readTag(Tag& tag) {
        // On success m_pos stands just past the closing '>'. Whether an end tag matches its start
        // tag is not checked here; the callers compare the names.
        if (m_pos >= m_s.size() || m_s[m_pos] != '<') {
            return fail("expected a tag");
        }
        ++m_pos;
        tag = Tag{};
        if (m_pos < m_s.size() && m_s[m_pos] == '/') {
            tag.kind = Tag::Kind::End;
            ++m_pos;
        }
        size_t start = m_pos;
        while (m_pos < m_s.size() && isNameChar(m_s[m_pos])) {
            ++m_pos;
        }
        // '!' and '?' are not name characters, so markup such as "<!" ends here when the caller
        // has not consumed it beforehand.
        if (m_pos == start) {
            return fail("tag without a name");
        }
        tag.name = m_s.substr(start, m_pos - start);
        for (;;) {
            while (m_pos < m_s.size() && isSpace(m_s[m_pos])) {
                ++m_pos;
            }
            if (m_pos >= m_s.size()) {
                return fail("unterminated tag");
            }
            char c = m_s[m_pos];
            if (c == '>') {
                ++m_pos;
                return true;
            }
            // The self-closing form is for start tags only; in an end tag the '/' falls through to
            // the error below. The bounds check comes first because the test looks one byte ahead.
            if (c == '/' && tag.kind == Tag::Kind::Start && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == '>') {
                tag.selfClosing = true;
                m_pos += 2;
                return true;
            }
            // After the name, an end tag may hold blanks but nothing else before its '>'.
            if (tag.kind == Tag::Kind::End) {
                return fail("junk in an end tag");
            }
            // name="value" or name='value'
            size_t nameStart = m_pos;
            while (m_pos < m_s.size() && isNameChar(m_s[m_pos])) {
                ++m_pos;
            }
            if (m_pos == nameStart) {
                return fail("bad attribute");
            }
            while (m_pos < m_s.size() && isSpace(m_s[m_pos])) {
                ++m_pos;
            }
            if (m_pos >= m_s.size() || m_s[m_pos] != '=') {
                return fail("attribute without a value");
            }
            ++m_pos;
            while (m_pos < m_s.size() && isSpace(m_s[m_pos])) {
                ++m_pos;
            }
            if (m_pos >= m_s.size() || (m_s[m_pos] != '"' && m_s[m_pos] != '\'')) {
                return fail("unquoted attribute value");
            }
            char quote = m_s[m_pos++];
            // Looking for the same quote character lets a value hold the other kind, and a '>'
            // inside the value does not end the tag.
            size_t close = m_s.find(quote, m_pos);
            if (close == std::string_view::npos) {
                m_pos = m_s.size();
                return fail("unterminated attribute value");
            }
            m_pos = close + 1;
        }
    }

    // At '&'.
    bool readEntity(std::string& out) {
        // Entities are short; looking no further keeps a run of stray '&' linear.
        size_t semi = m_s.substr(m_pos, 13).find(';');
        if (semi == std::string_view::npos) {
            return fail("bad entity");
        }
        // From an offset in the window to one in the whole text. For "&amp;" at byte 100, semi
        // goes from 4 to 104, the name is the 3 bytes from 101, and reading goes on at 105.
        semi += m_pos;
        std::string_view ent = m_s.substr(m_pos + 1, semi - m_pos - 1);
        m_pos = semi + 1;
        if (ent == "amp") {
            out.push_back('&');
        } else if (ent == "lt") {
            out.push_back('<');
        } else if (ent == "gt") {
            out.push_back('>');
        } else if (ent == "quot") {
            out.push_back('"');
        } else if (ent == "apos") {
            out.push_back('\'');
        } else if (ent.size() >= 2 && ent[0] == '#') {
            bool hex = ent[1] == 'x' || ent[1] == 'X';
            // "&#65;" leaves "65" to be read in base 10 and "&#x41;" leaves "41" in base 16; both
            // give code point 65, the letter A.
            std::string_view digits = ent.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // from_chars may stop early, so p must have reached the end: "&#12a;" is refused, not
            // read as 12. Overflow shows in ec. Zero, values above 0x10ffff and the surrogate
            // range are refused before anything is appended.
            if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 ||
                cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
                return fail("bad character reference");
            }
            utf8::append(out, cp);
        } else {
            return fail("unknown entity");
        }
        return true;
    }

    // Character data up to the next tag; comments are dropped, CDATA kept as is.
    bool readText(std::string& out) {
        // Appends to out and leaves m_pos on the '<' of the next tag, where readTag expects it.
        // Text split by a comment or a CDATA section comes out joined: "a<!--x-->b" gives "ab".
        while (m_pos < m_s.size()) {
            char c = m_s[m_pos];
            if (c == '<') {
                if (startsWith("<!--")) {
                    m_pos += 4;
                    if (!skipPast("-->", "unterminated comment")) {
                        return false;
                    }
                    continue;
                }
                if (startsWith("<![CDATA[")) {
                    m_pos += 9;
                    size_t end = m_s.find("]]>", m_pos);
                    if (end == std::string_view::npos) {
                        m_pos = m_s.size();
                        return fail("unterminated CDATA");
                    }
                    out.append(m_s.substr(m_pos, end - m_pos));
                    m_pos = end + 3;
                    continue;
                }
                return true;
            }
            if (c == '&') {
                if (!readEntity(out)) {
                    return false;
                }
                continue;
            }
            out.push_back(c);
            ++m_pos;
        }
        // Both callers read inside an open element, so running out of input here is damage and
        // never a normal end.
        return fail("document ends inside an element");
    }

    // Text of a leaf element, then its end tag.
    bool readLeaf(const Tag& open, std::string& text) {
        // No end tag follows a self-closing element, so none may be read; the text stays as the
        // caller passed it.
        if (open.selfClosing) {
            return true;
        }
        if (!readText(text)) {
            return false;
        }
        Tag end;
        if (!readTag(end)) {
            return false;
        }
        // A nested element fails here too: readText stops at its start tag, which is not the end
        // tag this leaf needs.
        if (end.kind != Tag::Kind::End || end.name != open.name) {
            return fail("element not closed where expected");
        }
        return true;
    }

    static bool isBlank(const std::string& s) {
        for (char c : s) {
            if (!isSpace(c)) {
                return false;
            }
        }
        return true;
    }

    // Reads the next tag inside a container, skipping blank text and comments; false at damage.
    bool nextChild(Tag& tag) {
        // Containers hold only elements, so the text between them is collected just to check that
        // it is blank. The tag handed back may be the container's own end tag; the caller has to
        // look at its kind.
        std::string text;
        if (!readText(text)) {
            return false;
        }
        if (!isBlank(text)) {
            return fail("stray text in a container");
        }
        return readTag(tag);
    }

    // Expects the start tag already consumed and v freshly built, since entries are appended to
    // it. On success m_pos stands past the matching end tag. Dicts and arrays call this again for
    // each entry, one level deeper.
    bool parseValue(const Tag& open, PValue& v, int depth) {
        // With the root at level 1, 32 nested levels are read and the 33rd is refused.
        if (depth > kMaxDepth) {
            return fail("nesting too deep");
        }
        std::string_view n = open.name;
        if (n == "dict") {
            v.type = PValue::Type::Dict;
            if (open.selfClosing) {
                return true;
            }
            for (;;) {
                Tag tag;
                if (!nextChild(tag)) {
                    return false;
                }
                if (tag.kind == Tag::Kind::End) {
                    return tag.name == "dict" || fail("dict not closed where expected");
                }
                if (tag.name != "key") {
                    return fail("dict entry without a key");
                }
                std::string key;
                if (!readLeaf(tag, key)) {
                    return false;
                }
                Tag valueTag;
                if (!nextChild(valueTag)) {
                    return false;
                }
                // A dict that ends right after a key arrives here with its own end tag in the
                // value's place.
                if (valueTag.kind != Tag::Kind::Start) {
                    return fail("key without a value");
                }
                // Key and empty value go in together, before the value is read, so that keys[i]
                // and values[i] stay a pair.
                v.keys.push_back(std::move(key));
                v.values.emplace_back();
                // The reference to the last element holds during the call, because the recursion
                // adds only to that element's own vectors and not to this one.
                if (!parseValue(valueTag, v.values.back(), depth + 1)) {
                    return false;
                }
            }
        }
        if (n == "array") {
            v.type = PValue::Type::Array;
            if (open.selfClosing) {
                return true;
            }
            for (;;) {
                Tag tag;
                if (!nextChild(tag)) {
                    return false;
                }
                if (tag.kind == Tag::Kind::End) {
                    return tag.name == "array" || fail("array not closed where expected");
                }
                v.values.emplace_back();
                // Any start tag is tried as a value, so a <key> inside an array ends as an unknown
                // element.
                if (!parseValue(tag, v.values.back(), depth + 1)) {
                    return false;
                }
            }
        }
        if (n == "true" || n == "false") {
            v.type = PValue::Type::Bool;
            // The value comes from the element's name. The usual form is <true/>, but
            // <true></true> is read as well, as long as nothing but blanks stands between the
            // tags.
            v.boolean = n == "true";
            std::string text;
            if (!readLeaf(open, text)) {
                return false;
            }
            return isBlank(text) || fail("text inside a boolean");
        }
        if (n == "string") {
            v.type = PValue::Type::String;
        } else if (n == "integer") {
            v.type = PValue::Type::Integer;
        } else if (n == "real") {
            v.type = PValue::Type::Real;
        } else if (n == "date") {
            v.type = PValue::Type::Date;
        } else if (n == "data") {
            v.type = PValue::Type::Data;
        } else {
            return fail("unknown element");
        }
        // The text is stored unchecked: <integer>abc</integer> passes here and fails only if that
        // value is later read as a number. Keys nobody asks for therefore cannot spoil a sheet.
        return readLeaf(open, v.text);
    }

    std::string_view m_s;
    size_t m_pos = 0;
    std::string m_error;
};

// --- numbers and geometry strings ----------------------------------------------------------

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Writes out only on success, so a caller's default survives a failure.
bool parseNumber(std::string_view s, double& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    // Must come before the first s[i] below, which would read past an empty view; a lone "+" also
    // ends here.
    if (s.empty()) {
        return false;
    }
    // A plain decimal number: [-]digits[.digits][e[+-]digits], with digits on at least one side of
    // the point (what from_chars reads in its general form; no hex, inf or nan). Checked here and
    // then converted by strtod, since not every C++ library has from_chars for floating point.
    size_t i = 0;
    if (s[i] == '-') {
        ++i;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        size_t exponent = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            ++exponent;
        }
        if (exponent == 0) {
            return false;
        }
    }
    // Anything left over, as in "12px", refuses the whole text. The length limit is what makes the
    // copy below fit: 64 characters and the terminator fill the 65 bytes.
    if (i != s.size() || s.size() > 64) {
        return false;
    }
    // strtod needs a terminated string, and the view may be a slice from the middle of a longer
    // one such as "{12,34}".
    char text[65];
    std::memcpy(text, s.data(), s.size());
    text[s.size()] = '\0';
    const double v = std::strtod(text, nullptr);
    // The limit applies to both signs and is itself allowed: "1e6" passes, "1e7" is above 1048576,
    // and "1e999" comes back infinite.
    if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) {
        return false;
    }
    out = v;
    return true;
}

// "{a,b,...}" with n numbers, or with nested braces for rects: "{{x,y},{w,h}}". Braces are only
// punctuation here, so both forms read as a flat list of numbers.
bool parseNumberList(std::string_view s, double* out, int n) {
    s = trim(s);
    // The length test refuses a lone brace, which would otherwise be first and last character at
    // once.
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') {
        return false;
    }
    int count = 0;
    int depth = 0;
    size_t tokenStart = std::string_view::npos;
    // For "{{2,3},{40,50}}" the tokens 2, 3, 40 and 50 each end at the separator after them, depth
    // runs 1, 2, 1, 2, 1, 0, and count ends at 4. The round past the last character reads as one
    // more separator.
    for (size_t i = 0; i <= s.size(); ++i) {
        char c = i < s.size() ? s[i] : '\0';
        bool sep = c == '{' || c == '}' || c == ',' || c == '\0';
        if (!sep) {
            if (tokenStart == std::string_view::npos) {
                tokenStart = i;
            }
            continue;
        }
        if (tokenStart != std::string_view::npos) {
            std::string_view tok = trim(s.substr(tokenStart, i - tokenStart));
            tokenStart = std::string_view::npos;
            // Blanks between punctuation, as in "}, {", form a token that trims to nothing and is
            // not counted.
            if (!tok.empty()) {
                // The count is tested before out[count] is written, so a list that is too long is
                // refused without running past the caller's n slots.
                if (count >= n || !parseNumber(tok, out[count])) {
                    return false;
                }
                ++count;
            }
        }
        if (c == '{') {
            if (++depth > 2) {
                return false;
            }
        } else if (c == '}') {
            if (--depth < 0) {
                return false;
            }
        }
    }
    // Too few numbers are a failure as well. By then out may be partly overwritten, so its
    // contents count only when this returns true.
    return depth == 0 && count == n;
}

// Shared by the whole conversion of a sheet: it holds the place for the message and the name of
// the frame being read. With a null error pointer failures are still returned, just without a
// text.
struct Reader {
    std::string* error;
    // Null while the root and the metadata are read, so those messages carry no frame prefix.
    const std::string* frameName = nullptr;

    bool fail(const std::string& what) {
        if (error) {
            *error = frameName ? "frame \"" + *frameName + "\": " + what : what;
        }
        return false;
    }

    // A String is accepted beside Integer and Real, so <string>12</string> also reads as 12.
    bool number(const PValue* v, const char* key, double& out) {
        if (!v) {
            return true; // optional; the caller's default stays
        }
        if (v->type != PValue::Type::Integer && v->type != PValue::Type::Real &&
            v->type != PValue::Type::String) {
            return fail(std::string(key) + " is not a number");
        }
        return parseNumber(v->text, out) || fail(std::string(key) + " is not a usable number");
    }

    // A missing key leaves the caller's defaults and succeeds, as in number(). Required keys
    // therefore need their own check, which readFrame makes with find().
    bool list(const PValue* v, const char* key, double* out, int n) {
        if (!v) {
            return true;
        }
        if (v->type != PValue::Type::String) {
            return fail(std::string(key) + " is not a string");
        }
        return parseNumberList(v->text, out, n) || fail(std::string(key) + " is malformed");
    }

    bool boolean(const PValue* v, const char* key, bool& out) {
        if (!v) {
            return true;
        }
        if (v->type == PValue::Type::Bool) {
            out = v->boolean;
            return true;
        }
        // Besides <true/> and <false/>, the integers 0 and 1 are taken; an integer 2 or a string
        // "1" is an error.
        double d = 0;
        if (v->type == PValue::Type::Integer && parseNumber(v->text, d) && (d == 0 || d == 1)) {
            out = d != 0;
            return true;
        }
        return fail(std::string(key) + " is not a boolean");
    }
};

bool readFrame(const PValue& d, int format, PlistFrame& f, Reader& r) {
    double rect[4] = {0, 0, 0, 0};
    double offset[2] = {0, 0};
    // A negative value marks a source size that was not given; the end of the function tests for
    // it.
    double source[2] = {-1, -1};
    bool rotated = false;
    // Format 0 has a key for each number, format 3 has its own key names, and the last branch
    // takes the rest, formats 1 and 2. All of them fill the same local variables, so the checks
    // and conversions at the end apply to each.
    if (format == 0) {
        // number() accepts a missing value, so without this test a frame lacking its width would
        // quietly get width 0.
        if (!d.find("x") || !d.find("y") || !d.find("width") || !d.find("height")) {
            return r.fail("missing x, y, width or height");
        }
        if (!r.number(d.find("x"), "x", rect[0]) || !r.number(d.find("y"), "y", rect[1]) ||
            !r.number(d.find("width"), "width", rect[2]) || !r.number(d.find("height"), "height", rect[3]) ||
            !r.number(d.find("offsetX"), "offsetX", offset[0]) ||
            !r.number(d.find("offsetY"), "offsetY", offset[1]) ||
            !r.number(d.find("originalWidth"), "originalWidth", source[0]) ||
            !r.number(d.find("originalHeight"), "originalHeight", source[1])) {
            return false;
        }
    } else if (format == 3) {
        if (!d.find("textureRect")) {
            return r.fail("missing textureRect");
        }
        if (!r.list(d.find("textureRect"), "textureRect", rect, 4) ||
            !r.list(d.find("spriteOffset"), "spriteOffset", offset, 2) ||
            !r.list(d.find("spriteSourceSize"), "spriteSourceSize", source, 2) ||
            !r.boolean(d.find("textureRotated"), "textureRotated", rotated)) {
            return false;
        }
    } else {
        if (!d.find("frame")) {
            return r.fail("missing frame");
        }
        if (!r.list(d.find("frame"), "frame", rect, 4) || !r.list(d.find("offset"), "offset", offset, 2) ||
            !r.list(d.find("sourceSize"), "sourceSize", source, 2) ||
            !r.boolean(d.find("rotated"), "rotated", rotated)) {
            return false;
        }
        double colorRect[4];
        if (!r.list(d.find("sourceColorRect"), "sourceColorRect", colorRect, 4)) {
            return false;
        }
    }
    // Only the size is checked for sign: a negative x or y and a size of zero pass.
    if (rect[2] < 0 || rect[3] < 0) {
        return r.fail("negative size");
    }
    f.rect = Rect(static_cast<float>(rect[0]), static_cast<float>(rect[1]), static_cast<float>(rect[2]),
                  static_cast<float>(rect[3]));
    f.offset = Vec2(static_cast<float>(offset[0]), static_cast<float>(offset[1]));
    f.rotated = rotated;
    // One missing side is enough for the fallback: with only an originalWidth of 64, source is
    // {64, -1} and the frame's own size is used. A size given as zero counts as given.
    if (source[0] < 0 || source[1] < 0) { // not given: the frame is untrimmed
        f.sourceSize = f.rect.size;
    } else {
        f.sourceSize = Size(static_cast<float>(source[0]), static_cast<float>(source[1]));
    }
    return true;
}

// Fills out step by step and may leave it half filled on failure; parsePlistSheet, its caller,
// clears it then.
bool readSheet(const std::string& xml, PlistSheet& out, std::string* error) {
    PValue root;
    XmlReader reader(xml);
    if (!reader.parseDocument(root)) {
        if (error) {
            *error = "damaged XML: " + reader.error();
        }
        return false;
    }
    Reader r{error};
    if (root.type != PValue::Type::Dict) {
        return r.fail("the root is not a dict");
    }
    const PValue* frames = root.find("frames");
    if (!frames || frames->type != PValue::Type::Dict) {
        return r.fail("no frames dict");
    }
    // Comes before reserve below, so an oversized sheet is refused before memory is set aside for
    // its frames.
    if (frames->keys.size() > kMaxFrames) {
        return r.fail("too many frames");
    }
    // Stays -1 when the sheet declares no format; each frame is then judged by its own keys.
    int format = -1;
    if (const PValue* meta = root.find("metadata")) {
        if (meta->type != PValue::Type::Dict) {
            return r.fail("metadata is not a dict");
        }
        if (const PValue* fmt = meta->find("format")) {
            double d = 0;
            // parseNumber also reads fractions, so an <integer> holding 1.5 needs the floor test
            // to be refused.
            if (fmt->type != PValue::Type::Integer || !parseNumber(fmt->text, d) || d != std::floor(d)) {
                return r.fail("format is not an integer");
            }
            if (d < 0 || d > 3) {
                return r.fail("unsupported format " + std::string(fmt->text));
            }
            format = static_cast<int>(d);
        }
        // Format 3 names the real file separately from the (possibly suffixed) texture file name.
        const PValue* tex = meta->find("textureFileName");
        // The second key is looked up only when the first is absent. With neither, the name stays
        // empty and the sheet is still accepted.
        if (!tex) {
            tex = meta->find("realTextureFileName");
        }
        if (tex) {
            if (tex->type != PValue::Type::String) {
                return r.fail("textureFileName is not a string");
            }
            out.textureFileName = std::string(trim(tex->text));
        }
    }
    out.frames.reserve(frames->keys.size());
    for (size_t i = 0; i < frames->keys.size(); ++i) {
        const PValue& fd = frames->values[i];
        // Points into the parsed tree, which does not change during the loop, and from here on
        // puts the frame's name in front of each message.
        r.frameName = &frames->keys[i];
        if (fd.type != PValue::Type::Dict) {
            return r.fail("not a dict");
        }
        // Without a declared format, the keys tell which one it is.
        int f = format;
        if (f < 0) {
            // An entry with neither key is treated as format 0, so its error speaks of missing x,
            // y, width or height.
            f = fd.find("textureRect") ? 3 : fd.find("frame") ? 2 : 0;
        }
        PlistFrame frame;
        frame.name = frames->keys[i];
        if (frame.name.empty()) {
            return r.fail("empty frame name");
        }
        if (!readFrame(fd, f, frame, r)) {
            return false;
        }
        // Frames keep the order of the file. The loop goes by index and not through find(), so a
        // name that occurs twice gives two entries.
        out.frames.push_back(std::move(frame));
    }
    return true;
}

} // namespace

// Clears out first, so nothing from an earlier sheet remains, and leaves it empty on failure. The
// error text is written only on failure, and error may be null.
bool parsePlistSheet(const std::string& xml, PlistSheet& out, std::string* error) {
    out = PlistSheet{};
    if (!readSheet(xml, out, error)) {
        out = PlistSheet{}; // nothing half-read is handed out
        return false;
    }
    return true;
}

} // namespace engine
