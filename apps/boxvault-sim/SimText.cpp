/*
 * Handles the sim's own --text and --scene options and carries them out. TakeSimTextOptions must
 * run before the general parser, because it cuts these options from the argument list and leaves
 * the rest in order. Its result then feeds SimOpeningScene, which picks the first scene, and
 * InstallSimTyping, which types the texts while the director runs. The texts are sorted by frame
 * once, and the typing relies on that order.
 */
#include "SimText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/ui/EditBox.h"
#include "scene/Information/InformationScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Register/RegisterScene.h"

namespace {
bool parseFrame(const std::string& s, uint64_t& out) {
    // Digits only, because strtoull would take "-1" and wrap it to a huge number. Twelve digits at
    // most always fit in 64 bits.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 12) {
        return false;
    }
    errno = 0;
    out = std::strtoull(s.c_str(), nullptr, 10);
    return errno == 0;
}
} // namespace

bool TakeSimTextOptions(std::vector<std::string>& args, SimTextOptions& out, std::string& error) {
    std::vector<std::string> rest;
    bool haveStart = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--text" && a != "--scene") {
            haveStart = haveStart || a == "--start-level";
            rest.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        if (a == "--scene") {
            if (v != "register" && v != "ranking" && v != "information") {
                error = "--scene needs register, ranking or information, not '" + v + "'";
                return false;
            }
            out.scene = v;
            continue;
        }
        // The first colon splits, so "30:a:b" types "a:b" at frame 30. The text may be empty, the
        // frame may not.
        const size_t colon = v.find(':');
        SimText t;
        if (colon == std::string::npos || !parseFrame(v.substr(0, colon), t.frame)) {
            error = "--text needs FRAME:TEXT, not '" + v + "'";
            return false;
        }
        t.text = v.substr(colon + 1);
        out.texts.push_back(std::move(t));
    }
    if (!out.scene.empty() && !haveStart) {
        rest.push_back("--start-level");
        rest.push_back("0");
    }
    // args is replaced only once everything has parsed; after a failure it is as the caller passed
    // it.
    args = std::move(rest);
    // A stable sort keeps texts for the same frame in the order they were given.
    std::stable_sort(out.texts.begin(), out.texts.end(),
                     [](const SimText& x, const SimText& y) { return x.frame < y.frame; });
    return true;
}

engine::Scene* SimOpeningScene(const SimTextOptions& options) {
    if (options.scene == "register") {
        return RegisterScene::scene();
    }
    if (options.scene == "ranking") {
        return RankingScene::scene();
    }
    if (options.scene == "information") {
        return InformationScene::scene();
    }
    return nullptr;
}

void InstallSimTyping(const SimTextOptions& options) {
    if (options.texts.empty()) {
        return;
    }
    // The callback outlives this call, so it owns a copy of the texts and its position through
    // shared pointers.
    auto texts = std::make_shared<std::vector<SimText>>(options.texts);
    auto next = std::make_shared<size_t>(0);
    // A scheduler entry of no node: it runs in every step, whichever scene is shown.
    engine::Scheduler::instance().schedule(
        nullptr,
        [texts, next](float) {
            const uint64_t frame = engine::Director::instance().frameCount();
            // Handles everything due up to now: with texts at frames 5, 5 and 9, frame 5 types two
            // and the third waits. The index moves on before the box is looked up, so a text that
            // finds no box is not tried again.
            while (*next < texts->size() && (*texts)[*next].frame <= frame) {
                const SimText& t = (*texts)[(*next)++];
                if (engine::EditBox* box = engine::EditBox::active()) {
                    box->insertText(t.text);
                } else {
                    BV_LOG_WARN("sim", "--text at frame %llu: no edit box is being edited",
                                static_cast<unsigned long long>(t.frame));
                }
            }
        },
        0.0f, "sim-text", false);
}
