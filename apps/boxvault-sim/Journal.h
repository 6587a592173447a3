#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/Input.h"

// The input of one sim run, as text: a few header lines, then one line per injected event
// ("frame kind id x y", kind began/ended/cancelled, x and y in design points), then the frame
// the run stopped at. Played back with the same start level, seed and advert setting it gives the
// same play; "then" is what the bot did on the result layer (stop ends the run there too).
//
//   # boxvault-sim journal
//   start-level 0
//   seed 1
//   levels 3
//   ads loaded,reward
//   then retry
//   412 began 10 108 48
//   413 ended 10 108 48
//   end 2290
struct JournalEvent {
    uint64_t frame = 0;
    engine::InputEvent::Kind kind = engine::InputEvent::Kind::TouchBegan;
    int id = 0;
    float x = 0, y = 0;
};

struct Journal {
    int startLevel = 0;
    long seed = 1;
    int levels = 1;
    std::string ads;           // the --ads setting of the recorded run; empty: the replay's own
    std::string then = "stop"; // stop, retry or title
    std::vector<JournalEvent> events;
    uint64_t endFrame = 0;

    std::string toText() const;
    // False with a message naming the line on anything malformed.
    static bool fromText(const std::string& text, Journal& out, std::string& error);
    bool write(const std::string& path, std::string& error) const;
    static bool read(const std::string& path, Journal& out, std::string& error);
};
