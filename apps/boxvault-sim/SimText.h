#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Scene;
}

// The sim's typing and its direct way into the online scenes:
//   --text F:STRING  types STRING into the edit box being edited at frame F (repeatable)
//   --scene register|ranking|information  opens that scene instead of a play
struct SimText {
    uint64_t frame = 0;
    std::string text;
};
struct SimTextOptions {
    std::vector<SimText> texts;
    std::string scene;
};

// Takes those options out of args (the rest is left for the other options); false with a one-line error
// for a bad one. With --scene and no --start-level, a start level of 0 is added so the remaining options
// still parse.
bool TakeSimTextOptions(std::vector<std::string>& args, SimTextOptions& out, std::string& error);
// The scene named by --scene, or null for none.
engine::Scene* SimOpeningScene(const SimTextOptions& options);
// Types each text at its frame while the director runs. A text with no edit box being edited is dropped
// with a warning line.
void InstallSimTyping(const SimTextOptions& options);
