#pragma once

struct SimOptions;
namespace engine {
class HeadlessBackend;
}

// The sim's one run, whatever its start (a play, the application from launch, a tutorial, an
// online scene, a journal's run) and whoever plays (scripted input, the bot, a journal). It prints
// one JSON line per thing seen, F being the number of frames run when it was seen:
//   {"scene": NAME, "frame": F}                     the shown scene changed
//   {"interruption": "promotion" | "review" | "interstitial", "scene": NAME, "frame": F}
//   {"call": "ExitAdDisplay", "frame": F}             a platform call (RecordingPlatform.h)
//   {"sound": "Sound/hit.wav", "frame": F}            an effect played
//   {"app": "background" | "foreground", "frame": F}  the application left and came back
//   {"log": TEXT, "frame": F}                         a log line (runs from launch)
//   {"event": "stage" | "hand-over", ...}             the tutorial's progress (HowtoRun.h)
//   level lines and {"result": {...}}                 each level's end and each play's result
//   {"tree": TREE, "frame": F}                        the shown scene's tree (--dump-at, --dump-tree):
//                                                     during a fade, the scene it brings in
// then, for the bot's runs and replays, a summary line. Returns the process exit code.
int runSim(const SimOptions& options, engine::HeadlessBackend& backend);
