/*
 * Holds the current language and the record of message boxes in function-local statics, built on
 * first use. The language starts from the environment and can be replaced; a message box is
 * recorded first, then passed to the handler if one is set.
 */
#include "engine/platform/Device.h"

#include <cstdlib>

#include "engine/base/Log.h"

namespace engine {
namespace {
Language initialLanguage() {
    // The first variable that is set and not empty decides, even if its language is not
    // recognised.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v) {
            return languageFromLocale(v);
        }
    }
    return Language::English;
}
Language& languageSlot() {
    // The environment is read once, on first use; later changes to it have no effect.
    static Language l = initialLanguage();
    return l;
}
std::vector<MessageBoxRecord>& boxes() {
    static std::vector<MessageBoxRecord> b;
    return b;
}
MessageBoxHandler& handler() {
    static MessageBoxHandler h;
    return h;
}
} // namespace

Language deviceLanguage() {
    return languageSlot();
}
void setDeviceLanguage(Language language) {
    languageSlot() = language;
}

Language languageFromLocale(const std::string& locale) {
    // Only two letters count, so zh_CN and zh_TW both give Chinese. An empty string matches
    // nothing and ends as Other.
    std::string code = locale.substr(0, 2);
    if (code == "ja")
        return Language::Japanese;
    if (code == "zh")
        return Language::Chinese;
    if (code == "fr")
        return Language::French;
    if (code == "de")
        return Language::German;
    if (code == "es")
        return Language::Spanish;
    if (code == "it")
        return Language::Italian;
    if (code == "ko")
        return Language::Korean;
    if (code == "ru")
        return Language::Russian;
    // The prefix test covers names such as C.UTF-8.
    if (code == "en" || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        return Language::English;
    return Language::Other;
}

void messageBox(const std::string& text, const std::string& title) {
    // Records pile up until clearMessageBoxes is called.
    boxes().push_back({text, title});
    if (handler()) {
        handler()(text, title);
    }
}
const std::vector<MessageBoxRecord>& messageBoxes() {
    return boxes();
}
void clearMessageBoxes() {
    boxes().clear();
}
void setMessageBoxHandler(MessageBoxHandler h) {
    handler() = std::move(h);
}

} // namespace engine
