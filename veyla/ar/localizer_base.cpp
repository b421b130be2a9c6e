/*
 * Starts localization attempts from the frame update and eases the AR spaces towards their
 * filters' poses. Update smooths first, then lets the burst or the regular timer call
 * StartAttempt, which raises m_IsLocalizing and hands over to a virtual method. The base versions
 * of those methods lower the flag again, so an override that does not end in them blocks every
 * later attempt. Tracking state and the counters are left to subclasses: nothing here sets
 * m_IsTracking to true or counts an attempt.
 */
#include "veyla/ar/localizer_base.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/debug.h"
#include "platform/engine/time.h"
#include "platform/poseplugin/core.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/single_instance.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla {

using engine::Quaternion;
using engine::Time;
using engine::Vector3;
using platform::poseplugin::Core;

namespace {

constexpr const char* kTypeWord = "Localizer";
constexpr float kStepSeconds = 1.0f / 60.0f;

}  // namespace

LocalizerBase::LocalizerBase() = default;
LocalizerBase::~LocalizerBase() = default;

LocalizerBase* LocalizerBase::Instance() { return SceneInstance<LocalizerBase>::Get(kTypeWord); }

void LocalizerBase::Awake() {
    if (!SceneInstance<LocalizerBase>::Claim(this, kTypeWord)) return;
}

void LocalizerBase::Start() {
    m_Sdk = engine::Ref<VAZidoviroZavezODO>(VAZidoviroZavezODO::Instance());
    m_LastLocalizedMapHandle = -1;
    ApplyDownsample();
    StartBurst();
    // With auto start off the burst is still armed and its clock runs from here, but Update
    // returns early until the loop is switched on.
    m_LocalizeContinuously = m_AutoStart;
}

void LocalizerBase::OnEnable() { m_Cam = engine::Ref<engine::Camera>(engine::Camera::main()); }

void LocalizerBase::OnDisable() { m_IsTracking = false; }

void LocalizerBase::OnDestroy() {
    m_PixelBuffer = nullptr;
    SceneInstance<LocalizerBase>::Release(this);
}

// Reset runs on the way into the background as well as on return, so no filter sample survives the
// gap; the burst is armed on return alone.
void LocalizerBase::OnApplicationPause(bool paused) {
    Reset();
    if (!paused) StartBurst();
}

void LocalizerBase::StartBurst() {
    m_BurstStartTime = Time::unscaledTime();
    // Copies the stored setting, so with bursts switched off this also ends one that is running.
    m_BurstModeActive = m_BurstMode;
}

void LocalizerBase::SetDownsample(bool on) {
    m_Downsample = on;
    ApplyDownsample();
}

void LocalizerBase::ApplyDownsample() {
    if (m_Downsample) Core::SetInteger("LocalizationMaxPixels", kDownsamplePixels);
}

void LocalizerBase::SetBurstMode(bool on) {
    m_BurstStartTime = Time::unscaledTime();
    m_BurstModeActive = on;
}

void LocalizerBase::Reset() {
    m_LastLocalizedMapHandle = -1;
    // Target poses stay as they are. An emptied filter does not meet the one-sample jump rule, so
    // nearby spaces glide back instead of snapping.
    for (const RegisteredSpace& s : ARSpace::spaceToTransform()) s.space->filter.ResetFiltering();
}

void LocalizerBase::StartLocalizing() {
    // The counters are cleared before the burst is armed because the success count is one of the
    // things that end it.
    m_Stats = LocalizerStats{};
    Reset();
    StartBurst();
    m_LocalizeContinuously = m_AutoStart;
}

void LocalizerBase::StopLocalizing() {
    m_LocalizeContinuously = false;
    Reset();
}

void LocalizerBase::Pause() { m_LocalizeContinuously = false; }

void LocalizerBase::Resume() { m_LocalizeContinuously = true; }

void LocalizerBase::LocalizeServer(const std::vector<SDKMapId>&) { m_IsLocalizing = false; }

void LocalizerBase::Localize() {
    engine::Debug::Log(fmt::format("Successful localizations: {0}/{1}", m_Stats.localizationSuccessCount,
                                   m_Stats.localizationAttemptCount));
    m_IsLocalizing = false;
}

void LocalizerBase::RestartLocalize() {
    m_BurstModeActive = true;
    m_Stats = LocalizerStats{};
    m_LastLocalizeTime = Time::realtimeSinceStartup();
}

void LocalizerBase::StartAttempt() {
    // Raised before the call: an attempt that finishes inside it lowers the flag, and raising it
    // afterwards would leave it stuck.
    m_IsLocalizing = true;
    if (m_UseServerLocalizer && !m_ServerMapIds.empty()) {
        LocalizeServer(m_ServerMapIds);
    } else {
        Localize();
    }
}

void LocalizerBase::SmoothSpaces(float deltaTime) {
    const float steps = std::clamp(deltaTime / kStepSeconds, 1.0f, 6.0f);
    // b is the share of the gap that remains. A frame of 1/30 s is 2 steps, so b = 0.975² ≈ 0.9506
    // and the target covers about 4.9 % of the way.
    const float b = std::pow(0.975f, steps);
    // Moving a transform never touches the registry, so it is walked in place.
    for (const RegisteredSpace& s : ARSpace::spaceToTransform()) {
        SpaceContainer& c = *s.space;
        const Vector3 fp = c.filter.position;
        const Quaternion fr = c.filter.rotation;
        // The distance is compared squared, 25 standing for 5 m. The dot product of two unit
        // quaternions is the cosine of half the angle between them, so 0.9396926 (cos 20°) means a
        // turn of 40°.
        const bool jump = c.filter.SampleCount() == 1 ||
                          (fp - c.targetPosition).sqrMagnitude() > m_WarpThresholdDistSq ||
                          Quaternion::Dot(fr, c.targetRotation) < m_WarpThresholdCosAngle;
        if (jump) {
            c.targetPosition = fp;
            c.targetRotation = fr;
        } else {
            c.targetRotation = Quaternion::Slerp(c.targetRotation, fr, 1.0f - b);
            c.targetPosition = Vector3::Lerp(c.targetPosition, fp, 1.0f - b);
        }
        // ARSpace::UpdateSpace, without looking the entry up again.
        if (engine::Transform* tr = s.transform.get()) tr->SetPositionAndRotation(c.targetPosition, c.targetRotation);
    }
}

void LocalizerBase::Update() {
    if (!m_LocalizeContinuously) return;
    const double now = Time::unscaledTime();
    if (ARSpace::spaceToTransform().empty()) {
        m_BurstStartTime = now;
        return;
    }
    if (m_UseFiltering) SmoothSpaces(static_cast<float>(Time::deltaTime()));

    if (m_BurstModeActive) {
        if (m_IsLocalizing) return;
        if (m_IsTracking) {
            StartAttempt();
            if (now - m_BurstStartTime >= kBurstSeconds || m_Stats.localizationSuccessCount == kBurstSuccesses) {
                m_BurstModeActive = false;
            }
        }
    }

    // A burst frame gets here too, but its attempt normally still holds m_IsLocalizing, which
    // keeps a second one from starting.
    if (!m_IsLocalizing && m_IsTracking && now - m_LastLocalizeTime >= localizationInterval) {
        m_LastLocalizeTime = now;
        StartAttempt();
    }
}

void LocalizerBase::GetLocalizerPose(LocalizerPose& pose, std::int32_t mapHandle, const Vector3& pos,
                                     const Quaternion& rot, const engine::Matrix4x4& m,
                                     std::optional<MapToEcef> mapToEcef) {
    // Cleared first, so a failed conversion below leaves an invalid record and not the caller's
    // previous pose.
    pose = LocalizerPose{};
    if (!mapToEcef) {
        MapToEcef filled{};
        Core::MapToEcefGet(filled, mapHandle);
        mapToEcef = filled;
    }
    std::array<double, 3> wgs84{};
    if (Core::PosMapToWgs84(wgs84, {pos.x, pos.y, pos.z}, *mapToEcef) != 0) return;
    pose.mapToEcef = *mapToEcef;
    pose.valid = true;
    pose.matrix = m;
    pose.lastUpdatedPose = Pose{pos, rot};
    pose.vLatitude = wgs84[0];
    pose.vLongitude = wgs84[1];
    pose.vAltitude = wgs84[2];
}

}  // namespace veyla
