/*
 * Builds share links by appending percent-encoded text to a fixed address, so an & or # in the
 * message cannot end the query parameter.
 */
#include "platform/desktop/WebShare.h"

namespace WebShare {

std::string PercentEncode(std::string_view in) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(in.size() * 3);
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: byte 0xE3 gives 14 and 3, written
    // as %E3.
    for (unsigned char c : in) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string LineUrl(std::string_view text) {
    return "https://line.me/R/share?text=" + PercentEncode(text);
}

std::string TwitterUrl(std::string_view text) {
    return "https://twitter.com/intent/tweet?text=" + PercentEncode(text);
}

} // namespace WebShare
