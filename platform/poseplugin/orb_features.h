#pragma once
// ORB feature extraction shared by localization, capture and map building.
//
// Deterministic: the same image and options give the same keypoints in the
// same order. Safe from any thread (each call makes its own detector).

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace platform::poseplugin {

struct OrbOptions {
    int maxFeatures = 2000;
    int levels = 8;
    float scaleFactor = 1.2f;
    int fastThreshold = 20;
};

struct FeatureSet {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;  // keypoints.size() × 32, CV_8U, row i describes keypoint i
};

// Precondition: `gray` is a non-empty CV_8UC1 image.
FeatureSet ExtractOrb(const cv::Mat& gray, const OrbOptions& options);

// A grey view of 8-bit pixels with 1 (grey), 3 (RGB) or 4 (RGBA) channels and
// compact rows. Grey input is wrapped without a copy, so it lives only as
// long as `pixels`. Returns an empty matrix for other channel counts.
cv::Mat GrayView(const std::uint8_t* pixels, int width, int height, int channels);

}  // namespace platform::poseplugin
