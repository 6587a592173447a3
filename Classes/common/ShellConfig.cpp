/*
 * Turns build-time macros into functions, so callers need not see the macros. Each macro has its
 * own guard, so a build can override one and keep the other defaults.
 */
#include "common/ShellConfig.h"

// Harmless defaults that lead nowhere real; a release build sets the maker's addresses.
#ifndef BOXVAULT_PROMOTION_URL
#define BOXVAULT_PROMOTION_URL "https://promotion.boxvault.example/app"
#endif
#ifndef BOXVAULT_PRODUCT_ID
// An override has to convert to int, the return type of ProductId.
#define BOXVAULT_PRODUCT_ID 83
#endif
#ifndef BOXVAULT_STORE_URL
#define BOXVAULT_STORE_URL "https://store.boxvault.example/app/boxvault"
#endif
#ifndef BOXVAULT_APP_LIST_URL
#define BOXVAULT_APP_LIST_URL "https://apps.boxvault.example/"
#endif

const char* ShellConfig::PromotionUrl() {
    return BOXVAULT_PROMOTION_URL;
}
int ShellConfig::ProductId() {
    return BOXVAULT_PRODUCT_ID;
}
const char* ShellConfig::StoreUrl() {
    return BOXVAULT_STORE_URL;
}
const char* ShellConfig::AppListUrl() {
    return BOXVAULT_APP_LIST_URL;
}
