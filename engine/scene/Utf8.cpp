#include <cstdint>

#include "engine/scene/Label.h"

namespace engine {

// Well-formed sequences only (no overlong forms, no surrogates, nothing above U+10FFFF). Each
// ill-formed stretch — the longest prefix of a sequence that could still have been valid, or one
// byte — becomes one U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& s) {
    std::vector<uint32_t> out;
    decodeUtf8(s, out);
    return out;
}

void decodeUtf8(const std::string& s, std::vector<uint32_t>& out) {
    out.clear();
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned b0 = p[i];
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        unsigned lo = 0x80, hi = 0xbf; // allowed range of the second byte
        if (b0 >= 0xc2 && b0 <= 0xdf) {
            len = 2;
            cp = b0 & 0x1f;
        } else if (b0 >= 0xe0 && b0 <= 0xef) {
            len = 3;
            cp = b0 & 0x0f;
            if (b0 == 0xe0) {
                lo = 0xa0;
            } else if (b0 == 0xed) {
                hi = 0x9f;
            }
        } else if (b0 >= 0xf0 && b0 <= 0xf4) {
            len = 4;
            cp = b0 & 0x07;
            if (b0 == 0xf0) {
                lo = 0x90;
            } else if (b0 == 0xf4) {
                hi = 0x8f;
            }
        } else {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const unsigned b = p[j];
            const unsigned min = k == 1 ? lo : 0x80u;
            const unsigned max = k == 1 ? hi : 0xbfu;
            if (b < min || b > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3f);
        }
        if (!ok) {
            out.push_back(0xfffd);
            i = j; // the bytes read so far were a valid prefix; resume at the offending byte
            continue;
        }
        out.push_back(cp);
        i = j;
    }
}

} // namespace engine
