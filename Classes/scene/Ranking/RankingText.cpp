/*
 * Turns scores into text according to the score type of their ranking kind and picks a label scale
 * that shrinks as the rank number gets longer. The list and own-result versions differ only for
 * score types other than 0 and 1.
 */
#include "scene/Ranking/RankingText.h"

#include <cstdio>

namespace RankingText {

namespace {
// The 0.0004 keeps a value that is a hair below a thousandth from rounding up a digit.
std::string thousandths(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.03f", value - 0.0004);
    return text;
}

// The limit starts at 100 and grows tenfold, so the index follows the digit count: 99 takes
// scales[0], 100 takes scales[1], 9999 takes scales[2], and 10000000 or more takes scales[6].
float scaleByRank(long rank, const float (&scales)[7]) {
    long limit = 100;
    for (int i = 0; i < 6; ++i, limit *= 10) {
        if (rank < limit) {
            return scales[i];
        }
    }
    return scales[6];
}
} // namespace

std::string ListScore(DataRankingManager::Kind kind, long value) {
    if (DataRankingManager::GetRankingInfo(kind).scoreType == 0) {
        char text[32];
        snprintf(text, sizeof text, "%ld", value);
        return text;
    }
    // A stored 12345 becomes 12.345.
    return thousandths(static_cast<double>(value) / 1000.0);
}

std::string OwnScore(DataRankingManager::Kind kind, int value) {
    switch (DataRankingManager::GetRankingInfo(kind).scoreType) {
    case 0: {
        char text[32];
        snprintf(text, sizeof text, "%d", value);
        return text;
    }
    case 1:
        return thousandths(static_cast<double>(value) / 1000.0);
    default:
        // Not divided, so 12 is written as 12.000.
        return thousandths(static_cast<double>(value));
    }
}

float HeaderRankScale(long rank) {
    static const float kScales[7] = {0.5f, 0.5f, 0.45f, 0.38334f, 0.33334f, 0.28334f, 0.25f};
    return scaleByRank(rank, kScales);
}

float ListRankScale(long rank) {
    static const float kScales[7] = {0.4334f, 0.4f, 0.38334f, 0.3334f, 0.28334f, 0.23f, 0.21667f};
    return scaleByRank(rank, kScales);
}

} // namespace RankingText
