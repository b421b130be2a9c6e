/*
 * Each frame reads the tracking quality and the localizer's success count, turns the count into a
 * decaying score, caps it by the quality and shows the result on the image. Found and lost signals
 * fire only when m_HasPose flips, apart from the lost signal that OnEnable() and Start() send to
 * put listeners in a known state.
 */
#include "veyla/mapping/pose_color_solver.h"

#include <algorithm>

#include "platform/engine/time.h"
#include "platform/engine/ui/image.h"
#include "veyla/ar/ar_helper.h"
#include "veyla/ar/hwar_helper.h"
#include "veyla/ar/localizer_base.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla {

void PoseColorSolver::OnEnable() {
    // With the previous count at 0, the localizer's running total counts as new in the next
    // CurrentResults() call.
    m_PreviousResults = 0;
    m_CurrentResults = 0;
    m_HasPose = false;
    onPoseLost.Emit();
}

void PoseColorSolver::Start() {
    m_Sdk = engine::Ref<VAZidoviroZavezODO>(VAZidoviroZavezODO::Instance());
    m_Localizer = engine::Ref<LocalizerBase>(LocalizerBase::Instance());
    m_Image = engine::Ref<engine::Image>(GetComponent<engine::Image>());
    if (indicatorMode == IndicatorMode::multiplyColor && m_Image) m_Image->SetColor(noPose);
    onPoseLost.Emit();
}

std::int32_t PoseColorSolver::CurrentResults(std::int32_t successCount) {
    const float now = static_cast<float>(engine::Time::time());
    // Only the increase since the last call counts: a score of 1 with the count going from 4 to 6
    // gives 3. A count that went down gives a negative d and takes the decay branch.
    const std::int32_t d = successCount - m_PreviousResults;
    m_PreviousResults = successCount;
    if (d > 0) {
        m_LatestPoseUpdated = now;
        m_CurrentResults = std::min(m_CurrentResults + d, 3);
    } else if (now - m_LatestPoseUpdated > static_cast<float>(secondsToDecayPose)) {
        // Restarting the clock makes the next drop wait a full span: at 10 seconds, a score of 3
        // becomes 2 after 10 and 1 after 20.
        m_LatestPoseUpdated = now;
        if (m_CurrentResults > 0) --m_CurrentResults;
    }
    return m_CurrentResults;
}

void PoseColorSolver::Update() {
    int quality = 0;
    const bool known = VAZidoviroZavezODO::isHWAR ? ar::HWARHelper::TryGetTrackingQuality(quality)
                                                   : ar::ARHelper::TryGetTrackingQuality(quality);
    m_TrackingQuality = quality;
    LocalizerBase* localizer = m_Localizer.get();
    // Until the localizer has tried once, the image keeps its look and no decay runs.
    if (!known || localizer == nullptr || localizer->stats().localizationAttemptCount == 0) return;

    const int r = CurrentResults(localizer->stats().localizationSuccessCount);
    const int level = std::min(r, m_TrackingQuality);
    if (!m_HasPose && level >= 2) {
        m_HasPose = true;
        // A found pose survives a level of 0 while tracking still has some quality, so a pause in
        // successes alone does not report it lost.
        onPoseFound.Emit();
    } else if (m_HasPose && level <= 0 && m_TrackingQuality == 0) {
        m_HasPose = false;
        onPoseLost.Emit();
    }
    Show(level);
}

void PoseColorSolver::Show(int level) {
    m_Level = level;
    engine::Image* image = m_Image.get();
    if (image == nullptr) return;
    if (indicatorMode == IndicatorMode::changeSprite) {
        image->SetSprite(level <= 0 ? noPoseSprite : level == 1 ? weakPoseSprite : level == 2 ? goodPoseSprite
                                                                                               : excellentPoseSprite);
    } else {
        image->SetColor(level <= 0 ? noPose : level == 1 ? weakPose : level == 2 ? goodPose : excellentPose);
    }
}

}  // namespace veyla
