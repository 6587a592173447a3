/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Neither direction reports failure:
 * input that does not decode yields U+FFFD and the scan goes on, each pass consuming at least one
 * unit.
 */
#include "platform/Utf16.h"

#include "engine/ui/Utf8.h"

namespace Utf16 {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here; its top ten bits (0x3D) give 0xD83D and its low ten (0x200)
        // give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}
} // namespace

std::u16string FromUtf8(std::string_view in) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // C0 and C1 could only begin overlong forms, and bytes above F4 would pass U+10FFFF, so
        // both keep len at 0.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        // A lead byte that cannot start a sequence is one bad byte.
        if (len == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t n = 1;
        while (n < len && i + n < in.size() && (static_cast<unsigned char>(in[i + n]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(in[i + n]) & 0x3F);
            ++n;
        }
        // A truncated sequence is replaced once and decoding resumes at the byte that broke it.
        if (n < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // E0 80 80 gives cp 0, below min 0x800, so all three bytes become one U+FFFD. E3 81 41
            // stops at n = 2, and 41 is then decoded as a plain A.
            out.push_back(kReplacement);
            i += n;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t u = in[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            engine::utf8::append(out,
                                 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
            // The low half was consumed with the high one; without this step it would be read
            // again as a lone surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            engine::utf8::append(out, kReplacement); // a surrogate without its partner
        } else {
            engine::utf8::append(out, u);
        }
    }
    return out;
}

} // namespace Utf16
