#pragma once
#include <string>

namespace engine::webstorage {

// The browser build's writable directory: a folder of the page's file system kept in IndexedDB.
// mount makes dir and fills it from IndexedDB (what earlier visits saved), blocking until read; false
// when the browser has no IndexedDB (the files then last as long as the page).
bool mount(const std::string& dir);
// Writes the folder's changes to IndexedDB, blocking until the browser has stored them.
bool persist();

} // namespace engine::webstorage
