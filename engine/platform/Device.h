#pragma once
#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class Language { English, Japanese, Chinese, French, German, Spanish, Italian, Korean, Russian, Other };

// The device's language. The desktop reads it from LANG/LC_ALL/LC_MESSAGES at start-up; tests set it.
Language deviceLanguage();
void setDeviceLanguage(Language language);
// Language from a POSIX locale name ("ja_JP.UTF-8" -> Japanese, "C" -> English).
Language languageFromLocale(const std::string& locale);

// A modal message box. The headless backend records it (tests read messageBoxes());
// a desktop backend shows it through its handler.
struct MessageBoxRecord {
    std::string text;
    std::string title;
};
void messageBox(const std::string& text, const std::string& title);
const std::vector<MessageBoxRecord>& messageBoxes();
void clearMessageBoxes();
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& title)>;
void setMessageBoxHandler(MessageBoxHandler handler);

} // namespace engine
