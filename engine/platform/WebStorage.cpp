/*
 * Keeps a folder of Emscripten's in-memory file system in IndexedDB through IDBFS. mount() loads
 * the stored files and must come before persist(), which copies changes back; both suspend the C++
 * caller until the browser answers.
 */
#include "engine/platform/WebStorage.h"

#include <emscripten/emscripten.h>

#include "engine/base/Log.h"

namespace {

// clang-format off
EM_ASYNC_JS(int, boxvault_storage_mount, (const char* dirPtr), {
    const dir = UTF8ToString(dirPtr);
    try {
        // The mount point has to exist before FS.mount.
        FS.mkdirTree(dir);
        FS.mount(IDBFS, {}, dir);
    } catch (e) {
        err('storage: ' + e);
        return 0;
    }
    return await new Promise((resolve) => {
        FS.syncfs(true, (e) => { if (e) err('storage: ' + e); resolve(e ? 0 : 1); });
    });
});

// The false passed to syncfs means memory to IndexedDB; mounting passes true for the other
// direction.
EM_ASYNC_JS(int, boxvault_storage_persist, (), {
    return await new Promise((resolve) => {
        FS.syncfs(false, (e) => { if (e) err('storage: ' + e); resolve(e ? 0 : 1); });
    });
});
// clang-format on

bool g_mounted = false;

} // namespace

namespace engine::webstorage {

bool mount(const std::string& dir) {
    g_mounted = boxvault_storage_mount(dir.c_str()) != 0;
    if (!g_mounted) {
        BV_LOG_WARN("files", "no IndexedDB: saves last as long as the page");
    }
    return g_mounted;
}

bool persist() {
    if (!g_mounted) {
        return true; // nothing to write to: the page's own files are all there is
    }
    return boxvault_storage_persist() != 0;
}

} // namespace engine::webstorage
