/*
 * Turns link and share requests into URLs for UrlOpener, reading a null C string as empty text.
 */
#include "platform/desktop/ShareInterfaces_Desktop.h"

#include <string>

#include "platform/desktop/UrlOpener.h"
#include "platform/desktop/WebShare.h"

namespace {
std::string str(const char* s) {
    return s ? s : "";
}
} // namespace

void CommonInterface_Desktop::UrlOpen(const char* url) {
    UrlOpener::Open(str(url));
}

void LineInterface_Desktop::Do(const char* text) {
    UrlOpener::Open(WebShare::LineUrl(str(text)));
}

void LineInterface_Desktop::DoImage(const char* text) {
    Do(text);
}

void TwitterInterface_Desktop::Tweet(const char* text) {
    UrlOpener::Open(WebShare::TwitterUrl(str(text)));
}

void TwitterInterface_Desktop::Tweet(const char* text, const char* text2) {
    std::string joined = str(text);
    // The space goes in only between two texts that both have content: "a" and "b" give "a b",
    // while null and "b" give "b".
    if (text2 && *text2) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text2;
    }
    UrlOpener::Open(WebShare::TwitterUrl(joined));
}
