#pragma once
// A loaded map prepared for localization: the parsed map plus the arrays the
// matcher and the PnP solver read. Immutable once made, so one instance is
// shared by every thread that localizes against it (hold it by shared_ptr;
// freeing the handle never pulls it from under a running localization).

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/poseplugin/map_format.h"

namespace platform::poseplugin {

class LocalizationMap {
  public:
    // Precondition: `data` passes ValidateMap.
    static std::shared_ptr<const LocalizationMap> Make(MapData data);

    const MapData& data() const { return m_data; }
    // One row per map descriptor, in file order.
    const cv::Mat& descriptors() const { return m_descriptors; }
    // The point each descriptor row belongs to.
    const std::vector<std::uint32_t>& descriptorPoints() const { return m_descriptorPoints; }
    // The descriptors of point p are rows pointDescriptors[pointOffsets[p] … pointOffsets[p + 1]).
    const std::vector<std::uint32_t>& pointOffsets() const { return m_pointOffsets; }
    const std::vector<std::uint32_t>& pointDescriptors() const { return m_pointDescriptors; }
    // Points in OpenCV's world frame (y flipped, see pose_math.h).
    const std::vector<cv::Point3d>& cvPoints() const { return m_cvPoints; }

  private:
    LocalizationMap() = default;

    MapData m_data;
    cv::Mat m_descriptors;
    std::vector<std::uint32_t> m_descriptorPoints;
    std::vector<std::uint32_t> m_pointOffsets;
    std::vector<std::uint32_t> m_pointDescriptors;
    std::vector<cv::Point3d> m_cvPoints;
};

}  // namespace platform::poseplugin
