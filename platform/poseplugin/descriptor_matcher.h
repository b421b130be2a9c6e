#pragma once
// Brute-force Hamming matching of 32-byte binary descriptors with Lowe's
// ratio test.
//
// Train descriptors may be grouped (several descriptors of one map point):
// the ratio test then compares the best distance with the best distance of a
// *different* group, so two views of the same point never veto each other.
// The result is exact and deterministic (ties go to the lowest train index);
// large problems are split over OpenCV's worker pool. Safe from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

namespace platform::poseplugin {

struct DescriptorMatch {
    int query = 0;
    int train = 0;
    int distance = 0;
};

struct MatchOptions {
    double ratio = 0.8;    // best < ratio × second best (other group)
    int maxDistance = 64;  // of 256 bits
};

int HammingDistance(const std::uint8_t* a, const std::uint8_t* b);

// `query` and `train` are N × 32 CV_8U. `trainGroups` is empty (each train
// row is its own group) or holds one group id per train row. Returns at most
// one match per query row, in query order.
std::vector<DescriptorMatch> MatchDescriptors(const cv::Mat& query, const cv::Mat& train,
                                              std::span<const std::uint32_t> trainGroups,
                                              const MatchOptions& options);

}  // namespace platform::poseplugin
