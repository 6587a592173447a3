#pragma once

namespace engine {
class Scene;
}

// The first scene of a run that starts straight in a play (--start-level of both apps): the play
// of that level index, with the stored volumes applied as the logo would have applied them.
engine::Scene* playSceneAt(int level);
