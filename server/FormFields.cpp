/*
 * Splits a form body into a map of decoded names and values, and checks or escapes single values
 * for the rest of the server. ParseForm cuts the raw body at '&' and '=' first and passes each
 * part to decode, which uses hexValue for the %XX escapes. The checks share no state and can be
 * called in any order on the decoded values. A value taken from ParseForm is not yet checked for
 * content, only for its encoding.
 */
#include "FormFields.h"

namespace rankd {
namespace {

// Returns -1 for a character that is no hex digit, which decode turns into a refusal of the whole
// body.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes the half-open range [begin, end) of the body. On false, out holds whatever was decoded
// before the bad escape.
bool decode(const std::string& in, size_t begin, size_t end, std::string& out) {
    out.clear();
    for (size_t i = begin; i < end; ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside this part. In "a=%4&b=1" the value ends at index 4 and
            // '%' is at 2, so 2 + 2 >= 4 refuses it instead of taking '&' as a digit.
            if (i + 2 >= end) {
                return false;
            }
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            // "%4a" gives 4 << 4 | 10 = 74, the letter J.
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

} // namespace

// On false, fields may still hold the pairs read before the bad one, so use it only after true. An
// empty body is valid and gives no fields.
bool ParseForm(const std::string& body, Fields& fields) {
    fields.clear();
    if (body.empty()) {
        return true;
    }
    size_t start = 0;
    // The <= lets a trailing '&' be seen: "a=1&" comes back with start 4 equal to the size, finds
    // an empty pair and is refused.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const size_t eq = body.find('=', start);
        // The search for '=' can run into a later pair: in "a&b=1" it finds index 3, past end 1,
        // so the first pair has none. An empty value is accepted, an empty name is not.
        if (end == start || eq == std::string::npos || eq >= end || eq == start) {
            return false;
        }
        std::string name;
        std::string value;
        if (!decode(body, start, eq, name) || !decode(body, eq + 1, end, value)) {
            return false;
        }
        // Names are compared after decoding, so "a=1&%61=2" counts as a repeat.
        if (!fields.emplace(std::move(name), std::move(value)).second) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsToken(const std::string& value, size_t maxBytes) {
    if (value.empty() || value.size() > maxBytes) {
        return false;
    }
    for (unsigned char c : value) {
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

bool IsStoreName(const std::string& value) {
    if (value.empty() || value.size() > 32) {
        return false;
    }
    for (char c : value) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

bool ParseDecimal(const std::string& value, long long& out) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (negative) {
        i = 1;
    }
    const size_t digits = value.size() - i;
    // At most 18 digits keep the sum below within long long. "0" passes, while "-", "-0" and "007"
    // fail, so a number has just one accepted spelling.
    if (digits == 0 || digits > 18 || (value[i] == '0' && (digits > 1 || negative))) {
        return false;
    }
    long long v = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return false;
        }
        v = v * 10 + (value[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}

// Decodes the UTF-8 by hand, so that maxChars limits code points rather than bytes.
bool IsPlayerName(const std::string& value, size_t maxChars) {
    size_t chars = 0;
    bool visible = false;
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = p + value.size();
    while (p < end) {
        unsigned int cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xe0) == 0xc0) {
            cp = *p & 0x1f;
            extra = 1;
        } else if ((*p & 0xf0) == 0xe0) {
            cp = *p & 0x0f;
            extra = 2;
        } else if ((*p & 0xf8) == 0xf0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The remaining length includes the lead byte, so it must be greater than extra; this
        // keeps the loop below inside the string.
        if (end - p <= extra) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xc0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: c3 a9 gives 3 << 6 | 0x29 = 0xe9.
            cp = cp << 6 | (p[k] & 0x3f);
        }
        // Smallest code point that needs each length. The bytes c1 81 decode to 65, below 0x80,
        // and are refused as a second spelling of 'A'.
        static const unsigned int kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinForLength[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false; // overlong, out of range or a surrogate
        }
        // Control characters cannot be shown and most are not allowed in XML at all.
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xfffe || cp == 0xffff) {
            return false;
        }
        if (cp != ' ') {
            visible = true;
        }
        p += extra + 1;
        ++chars;
    }
    return chars >= 1 && chars <= maxChars && visible;
}

// Works byte by byte, which leaves UTF-8 intact because the bytes of its longer sequences are all
// 0x80 or above. Escaping twice changes the text again: "&lt;" becomes "&amp;lt;".
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace rankd
