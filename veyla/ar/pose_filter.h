#pragma once
// PoseFilter: turns a stream of noisy localization results for one AR space
// into one steady pose.
//
// It keeps the last m_HistorySize results (translation, X axis and Z axis of
// each transform) in ring buffers and answers the robust mean of them: the
// plain mean of the samples whose squared distance to the plain mean is at
// most the mean squared distance, which drops a far-off result among three
// or more. The rotation is rebuilt from the averaged axes.
//
// Owned by its space's container (ar_space.h). A plain value; main thread
// only, as the localizer that feeds it.

#include <array>
#include <cstdint>

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"

namespace veyla {

class PoseFilter {
  public:
    static constexpr std::uint32_t m_HistorySize = 8;

    // The current filtered pose.
    engine::Vector3 position{0, 0, 0};
    engine::Quaternion rotation{0, 0, 0, 1};

    // Adds one result, a rigid transform (translation in column 3).
    void RefinePose(const engine::Matrix4x4& m);
    // Results seen since the last reset.
    std::uint32_t SampleCount() const { return m_Samples; }
    // Forgets the history (the next result counts as the first) but keeps
    // the pose.
    void InvalidateHistory() { m_Samples = 0; }
    // Back to position zero, rotation identity and no history.
    void ResetFiltering();

    // The robust mean of the first `n` vectors (n <= m_HistorySize, n >= 1).
    static engine::Vector3 FilterAVT(const std::array<engine::Vector3, m_HistorySize>& buf,
                                     std::uint32_t n);

  private:
    std::array<engine::Vector3, m_HistorySize> m_P{};
    std::array<engine::Vector3, m_HistorySize> m_X{};
    std::array<engine::Vector3, m_HistorySize> m_Z{};
    std::uint32_t m_Samples = 0;
};

}  // namespace veyla
