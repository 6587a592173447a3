/*
 * Turns a form-encoded request body into a map of decoded names and values, and checks or escapes
 * single values. ParseForm cuts the body at its separators and hands each piece to decode, which
 * relies on hexValue for escapes. The other functions are independent of it and of each other, and
 * nothing here keeps state between calls.
 */
#include "FormFields.h"

namespace rankd {
namespace {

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

bool decode(const std::string& in, size_t begin, size_t end, std::string& out) {
    out.clear();
    for (size_t i = begin; i < end; ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie before end, not merely inside the string: in "a=%4&b=1" the
            // escape may not reach into the next pair.
            if (i + 2 >= end) {
                return false;
            }
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

} // namespace

bool ParseForm(const std::string& body, Fields& fields) {
    fields.clear();
    if (body.empty()) {
        return true;
    }
    size_t start = 0;
    // The <= gives a trailing '&' one more pass: "a=1&" comes back with start = 4 = size, finds an
    // empty pair and fails, while "a=1" leaves start at 4, past its size of 3.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        // The search may run on into a later pair, hence the eq >= end test below.
        const size_t eq = body.find('=', start);
        if (end == start || eq == std::string::npos || eq >= end || eq == start) {
            return false;
        }
        std::string name;
        std::string value;
        // Decoded only after splitting, so %26 and %3D stay data.
        if (!decode(body, start, eq, name) || !decode(body, eq + 1, end, value)) {
            return false;
        }
        // Names are compared decoded, so "a" and "%61" collide; on failure, earlier pairs remain
        // in fields.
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
    // Eighteen digits always fit a long long, so the loop cannot overflow. "0" passes; "-0" and
    // "007" do not.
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
