/*
 * Draws one ranking table into a layer as sprites and labels. The table type is a template
 * parameter, so the top list and the list around the player share this code as long as both offer
 * the row count, the player's index and a row record by index. A call only adds nodes and removes
 * none, so drawing twice into the same layer doubles the rows.
 */
#pragma once
#include <cstdio>

#include "engine/scene/Label.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "net/DataRankingManager.h"
#include "scene/Ranking/RankingText.h"

// The rows of an online list (top list or list around the player), drawn into a list layer.
namespace RankingRows {

// RankingScene keeps its own row height for the scroll content; the two must stay equal or the
// rows and the scroll range drift apart.
constexpr float kRowHeight = 33;
constexpr int kTagMe = 101;
constexpr int kTagRankPlate = 102;
constexpr int kTagScore = 203;
constexpr int kTagRankAndName = 304;

// The tag is also the z-order, so the tag constants decide what covers what.
inline void place(engine::Node* parent, engine::Node* child, float x, float y, int tag) {
    child->setPosition(x, y);
    parent->addChild(child, tag, tag);
}

// Row j of n is centred at 33 (n - j) - 17: row 0 at the top, rows 33 points apart, white bands
// behind the even rows and the player's own row marked.
template <class Table>
void Draw(engine::Node* layer, const Table& table, DataRankingManager::Kind kind, float dpiScale) {
    using engine::Label;
    using engine::Sprite;
    const int n = table.GetRankingNr(kind);
    // -1 equals no row index, so without the player in the table no row is marked.
    int me = -1;
    if (!table.GetMyIndex(me, kind)) {
        me = -1;
    }
    for (int j = 0; j < n; ++j) {
        // With n = 3 the rows sit at 82, 49 and 16.
        const float y = kRowHeight * static_cast<float>(n - j) - 17;
        if (j % 2 == 0) {
            if (Sprite* band = Sprite::createWithSpriteFrameName("bg_world_white.png")) {
                band->setScale(dpiScale);
                place(layer, band, 160, y, j / 2);
            }
        }
        if (j == me) {
            if (Sprite* mark = Sprite::createWithSpriteFrameName("bg_world_me.png")) {
                mark->setScale(dpiScale);
                place(layer, mark, 160, y, kTagMe);
            }
        }
        typename Table::_tDB_Ranking row;
        // An unreadable row keeps its band and mark but gets no plate or text; the rows after it
        // do not move up, because y depends on j alone.
        if (!table.GetRanking(j, row, kind)) {
            continue;
        }
        if (Sprite* plate = Sprite::createWithSpriteFrameName("bg_worldrank.png")) {
            plate->setScale(dpiScale);
            place(layer, plate, 56, y, kTagRankPlate + j);
        }
        char text[32];
        snprintf(text, sizeof text, "%ld", row.rank);
        if (Label* rank = Label::createWithBMFont(RankingText::kScoreFont, text)) {
            rank->setColor(engine::Color3B::black());
            rank->setScale(RankingText::ListRankScale(row.rank) * dpiScale);
            place(layer, rank, 46, y, kTagRankAndName + j);
        }
        if (Label* name = Label::createWithSystemFont(row.name, RankingText::kNameFont, 15)) {
            name->setColor(engine::Color3B::black());
            name->setAnchorPoint({0, 0.5f});
            name->setScale(1);
            place(layer, name, 102, y, kTagRankAndName + j);
        }
        if (Label* score =
                Label::createWithBMFont(RankingText::kScoreFont, RankingText::ListScore(kind, row.score))) {
            score->setColor(engine::Color3B::black());
            // Anchored on the right, so scores of different lengths end at x = 295.
            score->setAnchorPoint({1, 0.5f});
            score->setScale(0.5334f * dpiScale);
            place(layer, score, 295, y, kTagScore + j);
        }
    }
}

} // namespace RankingRows
