/*
 * Finds, for each 256-bit query descriptor, the nearest train descriptor by Hamming distance, and
 * keeps it only if it is close enough and clearly better than the best rival. A first pass fills
 * one NearestTwo per query, in parallel for large inputs; a second, sequential pass applies the
 * limits, so matches come out in query order. Several queries may match the same train row.
 */
#include "platform/poseplugin/descriptor_matcher.h"

#include <climits>
#include <cstring>

#include "platform/poseplugin/parallel.h"

namespace platform::poseplugin {

namespace {

struct Words {
    std::uint64_t w[4];
};

// Reads exactly 32 bytes. Copying with memcpy puts no alignment demand on p, which a cast to a
// 64-bit pointer would.
inline Words Load(const std::uint8_t* p) {
    Words r;
    std::memcpy(r.w, p, sizeof(r.w));
    return r;
}

// The value of second is the smallest distance outside bestGroup, not simply the second smallest;
// INT_MAX means that no other group has been seen.
struct NearestTwo {
    int best = INT_MAX;
    int bestIndex = -1;
    std::uint32_t bestGroup = 0;
    int second = INT_MAX;
};

// The hot loop. Built twice, with and without the POPCNT instruction, and
// picked at load time, so the library runs on any x86-64 yet uses the fast
// instruction where it exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
void ScanTrain(const std::uint8_t* query, const std::uint8_t* train, std::size_t trainStep,
               const std::uint32_t* groups, int trainCount, NearestTwo& out) {
    const Words q = Load(query);
    NearestTwo r;
    for (int i = 0; i < trainCount; ++i) {
        const Words t = Load(train + trainStep * static_cast<std::size_t>(i));
        const int d = __builtin_popcountll(q.w[0] ^ t.w[0]) +
                      __builtin_popcountll(q.w[1] ^ t.w[1]) +
                      __builtin_popcountll(q.w[2] ^ t.w[2]) + __builtin_popcountll(q.w[3] ^ t.w[3]);
        if (d >= r.second)
            continue;  // best <= second always holds
        const std::uint32_t g = groups ? groups[i] : static_cast<std::uint32_t>(i);
        // The old best becomes the rival only if it belongs to another group. With distances 40
        // and 30 in group A, then 50 in group B, best goes from 40 to 30 while second stays
        // INT_MAX, then becomes 50.
        if (d < r.best) {
            if (g != r.bestGroup || r.bestIndex < 0)
                r.second = r.best;
            r.best = d;
            r.bestIndex = i;
            r.bestGroup = g;
        } else if (g != r.bestGroup && d < r.second) {
            r.second = d;
        }
    }
    out = r;
}

}  // namespace

// XOR leaves a 1 for each differing bit, so the result runs from 0 for equal descriptors to 256.
// Both pointers need 32 readable bytes.
int HammingDistance(const std::uint8_t* a, const std::uint8_t* b) {
    const Words x = Load(a), y = Load(b);
    return __builtin_popcountll(x.w[0] ^ y.w[0]) + __builtin_popcountll(x.w[1] ^ y.w[1]) +
           __builtin_popcountll(x.w[2] ^ y.w[2]) + __builtin_popcountll(x.w[3] ^ y.w[3]);
}

std::vector<DescriptorMatch> MatchDescriptors(const cv::Mat& query, const cv::Mat& train,
                                              std::span<const std::uint32_t> trainGroups,
                                              const MatchOptions& options) {
    std::vector<DescriptorMatch> out;
    if (query.empty() || train.empty() || query.type() != CV_8UC1 || train.type() != CV_8UC1 ||
        query.cols != 32 || train.cols != 32)
        return out;
    if (!trainGroups.empty() && trainGroups.size() != static_cast<std::size_t>(train.rows))
        return out;
    const std::uint32_t* groups = trainGroups.empty() ? nullptr : trainGroups.data();

    // Each query writes only its own slot, so the parallel ranges need no lock.
    std::vector<NearestTwo> nearest(static_cast<std::size_t>(query.rows));
    auto scan = [&](const cv::Range& range) {
        for (int q = range.start; q < range.end; ++q)
            ScanTrain(query.ptr(q), train.data, train.step[0], groups, train.rows, nearest[q]);
    };
    // Converted to double before multiplying, so large row counts cannot overflow int. A set of
    // 1000 × 1000 rows is exactly at the limit and stays on the calling thread.
    const double work = static_cast<double>(query.rows) * train.rows;
    if (work > 1.0e6)
        ParallelFor(cv::Range(0, query.rows), scan, std::max(1.0, work / 1.0e6));
    else
        scan(cv::Range(0, query.rows));

    for (int q = 0; q < query.rows; ++q) {
        const NearestTwo& n = nearest[q];
        if (n.bestIndex < 0 || n.best > options.maxDistance)
            continue;
        // With a ratio of 0.8, distances 30 and 50 pass because 30 < 40, while 45 and 50 fail.
        // Without a rival group, maxDistance alone decides. Two exact matches in different groups
        // are dropped, since 0 < 0 is false.
        if (n.second != INT_MAX && !(n.best < options.ratio * n.second))
            continue;
        out.push_back({q, n.bestIndex, n.best});
    }
    return out;
}

}  // namespace platform::poseplugin
