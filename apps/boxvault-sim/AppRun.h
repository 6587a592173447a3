#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimOptions;
namespace engine {
class HeadlessBackend;
}

// A touch at a design point, or a key, handed in at a frame (--tap F:X,Y, --key F:CODE).
struct SimInput {
    uint64_t frame = 0;
    bool isKey = false;
    float x = 0, y = 0;
    int key = 0;
};
// "F:X,Y" or "F:CODE"; nullopt and a reason when malformed.
std::optional<SimInput> parseSimTap(const std::string& text, std::string& error);
std::optional<SimInput> parseSimKey(const std::string& text, std::string& error);

// The whole application from launch (--from-start): the delegate and the logo, then wherever the flow
// goes, for the given number of frames. Prints one JSON line per scene change
// ({"scene": "TitleScene", "frame": F}), per interruption shown ({"interruption": "promotion" |
// "review" | "interstitial", "scene": ..., "frame": F}), per platform call ({"call": ..., "frame": F})
// and per log line ({"log": ..., "frame": F}). F is the number of frames run when it was seen; input
// given for frame F is handed in at the start of frame F (counted from 0). Returns the exit code.
int runFromStart(const SimOptions& opts, engine::HeadlessBackend& backend);
