/*
 * Runs the whole application without a window for a bounded number of frames and reports what
 * happens as JSON lines on standard output. The two parsers turn command-line text into SimInput
 * records, and runFromStart queues all of them in the backend before launch, so the run needs no
 * input while it steps. After launch it alternates one director step with one observation. The
 * observer keeps its state between frames and prints only what changed since its last look.
 */
#include "AppRun.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "SimOptions.h"
#include "common/app/AppDelegate.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Scene.h"
#include "platform/recording/RecordingPlatform.h"
#include "scene/Title/TitleScene.h"

using nlohmann::ordered_json;

namespace {

// Accepts the text only if strtod consumes all of it. The self-comparison rejects NaN; infinity
// can pass here, and the callers' range checks stop it.
bool parseNumber(const std::string& s, double& out) {
    if (s.empty()) {
        return false;
    }
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end != s.c_str() && *end == '\0' && out == out;
}

bool parseFrame(const std::string& text, std::string& rest, uint64_t& frame, std::string& error) {
    const size_t colon = text.find(':');
    double f = 0;
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. "12:40,80" gives frame 12 and rest "40,80"; "1.5:40,80" fails because 1.5
    // differs from 1.
    if (colon == std::string::npos || !parseNumber(text.substr(0, colon), f) || f < 0 || f > 1e9 ||
        f != static_cast<double>(static_cast<uint64_t>(f))) {
        error = "'" + text + "' must start with a frame number and ':'";
        return false;
    }
    frame = static_cast<uint64_t>(f);
    rest = text.substr(colon + 1);
    return true;
}

// The layer that gives a scene its name (the first child of the scene being shown or faded in).
engine::Node* sceneLayer(engine::Scene* scene) {
    if (auto* t = dynamic_cast<engine::TransitionScene*>(scene)) {
        scene = t->inScene();
    }
    // An empty scene stands for itself and null stays null, so callers must handle a null result.
    if (!scene || scene->getChildren().empty()) {
        return scene;
    }
    return scene->getChildren()[0];
}

void emit(ordered_json line) {
    // A name from a server may be any bytes: never let one stop the run.
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

} // namespace

std::optional<SimInput> parseSimTap(const std::string& text, std::string& error) {
    SimInput in;
    std::string rest;
    if (!parseFrame(text, rest, in.frame, error)) {
        return std::nullopt;
    }
    const size_t comma = rest.find(',');
    double x = 0, y = 0;
    // The missing-comma test must come first: npos + 1 wraps to 0. Only the first comma splits, so
    // "1,2,3" leaves "2,3" for Y and is refused.
    if (comma == std::string::npos || !parseNumber(rest.substr(0, comma), x) ||
        !parseNumber(rest.substr(comma + 1), y) || x < -10000 || x > 10000 || y < -10000 || y > 10000) {
        error = "--tap needs F:X,Y with X and Y in design points, not '" + text + "'";
        return std::nullopt;
    }
    in.x = static_cast<float>(x);
    in.y = static_cast<float>(y);
    return in;
}

std::optional<SimInput> parseSimKey(const std::string& text, std::string& error) {
    SimInput in;
    in.isKey = true;
    std::string rest;
    double code = 0;
    if (!parseFrame(text, rest, in.frame, error)) {
        return std::nullopt;
    }
    if (!parseNumber(rest, code) || code < 0 || code > 1000 ||
        code != static_cast<double>(static_cast<int>(code))) {
        error = "--key needs F:CODE with a key code, not '" + text + "'";
        return std::nullopt;
    }
    in.key = static_cast<int>(code);
    return in;
}

int runFromStart(const SimOptions& opts, engine::HeadlessBackend& backend) {
    engine::setLogToStderr(false);
    engine::Director& director = engine::Director::instance();
    for (const SimInput& in : opts.inputs) {
        if (in.isKey) {
            backend.injectKey(in.frame, static_cast<engine::KeyCode>(in.key));
        } else {
            // A tap: down in its frame, up in the next.
            backend.injectTouch(in.frame, engine::InputEvent::Kind::TouchBegan, 1, {in.x, in.y});
            backend.injectTouch(in.frame + 1, engine::InputEvent::Kind::TouchEnded, 1, {in.x, in.y});
        }
    }

    std::vector<ordered_json> logLines;
    // Lines are buffered with the frame count at the moment of logging and printed by the next
    // observation.
    engine::LogSink oldSink = engine::setLogSink([&logLines, &director](const std::string& text) {
        ordered_json line;
        line["log"] = text;
        line["frame"] = director.frameCount();
        logLines.push_back(std::move(line));
    });

    // The sim's recording services are in place already; the delegate installs the rest.
    AppDelegate::Options options;
    options.services = HostServices{};
    const long seed = opts.seed;
    options.seedClock = [seed] { return seed; };
    AppDelegate app(options);
    app.initGLContextAttrs();
    engine::Application::instance().setDelegate(&app);

    // These survive from one observation to the next. -1 matches no title state, so a newly shown
    // title always counts as changed.
    engine::Node* shown = nullptr;
    std::string shownName;
    int titleState = -1;
    size_t callsSeen = 0;
    auto observe = [&] {
        for (ordered_json& l : logLines) {
            emit(std::move(l));
        }
        // The elements were only moved from, so they must be removed or they would be emitted
        // again.
        logLines.clear();
        const uint64_t frame = director.frameCount();
        engine::Node* layer = sceneLayer(director.getRunningScene());
        if (layer != shown) {
            shown = layer;
            shownName = layer ? layer->typeName() : "";
            titleState = -1;
            ordered_json line;
            line["scene"] = shownName;
            line["frame"] = frame;
            emit(std::move(line));
        }
        if (auto* title = dynamic_cast<TitleScene*>(shown)) {
            // The state is sampled once per observation: passing through 2, 3 and 4 on successive
            // frames prints one promotion line, at 3.
            if (title->m_state != titleState) {
                titleState = title->m_state;
                const char* what = titleState == TitleScene::STATE_PRODUCTION ? "promotion"
                                   : titleState == TitleScene::STATE_REVIEW   ? "review"
                                                                              : nullptr;
                if (what) {
                    ordered_json line;
                    line["interruption"] = what;
                    line["scene"] = shownName;
                    line["frame"] = frame;
                    emit(std::move(line));
                }
            }
        }
        const auto& calls = RecordedPlatformCalls();
        // With five calls recorded and callsSeen at 3, only entries 3 and 4 are printed.
        for (; callsSeen < calls.size(); ++callsSeen) {
            ordered_json line;
            line["call"] = calls[callsSeen];
            line["frame"] = frame;
            emit(std::move(line));
            if (calls[callsSeen] == "InterstitialDisplay") {
                ordered_json shownLine;
                shownLine["interruption"] = "interstitial";
                shownLine["scene"] = shownName;
                shownLine["frame"] = frame;
                emit(std::move(shownLine));
            }
        }
    };

    const bool launched = engine::Application::instance().launch();
    // Reports what launch itself logged or called, even when it failed and the loop is skipped.
    observe();
    for (long i = 0; launched && i < opts.frames && !director.isEnded(); ++i) {
        director.step();
        observe();
    }
    std::cout.flush();
    // The sink refers to the local logLines, so it must be replaced before this function returns.
    engine::setLogSink(std::move(oldSink));
    director.reset();
    // The delegate is a local object too; the application must not keep its address.
    engine::Application::instance().setDelegate(nullptr);
    return launched ? 0 : 1;
}
