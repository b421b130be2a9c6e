/*
 * Builds the read-only arrays that localization uses from parsed map data, grouping descriptors by
 * point with a counting sort so that no per-point lists are needed.
 */
#include "platform/poseplugin/localization_map.h"

#include <cstring>

namespace platform::poseplugin {

std::shared_ptr<const LocalizationMap> LocalizationMap::Make(MapData data) {
    std::shared_ptr<LocalizationMap> map(new LocalizationMap());
    const std::size_t pointCount = data.points.size();
    const int rows = static_cast<int>(data.descriptors.size());
    map->m_descriptors.create(rows, kDescriptorBytes, CV_8UC1);
    map->m_descriptorPoints.resize(data.descriptors.size());
    map->m_pointOffsets.assign(pointCount + 1, 0);
    for (int i = 0; i < rows; ++i) {
        const MapDescriptor& d = data.descriptors[i];
        std::memcpy(map->m_descriptors.ptr(i), d.bytes.data(), kDescriptorBytes);
        map->m_descriptorPoints[i] = d.pointIndex;
        // Counts are stored one slot ahead, so the running sum below turns counts 2, 0, 3 into
        // offsets 0, 2, 2, 5.
        ++map->m_pointOffsets[d.pointIndex + 1];
    }
    for (std::size_t p = 0; p < pointCount; ++p)
        map->m_pointOffsets[p + 1] += map->m_pointOffsets[p];
    map->m_pointDescriptors.resize(data.descriptors.size());
    std::vector<std::uint32_t> fill(map->m_pointOffsets.begin(), map->m_pointOffsets.end() - 1);
    for (int i = 0; i < rows; ++i)
        map->m_pointDescriptors[fill[data.descriptors[i].pointIndex]++] = i;
    map->m_cvPoints.reserve(pointCount);
    for (const MapPoint& p : data.points)
        map->m_cvPoints.emplace_back(p.x, -p.y, p.z);
    // The move comes last because the steps above still read data.
    map->m_data = std::move(data);
    return map;
}

}  // namespace platform::poseplugin
