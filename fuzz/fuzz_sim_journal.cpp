// The journal reader (boxvault-sim --replay) over arbitrary text: never a crash; a refusal names the
// line it stopped at; a journal it takes is in frame order, ends at or after its last event and
// reads back the same from its own text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Journal journal;
    std::string error;
    if (!Journal::fromText(text, journal, error)) {
        if (error.rfind("journal line ", 0) != 0) {
            abort(); // a refusal always says where
        }
        return 0;
    }
    uint64_t last = 0;
    for (const JournalEntry& e : journal.entries) {
        if (e.frame < last) {
            abort();
        }
        last = e.frame;
    }
    if (journal.endFrame < last) {
        abort();
    }
    Journal again;
    if (!Journal::fromText(journal.toText(), again, error) || !journal.sameAs(again)) {
        abort();
    }
    return 0;
}
