// AngelCode BMFont text descriptions (".fnt"): one "tag key=value ..." line per item.
#include <charconv>
#include <string_view>

#include "engine/scene/Label.h"

namespace engine {
namespace {

constexpr int kMaxPages = 16;
constexpr size_t kMaxGlyphs = 65536;
constexpr size_t kMaxKernings = 1u << 18;
// Texture sides and glyph metrics beyond this are damage, not a font.
constexpr int kMaxMetric = 65535;
constexpr uint32_t kMaxCodePoint = 0x10ffff;

// Both views point into the text being parsed, so a Field must not outlive it; what the font keeps
// is copied into strings.
struct Field {
    std::string_view key;
    std::string_view value;
};

// Counting '\r' as a space lets files with CRLF line ends parse like the others.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into its tag and key=value fields; values may be quoted (and then hold spaces).
// False for an unterminated quote.
bool splitLine(std::string_view line, std::string_view& tag, std::vector<Field>& fields) {
    fields.clear();
    size_t i = 0;
    auto skipSpaces = [&] {
        while (i < line.size() && isSpace(line[i])) {
            ++i;
        }
    };
    skipSpaces();
    size_t start = i;
    while (i < line.size() && !isSpace(line[i])) {
        ++i;
    }
    tag = line.substr(start, i - start);
    // Each round reads one field. From `page id=0 file="a b.png"` the tag is page and the fields
    // are id with 0 and file with a b.png, without the quotes.
    for (;;) {
        skipSpaces();
        if (i >= line.size()) {
            return true;
        }
        size_t keyStart = i;
        while (i < line.size() && !isSpace(line[i]) && line[i] != '=') {
            ++i;
        }
        std::string_view key = line.substr(keyStart, i - keyStart);
        if (i >= line.size() || line[i] != '=') {
            continue; // a bare word: nothing we read
        }
        ++i;
        std::string_view value;
        if (i < line.size() && line[i] == '"') {
            // The search covers the rest of the line, so spaces and '=' inside quotes stay in the
            // value. There are no escapes: the next quote ends it.
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t valueStart = i;
            while (i < line.size() && !isSpace(line[i])) {
                ++i;
            }
            value = line.substr(valueStart, i - valueStart);
        }
        fields.push_back({key, value});
    }
}

// Accepts only a whole decimal number within lo..hi and leaves out untouched otherwise. "12px"
// fails because p stops before the end.
bool parseInt(std::string_view s, int lo, int hi, int& out) {
    // std::from_chars does not accept a leading plus, so it is taken off first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    // Parsed wider than int so that a value such as 3000000000 reaches the range test; one too big
    // even for long long shows up in ec.
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Reads the named integer fields of a line; false when one of them is damaged or out of range.
struct IntField {
    const char* key;
    int* out;
    int lo, hi;
};
// Fields not asked for are ignored, absent ones keep the caller's default, and the last of a
// repeated key wins. Values read before a damaged one are already stored when it returns false, so
// the caller must not use a half-filled target. With pages limited to 16, pages=17 gives bad =
// "pages=17".
bool readInts(const std::vector<Field>& fields, std::initializer_list<IntField> wanted, std::string& bad) {
    for (const Field& f : fields) {
        for (const IntField& w : wanted) {
            if (f.key == w.key && !parseInt(f.value, w.lo, w.hi, *w.out)) {
                bad = std::string(f.key) + "=" + std::string(f.value.substr(0, 32));
                return false;
            }
        }
    }
    return true;
}

bool hasField(const std::vector<Field>& fields, std::string_view key) {
    for (const Field& f : fields) {
        if (f.key == key) {
            return true;
        }
    }
    return false;
}

} // namespace

// Builds the same key as parseBMFont, with first in the high half: the pair 65, 86 becomes 65 *
// 2^32 + 86, so 86, 65 is a different entry. Pairs not listed give 0.
int BMFont::kerning(uint32_t first, uint32_t second) const {
    auto it = kernings.find((static_cast<uint64_t>(first) << 32) | second);
    return it == kernings.end() ? 0 : it->second;
}

// Stores each line's data as it is read, then checks pages and glyphs once all lines are in. On
// success error, if given, holds either a note on skipped lines or an empty string, so the return
// value and not error tells the result.
bool parseBMFont(const std::string& text, BMFont& out, std::string* error) {
    out = BMFont{};
    auto fail = [&](size_t line, const std::string& what) {
        if (error) {
            *error = line ? "line " + std::to_string(line) + ": " + what : what;
        }
        out = BMFont{};
        return false;
    };
    std::string_view all(text);
    std::vector<Field> fields;
    fields.reserve(16);
    bool haveCommon = false;
    int declaredPages = 0;
    size_t skipped = 0;
    size_t lineNo = 0;
    for (size_t pos = 0; pos <= all.size();) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) {
            nl = all.size();
        }
        std::string_view line = all.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        std::string_view tag;
        bool intact = splitLine(line, tag, fields);
        std::string bad;
        if (tag == "info") {
            // Only the face is kept, and nothing depends on it.
            if (intact) {
                for (const Field& f : fields) {
                    if (f.key == "face") {
                        out.face = std::string(f.value);
                    }
                }
                // The result is ignored on purpose: a damaged size does not make the font
                // unusable.
                readInts(fields, {{"size", &out.size, -kMaxMetric, kMaxMetric}}, bad);
            }
        } else if (tag == "common") {
            if (!intact) {
                return fail(lineNo, "unterminated quote");
            }
            if (!readInts(fields,
                          {{"lineHeight", &out.lineHeight, 1, kMaxMetric},
                           {"base", &out.base, -kMaxMetric, kMaxMetric},
                           {"scaleW", &out.scaleW, 0, kMaxMetric},
                           {"scaleH", &out.scaleH, 0, kMaxMetric},
                           {"pages", &declaredPages, 1, kMaxPages}},
                          bad)) {
                return fail(lineNo, "bad value " + bad);
            }
            // readInts does not report absent fields, so the required one is asked for by name.
            if (!hasField(fields, "lineHeight")) {
                return fail(lineNo, "no lineHeight");
            }
            haveCommon = true;
        } else if (tag == "page") {
            if (!intact) {
                return fail(lineNo, "unterminated quote");
            }
            int id = -1;
            // Before a common line has given the count, the cap of 16 applies and ids run 0..15;
            // after pages=2 they run 0..1. This bounds the resize below.
            const int maxId = declaredPages > 0 ? declaredPages - 1 : kMaxPages - 1;
            if (!readInts(fields, {{"id", &id, 0, maxId}}, bad) || id < 0) {
                return fail(lineNo, bad.empty() ? std::string("page without an id") : "bad value " + bad);
            }
            std::string file;
            for (const Field& f : fields) {
                if (f.key == "file") {
                    file = std::string(f.value);
                }
            }
            if (file.empty()) {
                return fail(lineNo, "page without a file");
            }
            // Pages may come in any order. Page 2 first leaves empty names at 0 and 1, which the
            // check after the loop rejects unless later lines fill them.
            if (out.pages.size() <= static_cast<size_t>(id)) {
                out.pages.resize(static_cast<size_t>(id) + 1);
            }
            out.pages[static_cast<size_t>(id)] = std::move(file);
        } else if (tag == "char") {
            // A damaged glyph costs only that glyph; its place and advance must be given.
            int id = -1;
            BMFontGlyph g;
            // The hasField calls are needed because readInts accepts missing fields. xoffset,
            // yoffset and page may be absent and stay 0. Values go into the local g first, so a
            // damaged line leaves no trace in the font.
            if (!intact || !hasField(fields, "id") || !hasField(fields, "x") || !hasField(fields, "y") ||
                !hasField(fields, "width") || !hasField(fields, "height") || !hasField(fields, "xadvance") ||
                !readInts(fields,
                          {{"id", &id, 0, static_cast<int>(kMaxCodePoint)},
                           {"x", &g.x, 0, kMaxMetric},
                           {"y", &g.y, 0, kMaxMetric},
                           {"width", &g.width, 0, kMaxMetric},
                           {"height", &g.height, 0, kMaxMetric},
                           {"xoffset", &g.xoffset, -kMaxMetric, kMaxMetric},
                           {"yoffset", &g.yoffset, -kMaxMetric, kMaxMetric},
                           {"xadvance", &g.xadvance, -kMaxMetric, kMaxMetric},
                           {"page", &g.page, 0, kMaxPages - 1}},
                          bad)) {
                ++skipped;
                continue;
            }
            // At the limit a repeated id may still replace its glyph, since the map does not grow.
            if (out.glyphs.size() >= kMaxGlyphs && !out.glyphs.count(static_cast<uint32_t>(id))) {
                return fail(lineNo, "too many glyphs");
            }
            out.glyphs[static_cast<uint32_t>(id)] = g;
        } else if (tag == "kerning") {
            int first = -1, second = -1, amount = 0;
            if (!intact || !hasField(fields, "first") || !hasField(fields, "second") ||
                !readInts(fields,
                          {{"first", &first, 0, static_cast<int>(kMaxCodePoint)},
                           {"second", &second, 0, static_cast<int>(kMaxCodePoint)},
                           {"amount", &amount, -kMaxMetric, kMaxMetric}},
                          bad)) {
                ++skipped;
                continue;
            }
            uint64_t key = (static_cast<uint64_t>(first) << 32) | static_cast<uint32_t>(second);
            if (out.kernings.size() >= kMaxKernings && !out.kernings.count(key)) {
                return fail(lineNo, "too many kerning pairs");
            }
            out.kernings[key] = amount;
        }
        // Other tags ("chars", "kernings", blank lines, tools' own lines) carry nothing we need.
    }
    if (!haveCommon) {
        return fail(0, "no common line");
    }
    if (out.pages.empty()) {
        return fail(0, "no page");
    }
    // Makes missing trailing pages visible: with pages=3 and only page 0 given, entries 1 and 2
    // are added empty and the next loop fails on page 1.
    if (declaredPages > 0 && out.pages.size() < static_cast<size_t>(declaredPages)) {
        out.pages.resize(static_cast<size_t>(declaredPages));
    }
    for (size_t i = 0; i < out.pages.size(); ++i) {
        if (out.pages[i].empty()) {
            return fail(0, "page " + std::to_string(i) + " has no file");
        }
    }
    // Glyphs must come from a page that exists and lie inside it (when the sheet size is known).
    for (auto it = out.glyphs.begin(); it != out.glyphs.end();) {
        // Checked after the loop because char lines may come before the common or page lines. In a
        // sheet 512 wide, x=500 with width=20 ends at 520 and is dropped, while x=492 ends at 512
        // and stays.
        const BMFontGlyph& g = it->second;
        bool inside = static_cast<size_t>(g.page) < out.pages.size() &&
                      (out.scaleW <= 0 || g.x + g.width <= out.scaleW) &&
                      (out.scaleH <= 0 || g.y + g.height <= out.scaleH);
        if (inside) {
            ++it;
        } else {
            it = out.glyphs.erase(it);
            ++skipped;
        }
    }
    if (out.glyphs.empty()) {
        return fail(0, "no usable glyph");
    }
    if (error) {
        *error =
            skipped ? std::to_string(skipped) + " damaged glyph or kerning lines skipped" : std::string();
    }
    return true;
}

} // namespace engine
