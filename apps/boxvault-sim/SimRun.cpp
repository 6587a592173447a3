#include "SimRun.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Bot.h"
#include "HowtoRun.h"
#include "Journal.h"
#include "JournalRecorder.h"
#include "Navigator.h"
#include "PlayLines.h"
#include "RunCalendar.h"
#include "RunStart.h"
#include "SceneWatch.h"
#include "SimOptions.h"
#include "TreeDump.h"
#include "common/app/AppDelegate.h"
#include "engine/audio/Audio.h"
#include "engine/audio/HeadlessAudioDevice.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Log.h"
#include "engine/base/WallClock.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/platform/Device.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Focus.h"
#include "net/QuorrelNetInterfaceEngine.h"
#include "platform/recording/RecordingPlatform.h"
#include "scene/Game/GameScene.h"
#include "scene/Game/Layer/PlayLayer.h"
#include "scene/Game/Layer/ResultLayer.h"
#include "scene/Howto/HowtoScene.h"
#include "scene/Information/InformationScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Register/RegisterScene.h"

using namespace engine;
using nlohmann::ordered_json;

namespace {

void emit(const ordered_json& line) {
    // A name from a server may be any bytes: never let one stop the run.
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

PlayLayer* currentPlay() {
    GameScene* g = GameScene::m_g_GameSceneInstance;
    return g ? dynamic_cast<PlayLayer*>(g->getPlayLayer()) : nullptr;
}

// Where a replay leaves its journal: the first place, told once at the end.
struct Divergence {
    bool happened = false;
    uint64_t frame = 0;
    std::string what;
    void note(const std::string& why) {
        if (!happened) {
            happened = true;
            frame = Director::instance().frameCount();
            what = why;
        }
    }
};

// A replay lays its system-font labels out by the sizes the journal's run measured (the desktop
// measures with the real fonts); a text the run never measured gets the headless approximation.
class JournalFontMetrics : public Label::SystemFontMetrics {
  public:
    explicit JournalFontMetrics(const Journal& journal) {
        for (const JournalEntry& e : journal.entries) {
            if (e.what == JournalEntry::What::Measure) {
                const JournalMeasure& m = e.measure;
                m_sizes.emplace(Key{m.font, m.size, m.maxWidth, m.text}, Size{m.width, m.height});
            }
        }
    }
    bool empty() const { return m_sizes.empty(); }
    Size measure(const std::string& text, const std::string& fontName, float size, float maxWidth) override {
        const auto it = m_sizes.find(Key{fontName, size, maxWidth, text});
        return it != m_sizes.end() ? it->second : Label::approximateSystemTextSize(text, size, maxWidth);
    }

  private:
    using Key = std::tuple<std::string, float, float, std::string>;
    std::map<Key, Size> m_sizes;
};

} // namespace

int runSim(const SimOptions& o, HeadlessBackend& backend) {
    Director& director = Director::instance();
    const bool replaying = !o.replayFile.empty();
    Journal journal;
    if (replaying) {
        std::string error;
        if (!Journal::read(o.replayFile, journal, error)) {
            fprintf(stderr, "boxvault-sim: %s: %s\n", o.replayFile.c_str(), error.c_str());
            return 2;
        }
        if ((o.start == SimOptions::Start::Level &&
             (journal.fromLaunch || journal.startLevel != o.startLevel)) ||
            (o.start == SimOptions::Start::Launch && !journal.fromLaunch) ||
            (o.seedGiven && journal.seed != o.seed)) {
            fprintf(stderr, "boxvault-sim: replaying from the journal's start (%s) and seed %ld\n",
                    journal.fromLaunch ? "launch" : ("level " + std::to_string(journal.startLevel)).c_str(),
                    journal.seed);
        }
        // A journal of this format says what the adverts did (a desktop's had its own).
        if (!o.ads.empty() && journal.version >= 2 && o.ads != journal.ads) {
            fprintf(stderr, "boxvault-sim: replaying with the journal's adverts (%s), not --ads %s\n",
                    journal.ads.empty() ? journal.services.c_str() : journal.ads.c_str(), o.ads.c_str());
        }
    }
    if (!o.recordFile.empty()) {
        std::string error;
        if (!Journal::prepare(o.recordFile, error)) {
            fprintf(stderr, "boxvault-sim: --record: %s\n", error.c_str());
            return 2;
        }
    }
    const bool fromLaunch = replaying ? journal.fromLaunch : o.start == SimOptions::Start::Launch;
    const bool howto = !replaying && o.start == SimOptions::Start::Howto;
    const int startLevel = replaying ? journal.startLevel : o.startLevel;
    const long seed = replaying ? journal.seed : o.seed;

    std::optional<Bot> bot;
    BotPlan::Then then = BotPlan::Then::Stop;
    if (!o.bot.empty()) {
        std::string error;
        const std::optional<BotPlan> plan = parseBotPlan(o.bot, error);
        if (!plan) {
            fprintf(stderr, "boxvault-sim: %s\n", error.c_str());
            return 2;
        }
        bot.emplace(*plan);
        then = plan->then;
    } else if (replaying) {
        thenFromName(journal.then, then);
    }
    // The bot's runs, and the replays of them, stop as the bot's session does.
    const bool botRun = bot.has_value() || (replaying && journal.levels > 0);
    const size_t wantedLevels = static_cast<size_t>(replaying ? journal.levels : o.levels);

    // The platform's stand-ins: recorded ones following the adverts' and the page's script, or,
    // for a desktop journal, the desktop's own adverts and dialog with the page as it went there.
    RecordingServices services;
    const std::string adsText = replaying && !journal.ads.empty() ? journal.ads : o.ads;
    {
        std::string error;
        if (!ParseAdsSetting(adsText, services.ads, &error)) {
            fprintf(stderr, "boxvault-sim: the ads setting '%s' does not parse: %s\n", adsText.c_str(),
                    error.c_str());
            return 2;
        }
        if (!replaying && !o.page.empty()) {
            ParsePageSetting(o.page, services.ads.pages);
        }
    }
    if (replaying && journal.version >= 2) {
        services.pageEndsGiven = true;
        for (const JournalEntry& e : journal.entries) {
            if (e.what == JournalEntry::What::PageDone) {
                services.pageEnds[e.page] = {e.frame, e.pageLoaded};
            }
        }
        services.desktopAds = journal.services == "desktop";
        services.houseAds = journal.houseAds;
        if (!journal.uuid.empty()) {
            const std::string uuid = journal.uuid;
            services.uuid = [uuid] { return uuid; };
        }
        Language language;
        if (journalLanguageFromName(journal.language, language)) {
            setDeviceLanguage(language);
        }
        if (journal.width > 0 && journal.height > 0) {
            backend.setFrameSize({static_cast<float>(journal.width), static_cast<float>(journal.height)});
        }
    }
    std::optional<JournalFontMetrics> fonts;
    if (replaying) {
        fonts.emplace(journal);
        if (!fonts->empty()) {
            Label::setSystemFontMetrics(&*fonts);
        }
    }
    InstallRecordingPlatformServices(services);

    // A replay's ranking server is its journal: the answers come back in order.
    Divergence divergence;
    std::vector<const JournalNet*> answers;
    size_t nextAnswer = 0;
    if (replaying && journal.version >= 2) {
        for (const JournalEntry& e : journal.entries) {
            if (e.what == JournalEntry::What::Net) {
                answers.push_back(&e.net);
            }
        }
        QuorrelNetInterfaceEngine::SetTransport([&](const std::string& url, const std::string&, long) {
            const std::string base = QuorrelNetInterfaceEngine::GetServerBase();
            const std::string path = url.compare(0, base.size(), base) == 0 ? url.substr(base.size()) : url;
            QuorrelNetInterfaceEngine::Exchange ex;
            if (nextAnswer >= answers.size()) {
                divergence.note("the run asked the ranking server for " + path +
                                " after the journal's last answer");
                ex.error = "the journal has no answer for this request";
                return ex;
            }
            const JournalNet& n = *answers[nextAnswer++];
            if (n.path != path) {
                divergence.note("the run asked the ranking server for " + path + " where the journal has " +
                                n.path);
            }
            ex.completed = n.completed;
            ex.status = n.status;
            ex.error = n.error;
            ex.body = n.body;
            return ex;
        });
    }

    // The calendar: the journal's, or now; it runs on with the frames.
    RunCalendar calendar;
    const int64_t startCalendar =
        replaying && journal.clock >= 0 ? journal.clock : static_cast<int64_t>(std::time(nullptr));
    calendar.set(0, startCalendar);
    calendar.apply(0);

    std::optional<JournalRecorder> recorder;
    if (!o.recordFile.empty()) {
        Journal header;
        header.fromLaunch = fromLaunch;
        header.startLevel = startLevel;
        header.seed = seed;
        header.language = journalLanguageName(deviceLanguage());
        header.services = services.desktopAds ? "desktop" : "sim";
        header.houseAds = services.houseAds;
        header.ads = services.desktopAds ? "" : adsText.empty() ? "loaded,reward" : adsText;
        header.page = replaying ? journal.page : o.page;
        header.levels = botRun ? static_cast<int>(wantedLevels) : 0;
        header.then = thenName(then);
        recorder.emplace(std::move(header));
        recorder->wrapServices();
    }

    // What is printed comes from here: the sounds, the log (from launch), the platform calls.
    HeadlessAudioDevice audio;
    AudioEngine::instance().setDevice(&audio);
    std::vector<ordered_json> logLines;
    const bool printLog = fromLaunch;
    LogSink oldSink;
    if (printLog) {
        oldSink = setLogSink([&logLines, &director](const std::string& text) {
            ordered_json line;
            line["log"] = text;
            line["frame"] = director.frameCount();
            logLines.push_back(std::move(line));
        });
    }
    if (printLog || botRun || replaying || howto) {
        setLogToStderr(false); // the JSON lines are the output
    }
    ClearRecordedPlatformCalls();

    // Scripted input: the way to the background and back first at its frames, then the rest.
    std::map<uint64_t, double> awayAt; // the frame of a return: the game seconds away
    for (const SimBackground& b : o.backgrounds) {
        InputEvent away;
        away.kind = InputEvent::Kind::Background;
        backend.inject(b.frame, away);
        InputEvent back;
        back.kind = InputEvent::Kind::Foreground;
        backend.inject(b.frame + 1, back);
        awayAt[b.frame + 1] = b.seconds;
    }
    std::set<uint64_t> textFrames;
    for (const SimInput& in : o.inputs) {
        backend.inject(in.frame, in.event);
        if (in.event.kind == InputEvent::Kind::TextInput) {
            textFrames.insert(in.frame);
        }
    }

    // Only a bot's run is given up as stuck: a script or a player's journal plays to its end.
    PlayObserver plays(botRun ? PlayObserver::GiveUp::AfterStuckFrames : PlayObserver::GiveUp::Never);
    size_t touches = 0;
    director.setInputObserver([&](uint64_t frame, const InputEvent& ev) {
        if (recorder) {
            recorder->heard(frame, ev);
        }
        // A touch on a dialog over the game is none of the play's.
        if (ev.kind == InputEvent::Kind::TouchBegan && director.coveredStep() < 0) {
            ++touches;
            plays.touchBegan(frame);
        }
        if (ev.kind == InputEvent::Kind::Background || ev.kind == InputEvent::Kind::Foreground) {
            ordered_json line;
            line["app"] = ev.kind == InputEvent::Kind::Background ? "background" : "foreground";
            line["frame"] = frame;
            emit(line);
        }
        // Time away passes on the calendar, not in frames: the loop did not run.
        if (ev.kind == InputEvent::Kind::Foreground) {
            if (const auto it = awayAt.find(frame); it != awayAt.end()) {
                const int64_t now = calendar.at(frame) + static_cast<int64_t>(it->second);
                calendar.set(frame, now);
                if (recorder) {
                    recorder->calendarSet(frame, now);
                }
                awayAt.erase(it);
            }
        }
    });

    // The keys' presses are touches the focus makes within the step: the level lines count them
    // as the desktop's do.
    Focus::instance().setTouchObserver([&](const InputEvent& ev) {
        if (ev.kind == InputEvent::Kind::TouchBegan && director.coveredStep() < 0) {
            plays.touchBegan(director.frameCount());
        }
    });

    // The launch, as on the phone; a run that starts elsewhere opens its scene in the logo's place.
    AppDelegate::Options launchOptions;
    launchOptions.services = HostServices{};
    launchOptions.seedClock = [seed] { return seed; };
    if (!fromLaunch) {
        if (howto) {
            const int kind = o.howto;
            launchOptions.firstScene = [kind] { return HowtoScene::scene(kind); };
        } else if (!replaying && o.start == SimOptions::Start::Scene) {
            const std::string scene = o.scene;
            launchOptions.firstScene = [scene]() -> Scene* {
                return scene == "register"  ? RegisterScene::scene()
                       : scene == "ranking" ? RankingScene::scene()
                                            : InformationScene::scene();
            };
        } else {
            launchOptions.firstScene = [startLevel] { return playSceneAt(startLevel); };
        }
    }
    AppDelegate app(launchOptions);
    app.initGLContextAttrs();
    Application::instance().setDelegate(&app);
    if (recorder) {
        recorder->atLaunch(startCalendar);
    }

    SceneWatch scenes;
    HowtoObserver tutorial;
    Navigator navigator;
    size_t callsSeen = 0, levelsPrinted = 0, resultsPrinted = 0;
    std::set<uint64_t> dumpAt(o.dumpAt.begin(), o.dumpAt.end());
    const auto dump = [&](uint64_t frame) {
        if (Scene* s = shownScene()) {
            ordered_json line;
            line["tree"] = dumpTree(s);
            line["frame"] = frame;
            emit(line);
        }
    };
    // What a frame (or the launch) showed, after it.
    const auto printSeen = [&](uint64_t framesRun) {
        for (const ordered_json& l : logLines) {
            emit(l);
        }
        logLines.clear();
        for (const ordered_json& l : scenes.look(framesRun)) {
            emit(l);
        }
        const auto& calls = RecordedPlatformCalls();
        for (; callsSeen < calls.size(); ++callsSeen) {
            ordered_json line;
            line["call"] = calls[callsSeen];
            line["frame"] = framesRun;
            emit(line);
            if (calls[callsSeen] == "InterstitialDisplay") {
                ordered_json shown;
                shown["interruption"] = "interstitial";
                shown["scene"] = scenes.shownName();
                shown["frame"] = framesRun;
                emit(shown);
            }
        }
        for (const AudioCall& c : audio.calls()) {
            if (c.kind == AudioCall::Kind::PlayEffect) {
                ordered_json line;
                line["sound"] = c.name;
                line["frame"] = framesRun;
                emit(line);
            }
        }
        audio.clear();
        if (dumpAt.count(framesRun)) {
            dump(framesRun);
        }
    };

    const bool launched = Application::instance().launch();
    printSeen(0);

    const uint64_t frameLimit = o.frames >= 0 ? static_cast<uint64_t>(o.frames)
                                : howto       ? kHowtoMaxFrames
                                : replaying   ? journal.endFrame
                                              : UINT64_MAX;
    size_t nextEntry = 0;
    uint64_t prepared = UINT64_MAX;
    // A dialog's steps since the last input went in: a dialog that closes by itself (the
    // intermission's countdown) takes seconds, one that waits for the player waits for ever.
    constexpr int kCoveredIdleLimit = 60 * 60;
    int coveredIdle = 0;
    uint64_t handOverAt = 0;
    std::string stop = "frames";
    int exitCode = launched ? 0 : 1;
    while (launched) {
        if (director.isEnded()) {
            stop = "quit";
            break;
        }
        const uint64_t frame = director.frameCount();
        if (replaying && frame >= journal.endFrame) {
            stop = "journal-end";
            break;
        }
        if (frame >= frameLimit) {
            break;
        }
        PlayLayer* play = currentPlay();
        if (botRun && !fromLaunch && !play) {
            stop = "no-play";
            break;
        }
        // The journal's doings for this step: its input as it was heard, the calendar and the
        // window from here on. While a dialog covers the game (its frames stand still), the input
        // of each of the dialog's steps goes in before that step, and the game's waits for the game.
        const int64_t covered = director.coveredStep();
        for (; nextEntry < journal.entries.size() && journal.entries[nextEntry].frame <= frame; ++nextEntry) {
            const JournalEntry& e = journal.entries[nextEntry];
            if (e.what == JournalEntry::What::Input) {
                if (e.cover >= 0 && (covered < 0 || e.frame < frame)) {
                    BV_LOG_WARN("sim", "journal: no dialog covers the game at frame %llu for its step %lld",
                                static_cast<unsigned long long>(e.frame), static_cast<long long>(e.cover));
                    continue;
                }
                if (e.cover > covered || (e.cover < 0 && covered >= 0)) {
                    break; // a later step of the dialog's, or the game's once it runs again
                }
                coveredIdle = 0;
                director.queueInput(e.input);
            } else if (e.what == JournalEntry::What::Clock) {
                calendar.set(e.frame, e.clock);
                if (recorder) {
                    recorder->calendarSet(e.frame, e.clock);
                }
            } else if (e.what == JournalEntry::What::Window) {
                backend.setFrameSize({static_cast<float>(e.width), static_cast<float>(e.height)});
            }
        }
        if (frame != prepared) {
            prepared = frame;
            // Typed text goes to the box being edited, or the scene's name box that begins editing
            // at it (the keys' focus); with neither it is dropped.
            if (textFrames.count(frame) && !Focus::instance().textField(director.getRunningScene())) {
                BV_LOG_WARN("sim", "--text at frame %llu: no edit box takes typing",
                            static_cast<unsigned long long>(frame));
            }
        }
        if (bot && director.isAnimating()) {
            if (play) {
                bot->beforeFrame(*play, frame, backend);
            } else if (fromLaunch) {
                navigator.beforeFrame(frame, backend);
            }
        }
        calendar.apply(frame);
        director.step();
        if (director.frameCount() == frame) {
            if (director.coveredStep() >= 0) {
                // A dialog over the game runs its steps; one that waits for input no journal line
                // brings (a replay gone another way) would wait for ever.
                if (++coveredIdle > kCoveredIdleLimit) {
                    stop = "covered";
                    break;
                }
                continue;
            }
            // The loop is stopped: this frame's input has been taken; if it did not bring the
            // application back, nothing can.
            if (!director.isAnimating() && !director.isEnded()) {
                stop = "background";
                break;
            }
            continue;
        }
        coveredIdle = 0;
        const uint64_t framesRun = director.frameCount();
        if (recorder) {
            recorder->afterStep(frame);
        }
        printSeen(framesRun);
        for (const ordered_json& line : tutorial.afterFrame(frame)) {
            std::cout << line.dump() << "\n";
        }
        play = currentPlay();
        plays.afterFrame(play, frame);
        for (; levelsPrinted < plays.reports().size(); ++levelsPrinted) {
            std::cout << plays.reports()[levelsPrinted].toJson().dump() << "\n";
        }
        bool resultNow = false;
        for (; resultsPrinted < plays.results().size(); ++resultsPrinted) {
            // Flushed: whoever reads the line may stop the process at once.
            std::cout << plays.results()[resultsPrinted].toJson().dump() << std::endl;
            resultNow = true;
        }
        if (howto && o.frames < 0) {
            if (tutorial.handedOver() && handOverAt == 0) {
                handOverAt = framesRun;
            }
            if (handOverAt != 0 && framesRun >= handOverAt + kHowtoAfterHandOver) {
                break;
            }
        }
        if (!botRun) {
            continue;
        }
        if (resultNow && play) {
            // Stop here unless the bot goes on from the result layer (and can: no retry after the
            // all clear).
            const auto* layer = dynamic_cast<const ResultLayer*>(play->getChildByTag(PlayLayer::TAG_RESULT));
            const Node* retry = layer ? layer->getChildByTag(ResultLayer::TAG_BTN_RETRY) : nullptr;
            if (then == BotPlan::Then::Stop ||
                (then == BotPlan::Then::Retry && !(retry && retry->isVisible()))) {
                stop = "result";
                break;
            }
        }
        // A failed level's play runs on to its result (or its continue) before the count stops it.
        if (levelsPrinted >= wantedLevels && !plays.awaitingEnd()) {
            stop = "levels";
            break;
        }
        if (plays.playEnded()) {
            // From launch, the title leads to the next play.
            if (!(fromLaunch && plays.leftForTitle())) {
                stop = plays.leftForTitle() ? "title" : "play-ended";
                break;
            }
        }
        if (fromLaunch && !play && bot && framesRun > navigator.lastProgress() + PlayObserver::kStuckFrames) {
            stop = "stuck"; // the menus stopped moving
            break;
        }
    }
    const uint64_t endFrame = director.frameCount();
    if (o.dumpTree) {
        dump(endFrame);
    }
    if (howto && o.frames < 0 && !tutorial.handedOver()) {
        exitCode = 3;
    }
    if (botRun || replaying) {
        PlayLayer* play = currentPlay();
        int cleared = 0;
        for (const LevelReport& r : plays.reports()) {
            cleared += r.outcome == "clear" || r.outcome == "over-clear" ? 1 : 0;
        }
        ordered_json summary;
        summary["summary"] = true;
        summary["start"] = fromLaunch ? "launch" : "level";
        summary["startLevel"] = startLevel;
        summary["seed"] = seed;
        summary["levels"] = plays.reports().size();
        summary["cleared"] = cleared;
        summary["allClear"] = plays.allClear();
        summary["stop"] = stop;
        summary["finalLevel"] = play ? play->m_level : -1;
        summary["frames"] = endFrame;
        summary["gameSeconds"] = static_cast<double>(endFrame) / 60.0;
        if (play) {
            summary["runLevel"] = play->m_runLevel;
            summary["runExp"] = play->m_runExp;
            summary["bodyLevel"] = play->m_bodyLevel;
            summary["bodyExp"] = play->m_bodyExp;
        }
        summary["touches"] = touches;
        if (bot && bot->solver()) {
            summary["search"] = bot->solver()->summary();
        }
        std::cout << summary.dump() << std::endl;
    }
    std::cout.flush();
    if (replaying && nextAnswer < answers.size()) {
        divergence.note("the journal's run asked the ranking server " +
                        std::to_string(answers.size() - nextAnswer) + " more times");
    }
    if (divergence.happened) {
        fprintf(stderr, "boxvault-sim: the replay left its journal at frame %llu: %s\n",
                static_cast<unsigned long long>(divergence.frame), divergence.what.c_str());
        exitCode = 1;
    }
    if (recorder) {
        std::string error;
        if (!recorder->finish(endFrame).write(o.recordFile, error)) {
            fprintf(stderr, "boxvault-sim: %s\n", error.c_str());
            exitCode = 1;
        }
        recorder.reset();
    }
    if (printLog) {
        setLogSink(std::move(oldSink));
    }
    director.reset();
    Application::instance().setDelegate(nullptr);
    AudioEngine::instance().setDevice(nullptr);
    QuorrelNetInterfaceEngine::SetTransport(nullptr);
    Label::setSystemFontMetrics(nullptr);
    setWallClockOffset(0);
    setWallClockFrozen(false);
    return exitCode;
}
