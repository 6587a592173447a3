/*
 * Runs the title screen as a state machine: update decides what comes first on entry, a promotion
 * page, the review prompt, an interstitial or the menu, and the first three lead back to the menu.
 * A touch sets the next state, opens a panel or leaves the scene, and update carries the new state
 * out on a later tick. While the level or volume panel is open m_isTitleActive is false, which
 * mutes the menu and stops new demo runners; m_isReplace marks a scene change started here and
 * blocks a second. The counters outside the class outlive the scene, so they can tell one visit
 * from the next.
 */
#include "scene/Title/TitleScene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "common/ApplicationConfig.h"
#include "common/CommonGlobal.h"
#include "common/GameRandom.h"
#include "common/ShellConfig.h"
#include "engine/action/Actions.h"
#include "engine/action/Animation.h"
#include "engine/action/Ease.h"
#include "engine/audio/Audio.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"
#include "net/DB_Login.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Player.h"
#include "net/DataRankingManager.h"
#include "net/QuorrelNetHelper.h"
#include "platform/CommonDispatcher.h"
#include "platform/ExitAdDispatcher.h"
#include "platform/InterstitialDispatcher.h"
#include "platform/LineDispatcher.h"
#include "platform/MovieRewardDispatcher.h"
#include "platform/TwitterDispatcher.h"
#include "save/DataPlayerManager.h"
#include "save/DataSystemManager.h"
#include "scene/Game/Layer/PlayNodes.h"
#include "scene/Howto/HowtoScene.h"
#include "scene/Information/InformationScene.h"
#include "scene/Ranking/RankingScene.h"
#include "scene/Title/Layer/ModeLayer.h"
#include "scene/Title/Layer/SoundLayer.h"

using namespace engine;
using PlayNodes::addSprite;

namespace {
// Goes up by one in each init and drops to -10 when the review prompt is shown, so it is not a
// plain total of visits.
int s_titleCount = 0;
// Nonzero once the promotion page has been shown, which keeps it from opening again until
// ResetProcessCounts.
int s_productionCount = 0;

// The share texts are returned as pointers into these buffers, so a text holds until the next call
// that writes the same buffer.
char g_message[4096];
char g_message_twitter[4096];

constexpr const char* kProductTitle = "the むにゃぽ Lv99";

constexpr const char* kCommonSheet = "Image/common/common1@2x.plist";
constexpr const char* kCommonTexture = "Image/common/common1@2x.png";
constexpr const char* kTitleSheet1 = "Image/title/title1@2x.plist";
constexpr const char* kTitleTexture1 = "Image/title/title1@2x.png";
constexpr const char* kTitleSheet2 = "Image/title/title2@2x.plist";
constexpr const char* kTitleTexture2 = "Image/title/title2@2x.png";
constexpr const char* kSoundSheet = "Image/sound/sound1@2x.plist";
constexpr const char* kSoundTexture = "Image/sound/sound1@2x.png";
constexpr const char* kProductionSheet = "Image/production/production1@2x.plist";
constexpr const char* kProductionTexture = "Image/production/production1@2x.png";

constexpr const char* kHit = "Sound/hit.wav";

void playEffect(const char* name) {
    AudioEngine::instance().playEffect(name);
}

int bestResult() {
    DataPlayer* player = DataPlayerManager::getInstance()->getData(DataPlayerManager::KIND_LEVEL);
    return player && !player->m_scores.empty() ? player->m_scores[0] : 0;
}

// A sprite shown again with another frame of the loaded sheets.
void showFrame(Node* node, const char* frame) {
    // The cast gives null for a null node as well, so callers may pass the result of getChildByTag
    // unchecked.
    if (auto* sprite = dynamic_cast<Sprite*>(node)) {
        sprite->setSpriteFrame(std::string(frame));
    }
}

// The looping run of a demo runner: three frames back and forth, then the step sound.
void runRunLoop(Node* runner) {
    Action* loop =
        RepeatForever::create(Sequence::create(Animate::createWithPattern("run_%d.png", 3, 0.07f, true),
                                               CallFunc::create([] { playEffect("Sound/run.mp3"); })));
    if (loop) {
        // The tag lets createPlayer stop this loop alone at take-off, while the sequence that
        // moves the runner goes on.
        loop->setTag(TitleScene::kRunLoopActionTag);
        runner->runAction(loop);
    }
}

// Screen-top y of the demo's jump arc to the layer's y.
constexpr float fromTop(float y) {
    // The arc's 354 becomes 76 and 353 becomes 77; the landing at 412 becomes 18, the height at
    // which the runner starts and leaves.
    return 480.0f - (y + 50.0f);
}
} // namespace

Scene* TitleScene::scene() {
    Scene* scene = Scene::create();
    // If the layer cannot be made, the caller still gets a scene, just an empty one.
    if (TitleScene* layer = TitleScene::create()) {
        scene->addChild(layer, 99999, 99999);
    }
    return scene;
}

TitleScene* TitleScene::create() {
    return createRef<TitleScene>();
}

int TitleScene::GetTitleCount() {
    return s_titleCount;
}
int TitleScene::GetProductionCount() {
    return s_productionCount;
}
// Makes the next title behave like the first of the process: the promotion page may open again,
// and the review prompt waits for the visit after it.
void TitleScene::ResetProcessCounts() {
    s_titleCount = 0;
    s_productionCount = 0;
}

TitleScene::~TitleScene() {
    // The children go first, while the frames and textures they draw with are still cached. The
    // sound sheet is loaded by SoundLayer but released here; the common sheet is left loaded.
    removeAllChildrenWithCleanup(true);
    SpriteFrameCache& frames = SpriteFrameCache::instance();
    frames.removeSpriteFramesFromFile(kTitleSheet1);
    frames.removeSpriteFramesFromFile(kTitleSheet2);
    frames.removeSpriteFramesFromFile(kSoundSheet);
    frames.removeSpriteFramesFromFile(kProductionSheet);
    TextureCache& textures = TextureCache::instance();
    textures.removeTextureForKey(kTitleTexture1);
    textures.removeTextureForKey(kTitleTexture2);
    textures.removeTextureForKey(kSoundTexture);
    textures.removeTextureForKey(kProductionTexture);
}

bool TitleScene::init() {
    if (!LayerColor::initWithColor({255, 255, 255, 255})) {
        return false;
    }
    ApplicationConfig* config = ApplicationConfig::getInstance();
    m_dpiScale = config->GetDpiScale();
    m_dpiScaleX = config->GetDpiScaleX();
    m_dpiScaleY = config->GetDpiScaleY();

    // Counted before update first runs, so the first visit is seen there as 1 and the review
    // prompt cannot appear until the second.
    ++s_titleCount;
    // Requested here so that the ad has time to load before STATE_INTERSTITIAL_OPEN displays it.
    CommonGlobal::getInstance()->preloadInterstitial();

    m_state = STATE_INIT;
    schedule(&TitleScene::update, 0.016f);
    TouchAllAtOnceListener touch;
    touch.onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    EventDispatcher::instance().addTouchListener(this, std::move(touch));
    KeyboardListener keys;
    keys.onKeyPressed = [this](KeyCode code, Event* e) { onKeyPressed(code, e); };
    EventDispatcher::instance().addKeyboardListener(this, std::move(keys));

    SpriteFrameCache& frames = SpriteFrameCache::instance();
    frames.addSpriteFramesWithFile(kCommonSheet, kCommonTexture);
    frames.addSpriteFramesWithFile(kTitleSheet1, kTitleTexture1);
    frames.addSpriteFramesWithFile(kTitleSheet2, kTitleTexture2);
    AudioEngine& audio = AudioEngine::instance();
    for (const char* effect :
         {"Sound/run.mp3", "Sound/jump.mp3", "Sound/jump2.wav", "Sound/landing.wav", "Sound/no_jump.wav"}) {
        audio.preloadEffect(effect);
    }

    m_isReplace = false;
    // Starts above the 0.5 s limit, so the title takes touches at once; closing a panel sets it to
    // 0 and does impose the wait.
    m_touchWait = 1.0f;
    m_isTitleActive = true;
    m_boardCount = 0;
    // These three values make the opening of the demo: a runner about once a second for the first
    // four seconds of the menu, after which ctrlPlayer draws a pace at random.
    m_playerWait = 1.0f;
    m_ctrlWait = 4.0f;
    m_ctrlKind = CTRL_START;

    const float s = m_dpiScale;
    const DataSystem* system = DataSystemManager::getInstance()->getData();
    addSprite(this, "bg_title.png", 160, 240, s, TAG_BG);
    addSprite(this, "btn_gamestart.png", 160, 244, s, TAG_BTN_GAMESTART);
    addSprite(this, "btn_ranking.png", 160, 181, s, TAG_BTN_RANKING);
    addSprite(this, "btn_quorrel_app.png", 163, 115, s, TAG_BTN_OTHER_APPS);
    addSprite(this, "btn_sound.png", 98, 115, s, TAG_BTN_SOUND);
    addSprite(this, "linebutton_40x40.png", 278, 113, s, TAG_BTN_LINE);
    // The button is created even when it must stay hidden. hits does not look at visibility, so
    // handleMenuTouch asks for it separately.
    if (Sprite* tutorial = addSprite(this, "btn_tutorial.png", 43, 115, s, TAG_BTN_TUTORIAL)) {
        tutorial->setVisible(system->m_needTutorial == 0);
    }
    addSprite(this, "title_hako.png", 165, 33, s, TAG_HAKO);
    addSprite(this, "board_0_0.png", 125, 12, s, TAG_BOARD);
    addSprite(this, "btn_twitter.png", 227, 113, s, TAG_BTN_TWITTER);
    if (Sprite* push = addSprite(this, "btn_push_app_title.png", 33, 253, s, TAG_BTN_PUSH_AD)) {
        // Readiness is read once, on entry; an ad that becomes ready later does not bring the
        // button up during this visit.
        push->setVisible(CommonGlobal::getInstance()->isReadyPushAd());
    }
    // The prompt's nodes are built hidden on each visit, so opening and closing it later is a
    // matter of visibility alone.
    if (Sprite* gray = addSprite(this, "bg_gray.png", 160, 240, s, TAG_REVIEW_GRAY)) {
        gray->setScale(7 * s, 10 * s);
        gray->setVisible(false);
    }
    for (auto [frame, x, y, tag] : {std::tuple{"bg_review.png", 160, 225, TAG_REVIEW_BG},
                                    std::tuple{"btn_review_yes.png", 123, 193, TAG_REVIEW_YES},
                                    std::tuple{"btn_review_no.png", 231, 193, TAG_REVIEW_NO}}) {
        if (Sprite* sprite = addSprite(this, frame, x, y, s, tag)) {
            sprite->setVisible(false);
        }
    }
    if (Label* best = Label::createWithBMFont(PlayNodes::kScoreFont, std::to_string(bestResult()))) {
        best->setPosition(284, 379);
        best->setScale(0.4f * s);
        best->setColor({0, 0, 0});
        best->setAnchorPoint({0.5f, 0.5f});
        addChild(best, TAG_BEST_LABEL, TAG_BEST_LABEL);
    }
    // This panel is made once and kept for the life of the scene, unlike the volume panel. It
    // waits hidden one screen height above, and its page count comes from the best stored at this
    // moment.
    if (ModeLayer* mode = ModeLayer::create()) {
        mode->setPosition(0, 480 * m_dpiScaleY);
        mode->setVisible(false);
        addChild(mode, TAG_MODE_LAYER, TAG_MODE_LAYER);
    }

    focusButtons();
    // The network calls run inside init, so the scene is not finished until they return.
    retryRegistration();
    return true;
}

// The keyboard's and controllers' way round the menu, the review prompt and the promotion page.
void TitleScene::focusButtons() {
    Focus& focus = Focus::instance();
    // The three groups test different states, so at most one is active at a time; an open panel
    // turns the menu's group off through m_isTitleActive. The menu names no back button, and the
    // back key is answered by onKeyPressed.
    focus.addGroup(this, {.buttons = {TAG_BTN_GAMESTART, TAG_BTN_RANKING, TAG_BTN_TUTORIAL, TAG_BTN_SOUND,
                                      TAG_BTN_OTHER_APPS, TAG_BTN_TWITTER, TAG_BTN_LINE, TAG_BTN_PUSH_AD},
                          .active = [this] {
                              return m_isTitleActive && !m_isReplace &&
                                     (m_state == STATE_MENU || m_state == STATE_MENU_OPEN);
                          }});
    focus.addGroup(this, {.buttons = {TAG_REVIEW_YES, TAG_REVIEW_NO},
                          .backButton = TAG_REVIEW_NO,
                          .active = [this] { return m_state == STATE_REVIEW && !m_isReplace; }});
    focus.addGroup(this, {.buttons = {TAG_PRODUCTION_CLOSE},
                          .backButton = TAG_PRODUCTION_CLOSE,
                          .active = [this] { return m_state == STATE_PRODUCTION && !m_isReplace; }});
}

void TitleScene::onEnterTransitionDidFinish() {
    LayerColor::onEnterTransitionDidFinish();
    // The scene faded out may have unloaded a sheet shared with this one as it went; the demo runners
    // and the panels made from here on need them.
    SpriteFrameCache& frames = SpriteFrameCache::instance();
    for (auto [sheet, texture] :
         {std::pair{kCommonSheet, kCommonTexture}, std::pair{kTitleSheet1, kTitleTexture1},
          std::pair{kTitleSheet2, kTitleTexture2}}) {
        // Sheets that are still loaded are left alone. The list matches the sheets init loads, so
        // one added there that other scenes also unload belongs here too.
        if (!frames.isSheetLoaded(sheet)) {
            frames.addSpriteFramesWithFile(sheet, texture);
        }
    }
}

// A name stored without a password: an earlier registration did not reach the server.
void TitleScene::retryRegistration() {
    std::string uuid, password, name;
    DB_Login::getInstance()->GetUUID(uuid);
    DB_Login::getInstance()->GetPassword(password);
    DB_Player::getInstance()->GetPlayerName(name);
    // Without a name there is nothing to register, and a password means that the registration
    // already succeeded.
    if (name.empty() || !password.empty()) {
        return;
    }
    QuorrelNetHelper* net = QuorrelNetHelper::getInstance();
    if (!net->Register(name)) {
        BV_LOG_INFO("title", "タイトル画面　自動登録処理 失敗 %s", name.c_str());
        return;
    }
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        // The stored best's key was made without a password; make it again with the new one.
        if (DataPlayer* player = DataPlayerManager::getInstance()->getData(kind);
            player && !player->m_scores.empty() && !player->m_keys.empty()) {
            // The key has to be remade and saved before GetSubmitScore runs, because that call
            // supplies the key that is sent.
            DataRankingManager::CreateSubmitKey(kind, player->m_scores[0], player->m_keys[0]);
            DataPlayerManager::getInstance()->Save(kind);
        }
        long score = 0;
        std::string key;
        // m_needSubmit is not consulted here, unlike in onRankingButton: after a new registration
        // the stored best is sent in any case. The flag is cleared when the submission succeeds;
        // after a failure it keeps its value, and a set flag makes the ranking button try again.
        if (DataRankingManager::GetSubmitScore(kind, score, key) &&
            net->SubmitScore(score, kind, key, DataRankingManager::GetRankingSort(kind))) {
            if (DataRanking* record = DataRankingManager::getInstance()->getData(kind)) {
                record->m_needSubmit = 0;
                DataRankingManager::getInstance()->Save(kind);
            }
        }
    }
    BV_LOG_INFO("title", "タイトル画面　自動登録処理 成功 %s", name.c_str());
}

// Fits the page, 320 by 380 units, centred into the window and scaled by the tighter side. A 640
// by 1136 frame gives a scale of 2, a size of 640 by 761 and a position of x = 0, y = 186 (375 / 2
// - 1, cut to a whole number). The result is in frame pixels, not in the layer's units.
void TitleScene::placeWebView() {
    WebViewInterface* view = CommonGlobal::getInstance()->m_webView.get();
    if (!view) {
        return;
    }
    const Size frame = Director::instance().getFrameSize();
    const float w = frame.width;
    const float h = frame.height;
    const float s = std::min(w / 320.0f, h / 480.0f);
    const float width = 320.0f * s;
    const float height = 380.0f * s + 1.0f;
    // Keeps a rounding remainder or the one-unit shift from pushing the page past the left or top
    // edge.
    const int x = std::max(0, static_cast<int>((w - width) / 2.0f));
    const int y = std::max(0, static_cast<int>((h - height) / 2.0f - 1.0f));
    view->SetRect(x, y, static_cast<int>(width), static_cast<int>(height));
    view->SetVisible(true);
}

void TitleScene::update(float dt) {
    m_touchWait += dt;
    CommonGlobal* global = CommonGlobal::getInstance();
    switch (m_state) {
    case STATE_INIT:
        m_state = STATE_CHECK;
        [[fallthrough]];
    // Runs once per visit, as no state leads back to it. The order is the priority: a promotion
    // page puts off the review prompt, and either of them also skips the interstitial count for
    // this visit.
    case STATE_CHECK: {
        WebViewInterface* view = global->m_webView.get();
        if (view && s_productionCount == 0 && view->IsLoadSuccessful()) {
            ++s_productionCount;
            m_state = STATE_PRODUCTION_OPEN;
            break;
        }
        // Reached when the load has ended without success. The new attempt cannot open the page
        // during this visit; the next title looks at its result.
        if (view && s_productionCount == 0 && view->IsLoadFinished()) {
            view->LoadURL(ShellConfig::PromotionUrl());
        }
        if (DataSystemManager::getInstance()->getData()->m_reviewDone == 0 && s_titleCount > 1) {
            // Unanswered, the prompt comes back on the twelfth visit after this one.
            s_titleCount = -10;
            m_state = STATE_REVIEW_OPEN;
            break;
        }
        m_state = STATE_MENU_OPEN;
        // The call itself counts, so it belongs on the path to the menu alone; asking elsewhere
        // would change how often the ad comes.
        if (global->countInterstitialOpportunity()) {
            m_state = STATE_INTERSTITIAL_OPEN;
        }
        break;
    }
    // Sets the page up in a single tick and then rests in STATE_PRODUCTION until the close button
    // is touched.
    case STATE_PRODUCTION_OPEN: {
        AudioEngine& audio = AudioEngine::instance();
        audio.preloadBackgroundMusic("Sound/b20.wav");
        audio.playBackgroundMusic("Sound/b20.wav", false);
        SpriteFrameCache::instance().addSpriteFramesWithFile(kProductionSheet, kProductionTexture);
        addSprite(this, "bg_quorrel_app_advert.png", 160, 25, m_dpiScale, TAG_PRODUCTION_BG);
        addSprite(this, "btn_advert_close.png", 160, 23, m_dpiScale, TAG_PRODUCTION_CLOSE);
        m_state = STATE_PRODUCTION;
        placeWebView();
        break;
    }
    case STATE_PRODUCTION:
    case STATE_REVIEW:
    case STATE_REPLACE:
        break;
    // Undoes what opening set up. The nodes are removed before their sheet and texture are
    // released, and the web view is hidden before it is destroyed.
    case STATE_PRODUCTION_CLOSE:
        AudioEngine::instance().stopBackgroundMusic(true);
        m_state = STATE_MENU_OPEN;
        for (int tag : {TAG_PRODUCTION_BG, TAG_PRODUCTION_CLOSE}) {
            if (Node* node = getChildByTag(tag)) {
                node->setVisible(false);
                removeChild(node, true);
            }
        }
        SpriteFrameCache::instance().removeSpriteFramesFromFile(kProductionSheet);
        TextureCache::instance().removeTextureForKey(kProductionTexture);
        if (global->m_webView) {
            global->m_webView->SetVisible(false);
        }
        global->destroyWebView();
        break;
    case STATE_REVIEW_OPEN:
        m_state = STATE_REVIEW;
        // Walks through the tags as numbers, so the prompt's tags must stay in one unbroken run
        // and no other node may take a tag inside it.
        for (int tag = TAG_REVIEW_GRAY; tag <= TAG_REVIEW_NO; ++tag) {
            if (Node* node = getChildByTag(tag)) {
                node->setVisible(true);
            }
        }
        break;
    case STATE_REVIEW_CLOSE:
        m_state = STATE_MENU_OPEN;
        for (int tag = TAG_REVIEW_GRAY; tag <= TAG_REVIEW_NO; ++tag) {
            if (Node* node = getChildByTag(tag)) {
                node->setVisible(false);
            }
        }
        break;
    case STATE_INTERSTITIAL_OPEN:
        m_state = STATE_INTERSTITIAL;
        // The button is not shown again in this scene once an interstitial has been displayed.
        if (Node* push = getChildByTag(TAG_BTN_PUSH_AD)) {
            push->stopAllActions();
            push->setVisible(false);
        }
        InterstitialDispatcher::getInstance()->Display();
        // Falls through to test for the close in the same tick, so an ad that already reports
        // itself closed costs no extra wait. Otherwise each tick asks again, and touches meet no
        // case in onTouchesBegan meanwhile.
        [[fallthrough]];
    case STATE_INTERSTITIAL:
        if (InterstitialDispatcher::getInstance()->IsClose()) {
            m_state = STATE_INTERSTITIAL_CLOSE;
        }
        break;
    case STATE_INTERSTITIAL_CLOSE:
        m_state = STATE_MENU_OPEN;
        break;
    // Lasts one tick at most: the demo starts in the same pass, and a touch that comes first makes
    // the same step to STATE_MENU.
    case STATE_MENU_OPEN:
        m_state = STATE_MENU;
        [[fallthrough]];
    case STATE_MENU:
        if (m_isTitleActive) {
            ctrlPlayer(dt);
        }
        break;
    // The ad is shown from update, one tick after the touch that asked for it. The button is
    // hidden for good, so it can be used once per visit.
    case STATE_PUSH_AD_OPEN:
        if (Node* push = getChildByTag(TAG_BTN_PUSH_AD)) {
            push->stopAllActions();
            push->setVisible(false);
        }
        global->showPushAd();
        m_state = STATE_MENU;
        break;
    default:
        break;
    }
}

bool TitleScene::hits(int tag, Vec2 location) const {
    // Children's boxes are in this layer's coordinates, hence the conversion. Visibility plays no
    // part: a hidden node still counts as hit.
    Node* node = getChildByTag(tag);
    return node && node->getBoundingBox().containsPoint(convertToNodeSpace(location));
}

void TitleScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    // The panels have touch listeners of their own, so without the m_isTitleActive test a tap on a
    // panel would also press the menu button under it.
    if (!m_isTitleActive || m_touchWait < 0.5f || m_isReplace) {
        return;
    }
    for (Touch* touch : touches) {
        // Tested again for each touch, because an earlier one in the same event may have started a
        // scene change.
        if (m_isReplace) {
            return;
        }
        const Vec2 location = touch->getLocation();
        switch (m_state) {
        case STATE_PRODUCTION:
            if (hits(TAG_PRODUCTION_CLOSE, location)) {
                playEffect(kHit);
                // Changing the state also disarms the other fingers of this event, since
                // STATE_PRODUCTION_CLOSE has no case here.
                m_state = STATE_PRODUCTION_CLOSE;
            }
            break;
        case STATE_REVIEW:
            if (hits(TAG_REVIEW_YES, location)) {
                playEffect(kHit);
                CommonDispatcher::getInstance()->UrlOpen(ShellConfig::StoreUrl());
                // Saved at once, so the prompt does not return after a restart. The other answer
                // leaves the flag at 0, and the prompt comes back later.
                DataSystemManager::getInstance()->getData()->m_reviewDone = 1;
                DataSystemManager::getInstance()->Save();
                m_state = STATE_REVIEW_CLOSE;
            } else if (hits(TAG_REVIEW_NO, location)) {
                playEffect(kHit);
                m_state = STATE_REVIEW_CLOSE;
            }
            break;
        case STATE_MENU_OPEN:
            // Has to come before the call: handleMenuTouch may set STATE_PUSH_AD_OPEN or
            // STATE_REPLACE, which this line would otherwise overwrite.
            m_state = STATE_MENU;
            handleMenuTouch(location);
            break;
        case STATE_MENU:
            handleMenuTouch(location);
            break;
        default:
            break;
        }
    }
}

// Acts on the first button that is hit. A touch that meets no usable button, including one on the
// spot of a hidden button, sends out a red runner instead.
void TitleScene::handleMenuTouch(Vec2 location) {
    if (hits(TAG_BTN_GAMESTART, location)) {
        MovieRewardDispatcher::getInstance()->Load();
        // destroyPlayer also plays the tap sound, which is why this branch has no playEffect of
        // its own. It comes before startModeSelect so that the runners fall as the panel slides
        // in.
        destroyPlayer();
        startModeSelect();
    } else if (hits(TAG_BTN_SOUND, location)) {
        playEffect(kHit);
        startSoundSelect();
    } else if (hits(TAG_BTN_RANKING, location)) {
        playEffect(kHit);
        onRankingButton();
    } else if (hits(TAG_BTN_TUTORIAL, location) && getChildByTag(TAG_BTN_TUTORIAL)->isVisible()) {
        playEffect(kHit);
        replaceHowtoScene();
    } else if (hits(TAG_BTN_OTHER_APPS, location)) {
        playEffect(kHit);
        CommonDispatcher::getInstance()->UrlOpen(ShellConfig::AppListUrl());
    } else if (hits(TAG_BTN_PUSH_AD, location) && getChildByTag(TAG_BTN_PUSH_AD)->isVisible()) {
        playEffect(kHit);
        m_state = STATE_PUSH_AD_OPEN;
    } else if (hits(TAG_BTN_LINE, location)) {
        playEffect(kHit);
        LineDispatcher::getInstance()->Do(getMessage());
    } else if (hits(TAG_BTN_TWITTER, location)) {
        playEffect(kHit);
        TwitterDispatcher::getInstance()->Tweet(getMessageTwitter());
    } else {
        createPlayer(true);
    }
}

// A pending best is sent first; the list around the player is loaded when missing or stale; then the
// information scene when the rank changed, otherwise the ranking.
void TitleScene::onRankingButton() {
    DataRankingManager* ranking = DataRankingManager::getInstance();
    DB_MyRanking* myRanking = DB_MyRanking::getInstance();
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        const bool sort = DataRankingManager::GetRankingSort(kind);
        DataRanking* record = ranking->getData(kind);
        long score = 0;
        std::string key;
        // The tests run from left to right: nothing is sent unless a record is pending, and
        // GetSubmitScore has to fill score and key before SubmitScore reads them.
        if (record && record->m_needSubmit != 0 && DataRankingManager::GetSubmitScore(kind, score, key) &&
            QuorrelNetHelper::getInstance()->SubmitScore(score, kind, key, sort)) {
            record->m_needSubmit = 0;
            ranking->Save(kind);
            // The new score makes the loaded list out of date. If loading fails here, the mark
            // makes the test below try once more, and it can also trigger a load at a later tap.
            if (!myRanking->LoadRanking(kind, sort)) {
                myRanking->SetNeedLoadRanking(true, kind);
            }
        }
        if (!myRanking->IsLoadRanking(kind) || myRanking->GetNeedLoadRanking(kind)) {
            myRanking->LoadRanking(kind, sort);
        }
    }
    // Asked after the loop, so that it works on the lists just loaded.
    if (InformationScene::IsExistInformation(false)) {
        replaceInformationScene();
    } else {
        replaceRankingScene();
    }
}

void TitleScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    // The key is answered whatever the state, with no check of m_state or m_isTitleActive.
    if (keyCode == KeyCode::Back) {
        ExitAdDispatcher::getInstance()->Display();
    }
}

void TitleScene::startModeSelect() {
    m_isTitleActive = false;
    auto* mode = dynamic_cast<ModeLayer*>(getChildByTag(TAG_MODE_LAYER));
    if (!mode) {
        return;
    }
    // ModeLayer counts its wait while visible, so it has to be shown and its wait lifted from the
    // negative value left by the last closing; 0.5 s later it takes touches.
    mode->setVisible(true);
    mode->m_touchWait = 0;
    mode->runAction(MoveTo::create(0.3f, {0, 0}));
    mode->runAction(Sequence::create(Show::create(), MoveTo::create(0.3f, {0, 0})));
}

void TitleScene::endModeSelect() {
    // The title refuses touches for 0.5 s while the slide-out takes 0.3 s, so the panel is hidden
    // before a tap can open it again.
    m_touchWait = 0;
    m_isTitleActive = true;
    if (Node* mode = getChildByTag(TAG_MODE_LAYER)) {
        mode->runAction(Sequence::create(MoveTo::create(0.3f, {0, 480 * m_dpiScaleY}), Hide::create()));
    }
}

void TitleScene::startSoundSelect() {
    // A new layer is made for each opening, so it shows the volume last stored. It starts hidden
    // above the screen, like the level panel.
    if (SoundLayer* sound = SoundLayer::create()) {
        sound->setVisible(false);
        sound->setPosition(0, 480 * m_dpiScaleY);
        addChild(sound, TAG_SOUND_LAYER, TAG_SOUND_LAYER);
    }
    m_isTitleActive = false;
    auto* sound = dynamic_cast<SoundLayer*>(getChildByTag(TAG_SOUND_LAYER));
    // If the layer could not be made, the title is switched back on, otherwise the menu would stay
    // mute with no panel to close.
    if (!sound) {
        BV_LOG_ERROR("title", "node is NULL");
        m_isTitleActive = true;
        return;
    }
    sound->setVisible(true);
    sound->m_touchWait = 0;
    sound->runAction(MoveTo::create(0.3f, {0, 0}));
    sound->runAction(Sequence::create(Show::create(), MoveTo::create(0.3f, {0, 0})));
}

void TitleScene::endSoundSelect() {
    // The 0.5 s wait outlasts the 0.3 s slide, so the old layer is gone before a touch can add
    // another under the same tag.
    m_touchWait = 0;
    m_isTitleActive = true;
    Node* sound = getChildByTag(TAG_SOUND_LAYER);
    if (!sound) {
        BV_LOG_ERROR("title", "node is NULL");
        return;
    }
    sound->runAction(
        Sequence::create(MoveTo::create(0.3f, {0, 480 * m_dpiScaleY}), Hide::create(), RemoveSelf::create()));
}

void TitleScene::replaceRankingScene() {
    if (m_isReplace) {
        return;
    }
    // STATE_REPLACE keeps update idle and m_isReplace turns away touches and further replace calls
    // while the transition runs. Neither is undone, as the scene is on its way out.
    m_state = STATE_REPLACE;
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, RankingScene::scene()));
}

void TitleScene::replaceHowtoScene() {
    if (m_isReplace) {
        return;
    }
    m_state = STATE_REPLACE;
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, HowtoScene::scene(HowtoScene::KIND_TITLE)));
}

void TitleScene::replaceInformationScene() {
    if (m_isReplace) {
        return;
    }
    m_state = STATE_REPLACE;
    m_isReplace = true;
    // Cleared before InformationScene::scene() is called, so code that reads it there finds false.
    CommonGlobal::getInstance()->m_isStartup = false;
    Director::instance().replaceScene(TransitionFade(0.5f, InformationScene::scene()));
}

// Sends one demo runner from the left edge over the board, through a jump and off to the right.
// The whole run is a single sequence of about 3.1 to 3.4 s that ends by removing the runner, so
// several can be out at once, all under TAG_PLAYER. The callbacks hold the bare runner pointer;
// that works because they belong to the runner's own actions and stop with it.
void TitleScene::createPlayer(bool isTouch) {
    Sprite* runner = Sprite::createWithSpriteFrameName("run_0.png");
    if (!runner) {
        return;
    }
    runner->setPosition(-50, 18);
    runner->setScale(m_dpiScale);
    if (isTouch) {
        runner->setColor({255, 0, 0});
    }
    addChild(runner, TAG_PLAYER, TAG_PLAYER);
    runRunLoop(runner);

    const float r1 = GameRandom::NextFloat();
    // Spreads the landing points: with NextFloat between 0 and 1, automatic runners land at x 200
    // to 215 and tapped ones at 230 to 245.
    const float t = 15.0f * r1 + (isTouch ? 30.0f : 0.0f);
    Node* board = getChildByTag(TAG_BOARD);
    // m_boardCount is the number of runners on the board: the first presses it down and the last
    // lets it up. With two on it the count is 2; when one jumps off, 1 remains and the board stays
    // down until the other leaves.
    auto boardDown = [this, board] {
        if (m_boardCount < 1 && board) {
            showFrame(board, "board_0_1.png");
        }
        ++m_boardCount;
    };
    auto takeOff = [runner] {
        playEffect("Sound/jump.mp3");
        // Stops the run animation by its tag. Stopping all actions would also end the sequence
        // this callback belongs to, and the runner would hang in place.
        runner->stopActionByTag(kRunLoopActionTag);
        runner->runAction(Animate::createWithPattern("jump_%d.png", 2, 0.1f));
    };
    auto boardUp = [this, board] {
        --m_boardCount;
        if (m_boardCount < 1 && board) {
            showFrame(board, "board_0_0.png");
        }
    };
    // Varies the final stretch between 0.7 and 1.0 s, so runners that started close together drift
    // apart.
    const float r2 = GameRandom::NextFloat();
    runner->runAction(Sequence::create(
        MoveTo::create(1.0f, {103, 18}), MoveTo::create(0.1f, {125, 28}), CallFunc::create(boardDown),
        MoveTo::create(0.1f, {133, 30}), CallFunc::create(takeOff), CallFunc::create(boardUp),
        JumpTo::create(0.3f, {135, 53}, 0, 1),
        CallFunc::create([runner] { showFrame(runner, "jump_2.png"); }),
        MoveTo::create(0.1f, {150, fromTop(354)}), CallFunc::create([runner] {
            playEffect("Sound/jump2.wav");
            showFrame(runner, "jump_3.png");
        }),
        MoveTo::create(0.1f, {159, fromTop(353)}),
        CallFunc::create([runner] { showFrame(runner, "jump_4.png"); }),
        MoveTo::create(0.1f, {165, fromTop(353)}),
        CallFunc::create([runner] { showFrame(runner, "jump_5.png"); }),
        MoveTo::create(0.2f, {200 + t, fromTop(353)}),
        EaseIn::create(MoveTo::create(0.1f, {200 + t, fromTop(412)}), 2.0f), CallFunc::create([runner] {
            playEffect("Sound/landing.wav");
            showFrame(runner, "jump_6.png");
        }),
        DelayTime::create(0.3f), CallFunc::create([runner] { runRunLoop(runner); }),
        MoveTo::create(0.7f + 0.3f * r2, {400, 18}), RemoveSelf::create()));
}

// Paces the demo with two clocks: m_ctrlWait says how long the present pace lasts, m_playerWait
// when the next runner starts. It is called while the menu is active, so both stand still behind a
// panel.
void TitleScene::ctrlPlayer(float dt) {
    m_ctrlWait -= dt;
    if (m_ctrlWait <= 0) {
        const ctrlKind old = m_ctrlKind;
        // The product is cut to 0, 1, 2 or 3; the limit of 3 covers a draw of exactly 1, which
        // would give 4.
        auto kind = static_cast<ctrlKind>(std::min(static_cast<int>(4.0f * GameRandom::NextFloat()), 3));
        // Two rests in a row would leave the screen empty too long, so the second becomes the
        // normal pace.
        if (old == CTRL_REST && kind == CTRL_REST) {
            kind = CTRL_NORMAL;
        }
        m_ctrlKind = kind;
        switch (kind) {
        case CTRL_REST:
            m_ctrlWait = 1;
            // The rest lasts 1 s, so these 30 s do not run out: the next pace drawn is another one
            // and sets its own wait.
            m_playerWait = 30;
            break;
        case CTRL_SLOW:
            m_ctrlWait = 5 + 5 * GameRandom::NextFloat();
            m_playerWait = 5 + 3 * GameRandom::NextFloat();
            break;
        case CTRL_NORMAL:
            m_ctrlWait = 5 + 5 * GameRandom::NextFloat();
            m_playerWait = 1 + 2 * GameRandom::NextFloat();
            break;
        case CTRL_RUSH:
            m_ctrlWait = 2 + 3 * GameRandom::NextFloat();
            m_playerWait = 0.1f + 0.5f * GameRandom::NextFloat();
            break;
        default:
            break;
        }
    }
    m_playerWait -= dt;
    // The wait is renewed from the present pace before the runner is sent, otherwise one would
    // start on every tick. A rush, for example, sends one every 0.1 to 0.6 s.
    if (m_playerWait < 0) {
        switch (m_ctrlKind) {
        case CTRL_SLOW:
            m_playerWait = 5 + 3 * GameRandom::NextFloat();
            break;
        case CTRL_NORMAL:
            m_playerWait = 1 + 2 * GameRandom::NextFloat();
            break;
        case CTRL_RUSH:
            m_playerWait = 0.1f + 0.5f * GameRandom::NextFloat();
            break;
        case CTRL_START:
            m_playerWait = 1;
            break;
        default:
            break;
        }
        createPlayer(false);
    }
}

void TitleScene::destroyPlayer() {
    playEffect(kHit);
    // The new tag is what ends this loop: each pass takes one runner out of the search, and
    // without it the same runner would be found again for ever. stopAllActions drops the run and
    // its pending callbacks, and the random delays keep the runners from falling in step.
    while (Node* runner = getChildByTag(TAG_PLAYER)) {
        runner->stopAllActions();
        runner->setTag(TAG_PLAYER_OUT);
        const float r = GameRandom::NextFloat();
        const float r2 = GameRandom::NextFloat();
        runner->runAction(Sequence::create(
            DelayTime::create(0.2f * r), Animate::createWithPattern("miss_%d.png", 6, 0.05f + 0.1f * r2),
            DelayTime::create(0.7f), FadeOut::create(0.4f), RemoveSelf::create()));
    }
    // Runners stopped on the board never reach the callback that lowers the count, so it is reset
    // by hand; otherwise the board would stay down for the rest of the visit.
    m_boardCount = 0;
    showFrame(getChildByTag(TAG_BOARD), "board_0_0.png");
}

const char* TitleScene::getMessage() {
    long rank = 0;
    if (!DB_MyRanking::getInstance()->GetMyRank(rank, DataRankingManager::KIND_LEVEL)) {
        // Stands in when no rank of the player's own is available, so the text still has a number
        // to show.
        rank = 99999;
    }
    // The size limit cuts an overlong text to fit the buffer and keeps it terminated.
    snprintf(g_message, sizeof g_message, "むにゃぽLv%dまでクリア！ 世界%ld位です。(%s : %s)", bestResult(),
             rank, kProductTitle, ShellConfig::StoreUrl());
    return g_message;
}

const char* TitleScene::getMessageTwitter() {
    // Copied into a string first, so the addition does not touch g_message, and the finished text
    // goes to a buffer of its own because the local string ends with this call.
    std::string text = getMessage();
    text += " #";
    text += kProductTitle;
    snprintf(g_message_twitter, sizeof g_message_twitter, "%s", text.c_str());
    return g_message_twitter;
}
