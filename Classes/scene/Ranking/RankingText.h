#pragma once
#include <string>

#include "net/DataRankingManager.h"

// How the ranking screens write scores and size rank numbers.
namespace RankingText {

constexpr const char* kScoreFont = "Image/font/score.fnt";
constexpr const char* kNameFont = "Arial-BoldMT";
// What an own-results slot that no play has filled shows.
constexpr const char* kEmptySlot = "-";

// A score in the lists and the header line: an integer for score type 0, otherwise thousandths
// written with three decimals.
std::string ListScore(DataRankingManager::Kind kind, long value);
// A result of the own-results panel: the player record keeps type-2 scores in whole units.
std::string OwnScore(DataRankingManager::Kind kind, int value);

// Rank label scales, before the DPI scale: the header's and a list row's.
float HeaderRankScale(long rank);
float ListRankScale(long rank);

} // namespace RankingText
