/*
 * Builds the whole ranking screen in init and afterwards answers touches by switching visibility.
 * The world lists come from DB_Ranking and DB_MyRanking, the ten own results from
 * DataPlayerManager, and each per-kind node gets a base tag plus its kind. UpdateRanking finds the
 * nodes again by those tags, so the tags tie building to showing. The order in init matters: a
 * list loads before its rows are counted, and the first UpdateRanking call follows the building
 * because it sets the visibility of what exists by then. Once m_isReplace is set, the scene
 * ignores touches while it fades to the title.
 */
#include "scene/Ranking/RankingScene.h"

#include <cstdio>
#include <string>

#include "common/ApplicationConfig.h"
#include "engine/audio/Audio.h"
#include "engine/core/Director.h"
#include "engine/core/Transition.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/Texture.h"
#include "engine/ui/Focus.h"
#include "engine/ui/ScrollView.h"
#include "net/DB_MyRanking.h"
#include "net/DB_Player.h"
#include "net/DB_Ranking.h"
#include "platform/ExitAdDispatcher.h"
#include "save/DataPlayerManager.h"
#include "scene/Ranking/RankingText.h"
#include "scene/Ranking/WorldMyRankLayer.h"
#include "scene/Ranking/WorldRankLayer.h"
#include "scene/SceneNodes.h"
#include "scene/Title/TitleScene.h"

using namespace engine;
using SceneNodes::addSprite;
using SceneNodes::hits;

namespace {
constexpr const char* kRankingSheet = "Image/ranking/ranking1@2x.plist";
constexpr const char* kRankingTexture = "Image/ranking/ranking1@2x.png";
constexpr const char* kCommonSheet = "Image/common/common1@2x.plist";
constexpr const char* kCommonTexture = "Image/common/common1@2x.png";
// Slots on the own-results panel, laid out as two columns of five; the position formulas in
// addOwnResults rely on this split.
constexpr int kOwnResults = 10;

// The tag doubles as the z-order, so a higher tag is drawn over a lower one. Returns null and adds
// nothing when the font label cannot be created.
Label* addScoreLabel(Node* parent, const std::string& text, float x, float y, float scale, int tag) {
    Label* l = Label::createWithBMFont(RankingText::kScoreFont, text);
    if (!l) {
        return nullptr;
    }
    l->setColor(Color3B::black());
    l->setPosition(x, y);
    l->setScale(scale);
    parent->addChild(l, tag, tag);
    return l;
}
} // namespace

// If the layer cannot be created, the caller still gets a scene, only without the layer in it.
Scene* RankingScene::scene() {
    Scene* scene = Scene::create();
    if (RankingScene* layer = RankingScene::create()) {
        scene->addChild(layer);
    }
    return scene;
}

RankingScene* RankingScene::create() {
    return createRef<RankingScene>();
}

RankingScene::~RankingScene() {
    // The children go first, so the sprites let go of the ranking frames and texture before the
    // caches drop them. The common sheet added in init is left loaded.
    removeAllChildrenWithCleanup(true);
    SpriteFrameCache::instance().removeSpriteFramesFromFile(kRankingSheet);
    TextureCache::instance().removeTextureForKey(kRankingTexture);
}

bool RankingScene::init() {
    if (!Layer::init()) {
        return false;
    }
    m_dpiScale = ApplicationConfig::getInstance()->GetDpiScale();
    SceneNodes::listen(this);

    SpriteFrameCache::instance().addSpriteFramesWithFile(kRankingSheet, kRankingTexture);
    SpriteFrameCache::instance().addSpriteFramesWithFile(kCommonSheet, kCommonTexture);

    m_isReplace = false;
    // RANKING_NONE and KIND_MAX match no real selection, so the first UpdateRanking call gets past
    // its nothing-changed check.
    m_sceneKind = RANKING_NONE;
    m_kind = DataRankingManager::KIND_MAX;

    const float s = m_dpiScale;
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        // The top list first: opening the scene may fetch it.
        if (WorldRankLayer* top = WorldRankLayer::create()) {
            // Load comes before GetRankingNr because a fetch can change the number of rows, and
            // that number sizes the scroll view.
            top->Load(kind);
            addListView(top, DB_Ranking::getInstance()->GetRankingNr(kind), TAG_WORLD_VIEW + k);
        }
        if (WorldMyRankLayer* around = WorldMyRankLayer::create()) {
            around->Load(kind);
            DB_MyRanking* table = DB_MyRanking::getInstance();
            const int n = table->GetRankingNr(kind);
            addListView(around, n, TAG_MY_RANK_VIEW + k);
            int index = 0;
            // Finds the view that addListView has just added. The n > 0 test below also protects
            // the division by n.
            auto* view = dynamic_cast<ScrollView*>(getChildByTag(TAG_MY_RANK_VIEW + k));
            if (view && n > 0 && table->GetMyIndex(index, kind)) {
                // Far enough down the list, the view starts near the player's own row.
                const int p = index + 1;
                if (p > 4) {
                    // Whole percent: index 9 in a list of 20 gives p = 10 and 10 * 100 / 20 = 50,
                    // and the last row gives 100. A player in the first four rows leaves the view
                    // where it starts.
                    view->jumpToPercentVertical(static_cast<float>((p * 100) / n));
                }
            }
        }
    }

    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        const auto kind = static_cast<DataRankingManager::Kind>(k);
        addOwnResults(kind);
        long score = 0;
        // Without a score for the player no label is made, and showIf later passes over the
        // missing tag. The rank label below works the same way.
        if (DB_MyRanking::getInstance()->GetMyScore(score, kind)) {
            addScoreLabel(this, RankingText::ListScore(kind, score), 270, 396, 0.4666f * s, TAG_MY_SCORE + k);
        }
        if (Sprite* frame = addSprite(this, "bg_ranking.png", 160, 240, s, TAG_LIST_FRAME + k)) {
            frame->setVisible(false);
        }
        long rank = 0;
        if (DB_MyRanking::getInstance()->GetMyRank(rank, kind)) {
            char text[32];
            snprintf(text, sizeof text, "%ld", rank);
            addScoreLabel(this, text, 54, 396, RankingText::HeaderRankScale(rank) * s, TAG_MY_RANK + k);
        }
    }

    std::string name;
    DB_Player::getInstance()->GetPlayerName(name);
    if (Label* label = Label::createWithSystemFont(name, RankingText::kNameFont, 14)) {
        label->setColor(Color3B::black());
        label->setPosition(165, 396);
        addChild(label, TAG_NAME, TAG_NAME);
    }
    addSprite(this, "btn_back.png", 160, 30, s, TAG_BACK);
    // TAG_NO_CONNECTION is the highest tag of the scene and also the z-order, so the notice lies
    // above the list frame and the lists.
    if (Sprite* notice = addSprite(this, "bg_internet.png", 160, 200, 1.25f * s, TAG_NO_CONNECTION)) {
        notice->setVisible(false);
    }
    struct Tab {
        const char* on;
        const char* off;
        float x;
        bool onVisible;
    };
    // The array index is the RankingSceneKind, so the entries must keep the order of the enum; x
    // alone decides the order on screen, which is world, top, own results from the left. The
    // visibility given here lasts only until the UpdateRanking call below.
    const Tab tabs[] = {
        {"btn_merank_on.png", "btn_merank_off.png", 260, true},
        {"btn_world_on.png", "btn_world_off.png", 60, false},
        {"btn_top_on.png", "btn_top_off.png", 160, false},
    };
    for (int i = 0; i < 3; ++i) {
        if (Sprite* on = addSprite(this, tabs[i].on, tabs[i].x, 350, s, TAG_TAB_ON + i)) {
            on->setVisible(tabs[i].onVisible);
        }
        if (Sprite* off = addSprite(this, tabs[i].off, tabs[i].x, 350, s, TAG_TAB_OFF + i)) {
            off->setVisible(!tabs[i].onVisible);
        }
    }

    UpdateRanking(RANKING_WORLD, DataRankingManager::KIND_LEVEL);
    // The tabs are touched through their "on" pictures, shown or not (the "off" one lies over the
    // same place), so the keys reach them hidden too.
    Focus::instance().addGroup(this, {.buttons = {TAG_TAB_ON + RANKING_WORLD, TAG_TAB_ON + RANKING_TOP,
                                                  TAG_TAB_ON + RANKING_MERANK, TAG_BACK},
                                      .hiddenButtons = true,
                                      .active = [this] { return !m_isReplace; }});
    return true;
}

// Puts a list into a hidden vertical scroll view, which UpdateRanking shows later. rows has to be
// the number of rows the list was drawn with, or the scroll range does not fit its content.
void RankingScene::addListView(Node* list, int rows, int tag) {
    // Three rows make 99, so the list is moved up to y = 265 - 99 = 166. Nine rows make 297, more
    // than the viewport, so the offset is 0 and the list scrolls.
    const float height = kRowHeight * static_cast<float>(rows);
    ScrollView* view = ScrollView::create({kViewWidth, kViewHeight});
    view->setDirection(ScrollView::Direction::Vertical);
    view->setBounceEnabled(true);
    view->setVisible(false);
    view->setPosition(0, 62);
    view->setContentSize({kViewWidth, height});
    view->setScrollBarPositionFromCorner({11, 6});
    // A short list starts at the top of the viewport.
    list->setPosition(0, kViewHeight - height > 0 ? kViewHeight - height : 0);
    view->getContainer()->addChild(list);
    addChild(view, tag, tag);
}

// Draws all ten rows however many results the record holds. Score, medal and word are children of
// the panel, so hiding the panel hides them together.
void RankingScene::addOwnResults(DataRankingManager::Kind kind) {
    Sprite* panel = addSprite(this, "bg_ranking.png", 160, 240, m_dpiScale, TAG_MERANK_PANEL + kind);
    if (!panel) {
        return;
    }
    const DataPlayer* player = DataPlayerManager::getInstance()->getData(kind);
    for (int k = 0; k < kOwnResults; ++k) {
        // Slots 0 to 4 fill the left column and 5 to 9 the right one. For k = 7 this gives x = 270
        // and y = 480 - (182 + 2 * 52) = 194.
        const float x = k < 5 ? 120 : 270;
        const float y = 480 - (182 + static_cast<float>(k % 5) * 52);
        const size_t at = static_cast<size_t>(k);
        // A record with fewer than ten scores reads as 0 past its end instead of being indexed out
        // of range.
        const int value = at < player->m_scores.size() ? player->m_scores[at] : 0;
        // A slot no play has filled (the record's zero without a key) reads as empty, not as a
        // result of level 0; its row is there all the same.
        const bool empty = value == 0 && (at >= player->m_keys.size() || player->m_keys[at].empty());
        // These tags serve as drawing order and are not unique in the panel: the medal of slot 0
        // and the score of slot 1 both get 3.
        addScoreLabel(panel, empty ? RankingText::kEmptySlot : RankingText::OwnScore(kind, value), x, y,
                      0.5f * m_dpiScale, k + 2);
        char medal[32];
        // Two digits with a leading zero, so the names run from merank01.png to merank10.png.
        snprintf(medal, sizeof medal, "merank%02d.png", k + 1);
        addSprite(panel, medal, x - 83, y, m_dpiScale, k + 3);
        if (Sprite* word = addSprite(panel, "word_level.png", x - 43, y, m_dpiScale, k + 4)) {
            word->setVisible(!empty);
        }
    }
}

// A missing tag is ignored, which lets UpdateRanking address nodes that init had no data or
// picture for.
void RankingScene::showIf(int tag, bool visible) {
    if (Node* n = getChildByTag(tag)) {
        n->setVisible(visible);
    }
}

// Hides the nodes of every kind and then shows those of the chosen tab, so nothing of the previous
// selection stays on screen. The header's score and rank depend on the kind alone and stay visible
// on all three tabs.
void RankingScene::UpdateRanking(RankingSceneKind sceneKind, DataRankingManager::Kind kind) {
    if (sceneKind == m_sceneKind && kind == m_kind) {
        return;
    }
    m_sceneKind = sceneKind;
    m_kind = kind;
    for (int i = 0; i < 3; ++i) {
        showIf(TAG_TAB_ON + i, i == sceneKind);
        showIf(TAG_TAB_OFF + i, i != sceneKind);
    }
    showIf(TAG_NO_CONNECTION, false);
    for (int k = 0; k < DataRankingManager::KIND_MAX; ++k) {
        showIf(TAG_MY_SCORE + k, false);
        showIf(TAG_MY_RANK + k, false);
        showIf(TAG_MERANK_PANEL + k, false);
        showIf(TAG_LIST_FRAME + k, false);
        showIf(TAG_WORLD_VIEW + k, false);
        showIf(TAG_MY_RANK_VIEW + k, false);
    }
    showIf(TAG_MY_SCORE + m_kind, true);
    showIf(TAG_MY_RANK + m_kind, true);
    // An online tab with nothing to draw shows the no-connection notice over the empty list.
    switch (sceneKind) {
    case RANKING_MERANK:
        showIf(TAG_MERANK_PANEL + m_kind, true);
        break;
    case RANKING_TOP: {
        DB_Ranking* top = DB_Ranking::getInstance();
        // A list that loaded with no rows is treated like one that did not load.
        if (!top->IsLoadRanking(m_kind) || top->GetRankingNr(m_kind) == 0) {
            showIf(TAG_NO_CONNECTION, true);
        }
        showIf(TAG_LIST_FRAME + m_kind, true);
        showIf(TAG_WORLD_VIEW + m_kind, true);
        break;
    }
    case RANKING_WORLD: {
        DB_MyRanking* around = DB_MyRanking::getInstance();
        if (!around->IsLoadRanking(m_kind) || around->GetRankingNr(m_kind) == 0) {
            showIf(TAG_NO_CONNECTION, true);
        }
        showIf(TAG_LIST_FRAME + m_kind, true);
        showIf(TAG_MY_RANK_VIEW + m_kind, true);
        break;
    }
    default:
        break;
    }
}

void RankingScene::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {
    (void)event;
    if (m_isReplace) {
        return;
    }
    for (Touch* touch : touches) {
        const Vec2 at = touch->getLocation();
        if (hits(this, TAG_BACK, at)) {
            AudioEngine::instance().playEffect("Sound/hit.wav");
            replaceScene();
            // Returns rather than breaks, so another touch in the same batch cannot switch tabs
            // while the scene is leaving.
            return;
        }
        // The on-sprites answer whether shown or not.
        for (int i = 0; i < 3; ++i) {
            if (hits(this, TAG_TAB_ON + i, at)) {
                AudioEngine::instance().playEffect("Sound/hit.wav");
                // The loop index is the RankingSceneKind, since the tab tags are numbered in enum
                // order. Touching the current tab plays the sound but changes nothing.
                UpdateRanking(static_cast<RankingSceneKind>(i), m_kind);
                break;
            }
        }
    }
}

void RankingScene::onKeyPressed(KeyCode keyCode, Event* event) {
    (void)event;
    if (keyCode == KeyCode::Back) {
        // The Back key does not return to the title as the on-screen back button does; it goes to
        // the exit ad dispatcher.
        ExitAdDispatcher::getInstance()->Display();
    }
}

void RankingScene::replaceScene() {
    if (m_isReplace) {
        return;
    }
    // Set before the transition is started, so a repeated call during the half-second fade does
    // not create a second title scene.
    m_isReplace = true;
    Director::instance().replaceScene(TransitionFade(0.5f, TitleScene::scene()));
}
