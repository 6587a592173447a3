// The sim's journal reader (--replay) over arbitrary text: never a crash, and a journal it takes is in
// frame order, ends at or after its last event and reads back the same from its own text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Journal.h"

namespace {

bool same(const Journal& a, const Journal& b) {
    if (a.startLevel != b.startLevel || a.seed != b.seed || a.levels != b.levels ||
        a.endFrame != b.endFrame || a.events.size() != b.events.size()) {
        return false;
    }
    for (size_t i = 0; i < a.events.size(); ++i) {
        const JournalEvent& x = a.events[i];
        const JournalEvent& y = b.events[i];
        if (x.frame != y.frame || x.kind != y.kind || x.id != y.id || x.x != y.x || x.y != y.y) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Journal journal;
    std::string error;
    if (!Journal::fromText(text, journal, error)) {
        if (error.empty()) {
            abort(); // a refusal always says why
        }
        return 0;
    }
    uint64_t last = 0;
    for (const JournalEvent& e : journal.events) {
        if (e.frame < last) {
            abort();
        }
        last = e.frame;
    }
    if (journal.endFrame < last) {
        abort();
    }
    Journal again;
    if (!Journal::fromText(journal.toText(), again, error) || !same(journal, again)) {
        abort();
    }
    return 0;
}
