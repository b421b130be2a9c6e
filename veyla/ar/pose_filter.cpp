/*
 * Each incoming transform is split into translation, X axis and Z axis, stored in three parallel
 * rings under one shared counter, so equal slots belong to the same result. The pose is then
 * recomputed from the filled slots. Setting the counter to zero is enough to forget the history,
 * because slots from n on are not read.
 */
#include "veyla/ar/pose_filter.h"

#include <algorithm>

namespace veyla {

using engine::Vector3;

void PoseFilter::RefinePose(const engine::Matrix4x4& m) {
    // With m_Samples at 9, the tenth result goes to slot 1 and replaces the oldest.
    const std::uint32_t slot = m_Samples % m_HistorySize;
    const engine::Vector4 t = m.GetColumn(3);
    const engine::Vector4 x = m.GetColumn(0);
    const engine::Vector4 z = m.GetColumn(2);
    m_P[slot] = Vector3(t.x, t.y, t.z);
    m_X[slot] = Vector3(x.x, x.y, x.z);
    m_Z[slot] = Vector3(z.x, z.y, z.z);
    ++m_Samples;
    const std::uint32_t n = std::min(m_Samples, m_HistorySize);

    position = FilterAVT(m_P, n);
    const Vector3 xAxis = FilterAVT(m_X, n).normalized();
    const Vector3 zAxis = FilterAVT(m_Z, n).normalized();
    // z × x is the up axis in the engine's handedness.
    rotation = engine::Quaternion::LookRotation(zAxis, Vector3::Cross(zAxis, xAxis).normalized());
}

void PoseFilter::ResetFiltering() {
    position = Vector3(0, 0, 0);
    rotation = engine::Quaternion::identity;
    m_Samples = 0;
}

Vector3 PoseFilter::FilterAVT(const std::array<Vector3, m_HistorySize>& buf, std::uint32_t n) {
    n = std::clamp<std::uint32_t>(n, 1, m_HistorySize);
    Vector3 mean(0, 0, 0);
    for (std::uint32_t i = 0; i < n; ++i) mean += buf[i];
    mean /= static_cast<float>(n);
    // Two samples lie equally far from their mean, so distance cannot single one out.
    if (n <= 2) return mean;

    float meanSq = 0;
    for (std::uint32_t i = 0; i < n; ++i) meanSq += (buf[i] - mean).sqrMagnitude();
    meanSq /= static_cast<float>(n);

    Vector3 sum(0, 0, 0);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if ((buf[i] - mean).sqrMagnitude() <= meanSq) {
            sum += buf[i];
            ++kept;
        }
    }
    // Only rounding or a NaN can leave nothing kept.
    return kept == 0 ? mean : sum / static_cast<float>(kept);
}

}  // namespace veyla
