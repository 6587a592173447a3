#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>

namespace rankd::tally {

// Accounts are counted per score bucket at eight levels: level l groups the sort keys by
// (key + 2^31) >> 4l, so one bucket of level l + 1 covers sixteen of level l, and level 0 counts each sort
// key on its own. The accounts strictly better than a key are the buckets before the key's own inside its
// parent, summed over the levels: at most 8 x 15 counted rows, however widely the board's scores spread
// and however many accounts it holds. A changed best moves one account in the levels where its old and new
// buckets differ.
constexpr int kLevels = 8;
constexpr int kBits = 4;
constexpr int64_t kOffset = int64_t{1} << 31;

// Sort keys the tally can count: |key| < 2^31 (scores are at most 10^9).
inline bool Countable(int64_t sortKey) {
    return sortKey > -kOffset && sortKey < kOffset;
}

inline int64_t Bucket(int64_t sortKey, int level) {
    return (sortKey + kOffset) >> (kBits * level);
}

// Buckets [lo, hi) of one level; empty when lo == hi.
struct Range {
    int level;
    int64_t lo;
    int64_t hi;
};

inline std::array<Range, kLevels> BetterRanges(int64_t sortKey) {
    std::array<Range, kLevels> ranges{};
    for (int l = 0; l < kLevels; ++l) {
        const int64_t own = Bucket(sortKey, l);
        ranges[static_cast<size_t>(l)] = Range{l, (own >> kBits) << kBits, own};
    }
    return ranges;
}

} // namespace rankd::tally
