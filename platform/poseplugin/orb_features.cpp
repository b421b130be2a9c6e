#include "platform/poseplugin/orb_features.h"

#include <algorithm>
#include <cmath>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace platform::poseplugin {

FeatureSet ExtractOrb(const cv::Mat& gray, const OrbOptions& options) {
    FeatureSet set;
    if (gray.empty() || options.maxFeatures <= 0)
        return set;
    auto orb = cv::ORB::create(options.maxFeatures, options.scaleFactor, options.levels, 31, 0, 2,
                               cv::ORB::HARRIS_SCORE, 31, options.fastThreshold);
    orb->detectAndCompute(gray, cv::noArray(), set.keypoints, set.descriptors);
    if (set.descriptors.rows != static_cast<int>(set.keypoints.size())) {
        set.keypoints.clear();
        set.descriptors.release();
    }
    // ORB reports a keypoint of pyramid level l at its level coordinate times
    // the level scale s, which puts it (s - 1) / 2 pixels up and left of the
    // full-resolution pixel it came from (pixel centres map as
    // x = (x_l + 0.5)·s - 0.5). Undo that bias: it would otherwise shift
    // triangulated points and poses systematically.
    for (cv::KeyPoint& k : set.keypoints) {
        if (k.octave <= 0)
            continue;
        const float s = std::pow(options.scaleFactor, static_cast<float>(k.octave));
        k.pt.x += (s - 1) * 0.5f;
        k.pt.y += (s - 1) * 0.5f;
    }
    return set;
}

cv::Mat GrayView(const std::uint8_t* pixels, int width, int height, int channels) {
    if (!pixels || width <= 0 || height <= 0)
        return {};
    // OpenCV takes a non-const data pointer; the grey view is only read.
    auto* data = const_cast<std::uint8_t*>(pixels);
    switch (channels) {
        case 1:
            return cv::Mat(height, width, CV_8UC1, data);
        case 3: {
            cv::Mat gray;
            cv::cvtColor(cv::Mat(height, width, CV_8UC3, data), gray, cv::COLOR_RGB2GRAY);
            return gray;
        }
        case 4: {
            cv::Mat gray;
            cv::cvtColor(cv::Mat(height, width, CV_8UC4, data), gray, cv::COLOR_RGBA2GRAY);
            return gray;
        }
        default:
            return {};
    }
}

}  // namespace platform::poseplugin
