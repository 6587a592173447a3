/*
 * Counts, cuts, cleans and builds UTF-8 text without keeping any state. The counting and cutting
 * functions find character starts simply by skipping continuation bytes, so they rely on
 * well-formed input. sanitizeLine supplies such input: it decodes strictly, one sequence at a
 * time, and copies only what passes. append goes the other way, from code point to bytes.
 */
#include "engine/ui/Utf8.h"

namespace engine::utf8 {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence at s[i] and its code point; 0 when ill-formed.
size_t decodeAt(std::string_view s, size_t i, char32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const size_t left = s.size() - i;
    // Read without a bounds check, so i must be below s.size(); the loop in sanitizeLine ensures
    // it.
    unsigned char c0 = b(0);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3;
        cp = c0 & 0x0F;
        if (c0 == 0xE0) {
            lo = 0xA0; // no overlong forms
        } else if (c0 == 0xED) {
            hi = 0x9F; // no surrogates
        }
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4;
        cp = c0 & 0x07;
        if (c0 == 0xF0) {
            lo = 0x90;
        } else if (c0 == 0xF4) {
            hi = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // The length test comes first so that b(1) and the loop below never read past the end.
    if (left < n || b(1) < lo || b(1) > hi) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if (!isContinuation(b(k))) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    return n;
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

} // namespace

size_t length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) {
        n += isContinuation(c) ? 0 : 1;
    }
    return n;
}

size_t prefixBytes(std::string_view s, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            // Stops at the start of the first character too many, so the last one kept has all its
            // bytes: for 61 C3 A9, a limit of 1 gives 1 and a limit of 2 gives 3.
            if (chars == maxChars) {
                return i;
            }
            ++chars;
        }
    }
    return s.size();
}

size_t lastCharStart(std::string_view s) {
    size_t i = s.size();
    while (i > 0) {
        --i;
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            return i;
        }
    }
    return 0;
}

std::string sanitizeLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t n = decodeAt(s, i, cp);
        if (n == 0) {
            // In E2 82 41 the first two bytes go one by one and the 41 is kept.
            ++i; // drop the bad byte; what follows may start a good sequence
            continue;
        }
        if (!isControl(cp)) {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

} // namespace engine::utf8
