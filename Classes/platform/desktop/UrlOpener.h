#pragma once
#include <string>

// Opens web pages in the desktop's browser by starting xdg-open with the URL as its one argument,
// without a shell. Only http and https URLs are accepted.
class UrlOpener {
  public:
    // True if the URL is an http(s) address we hand to the browser: the scheme, "://", a host, and
    // no control characters.
    static bool IsOpenable(const std::string& url);
    // Starts the opener; false when the URL is refused or the program cannot be started.
    static bool Open(const std::string& url);

    // The program started for each URL ("xdg-open", looked up on PATH). Tests put a recorder here.
    static void SetProgram(const std::string& program);
    static std::string GetProgram();

    // Collects openers that have finished (each Open does this too); with wait, waits for all.
    // Returns how many are still running.
    static int ReapChildren(bool wait);
};
