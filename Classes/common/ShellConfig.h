#pragma once

// Build settings of the start-up and the title: the maker's pages and the game's id on them.
class ShellConfig {
  public:
    // The maker's promotion page (no query); the logo adds "?app_id=<id>", the title reloads it bare.
    static const char* PromotionUrl();
    // The game's numeric id on the promotion page.
    static int ProductId();
    // The game's store page (review prompt, share texts).
    static const char* StoreUrl();
    // The maker's list of other apps.
    static const char* AppListUrl();
};
