#include "PlayerName.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace rankd {
namespace {

// At most this many marks follow one base: enough for the scripts that stack a vowel sign and a tone
// mark (Thai, Vietnamese in decomposed form, Hebrew points), not for stacked "Zalgo" text.
constexpr int kMaxMarksPerBase = 2;

bool has(UChar32 c, UProperty property) {
    return u_hasBinaryProperty(c, property) != 0;
}

bool isMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Characters a name never holds, wherever they stand. The zero-width joiner is one of them, between emoji
// too: the game's fonts draw no joined emoji sequences, so it would show as nothing or as loose pictures.
bool refused(UChar32 c) {
    constexpr uint32_t kInvisibleKinds = U_GC_CC_MASK | U_GC_CS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
    if ((U_GET_GC_MASK(c) & kInvisibleKinds) != 0 || has(c, UCHAR_NONCHARACTER_CODE_POINT) ||
        has(c, UCHAR_BIDI_CONTROL)) {
        return true;
    }
    return has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && !has(c, UCHAR_VARIATION_SELECTOR);
}

} // namespace

bool NormalizePlayerName(const std::string& typed, size_t maxChars, std::string& stored) {
    // Decomposed text may take several code points per character, but never this many bytes.
    const size_t maxBytes = std::max<size_t>(64, maxChars * 16);
    if (typed.empty() || typed.size() > maxBytes) {
        return false;
    }
    icu::UnicodeString text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(typed.data());
    const auto length = static_cast<int32_t>(typed.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false; // not UTF-8: overlong, a surrogate, beyond U+10FFFF or cut short
        }
        text.append(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    const icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) {
        return false;
    }
    std::vector<UChar32> cps;
    for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) {
        cps.push_back(normal.char32At(i));
    }
    if (cps.empty() || cps.size() > maxChars) {
        return false;
    }
    bool visible = false;
    int marks = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (refused(cps[i])) {
            return false;
        }
        if (isMark(cps[i])) {
            if (i == 0 || ++marks > kMaxMarksPerBase) {
                return false;
            }
        } else {
            marks = 0;
        }
        visible = visible || !has(cps[i], UCHAR_WHITE_SPACE);
    }
    if (!visible) {
        return false;
    }
    stored.clear();
    normal.toUTF8String(stored);
    return true;
}

} // namespace rankd
