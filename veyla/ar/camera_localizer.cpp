/*
 * Runs localization attempts as coroutines that alternate between the main thread and a worker,
 * and turns a camera pose found in a map into a new pose for that map's space. Both routines fill
 * one shared Attempt step by step: BeginAttempt captures the image and the camera pose, a second
 * step queues the worker call, and a later one reads its result after the wait. The device and
 * server paths meet in HandleMapChange and ApplyIfKnown, which leads to ApplyResult. ARSpace's
 * tables are keyed by the library's handle on the first path and by service id on the second.
 */
#include "veyla/ar/camera_localizer.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/screen.h"
#include "platform/engine/task.h"
#include "platform/engine/time.h"
#include "platform/engine/workers.h"
#include "platform/poseplugin/core.h"
#include "veyla/ar/ar_helper.h"
#include "veyla/ar/ar_map.h"
#include "veyla/rest/localization_jobs.h"

namespace veyla::ar {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;
using platform::poseplugin::Core;

namespace {

// The tests search the log for both banners word for word, so a change here has to be made there
// too.
const std::string kServerFailed =
    "*************************** On-Server Localization Failed ***************************";
const std::string kServerSucceeded =
    "*************************** On-Server Localization Succeeded ***************************";

// The library's parameters on the localizers' path.
constexpr std::int32_t kParam1 = 0;
constexpr std::int32_t kParam2 = 12;
constexpr float kParam3 = 0;
constexpr float kParam4 = 2;
constexpr std::int32_t kMethod = 1;

// Carries the library's answer from the worker to the main thread by value. The defaults mean "not
// found": handle -1 with the identity rotation in x, y, z, w order.
struct DeviceResult {
    std::int32_t handle = -1;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
};

// Narrowing to float keeps the text short: fmt prints the shortest digits that round-trip, at most
// nine significant ones for a float against seventeen for a double.
std::string Seconds(double t) { return fmt::format("{0}", static_cast<float>(t)); }

// A live map registered under the key.
bool HasMap(std::int32_t key) {
    const auto& maps = ARSpace::mapHandleToMap();
    const auto it = maps.find(key);
    return it != maps.end() && it->second;
}

// Runs one step of an attempt; an exception is logged and ends the step.
template <typename F>
bool Guarded(F&& f) {
    try {
        f();
        // The return value lets a routine skip the waits and steps that build on this one.
        return true;
    } catch (...) {
        engine::Debug::LogException(std::current_exception());
        return false;
    }
}

}  // namespace

void CameraLocalizer::CorrectForScreen(Quaternion& rot) {
    // Indexed by orientation code − 2: upside-down portrait, landscape left,
    // landscape right.
    static constexpr float kAngles[] = {180.0f, -90.0f, 90.0f};
    const int code = static_cast<int>(engine::Screen::orientation());
    // Codes outside 2 to 4 get 0 degrees and leave the rotation as it was. Code 3 picks index 1,
    // so -90 degrees.
    const float angle = (code >= 2 && code <= 4) ? kAngles[code - 2] : 0.0f;
    // Multiplying on the right turns about the camera's own forward axis; on the left it would
    // turn about the map's axis.
    rot = rot * Quaternion::AngleAxis(angle, Vector3::forward);
}

void CameraLocalizer::Update() {
    // An attempt whose routine was stopped never reaches its base call.
    if (m_IsLocalizing && !m_Attempt.IsRunning()) m_IsLocalizing = false;
    // The stale flag is cleared before this call, so the base already sees it as false in the same
    // frame.
    LocalizerBase::Update();
}

// Keeping the coroutine is what lets Update tell a running attempt from a stopped one.
void CameraLocalizer::Localize() { m_Attempt = StartCoroutine(DeviceAttempt()); }

void CameraLocalizer::LocalizeServer(const std::vector<SDKMapId>& mapIds) {
    m_Attempt = StartCoroutine(ServerAttempt(mapIds));
}

// Looks up the main camera while m_Cam tests false and keeps it for later attempts. Without a
// camera it returns false and leaves pos and rot untouched, and BeginAttempt then stops before
// counting.
bool CameraLocalizer::CameraPose(Vector3& pos, Quaternion& rot) {
    if (!m_Cam) m_Cam = engine::Ref<engine::Camera>(engine::Camera::main());
    if (!m_Cam) return false;
    pos = m_Cam->transform()->position();
    rot = m_Cam->transform()->rotation();
    return true;
}

// A repeat of the last handle does nothing, so after some other map the results 12, 12, 13 emit 12
// and 13 once each. Callers run this before applying the result; otherwise Reset would throw away
// the sample just added.
void CameraLocalizer::HandleMapChange(std::int32_t handle) {
    if (handle == m_LastLocalizedMapHandle) return;
    if (m_ResetOnMapChange) Reset();
    m_LastLocalizedMapHandle = handle;
    OnMapChanged.Emit(handle);
}

void CameraLocalizer::ApplyResult(std::int32_t handle, const MapOffset& o, const Vector3& pos, const Quaternion& rot,
                                  const Vector3& camPos, const Quaternion& camRot) {
    const Matrix4x4 cloudSpace = Matrix4x4::TRS(o.position, o.rotation, Vector3::one) *
                                 Matrix4x4::TRS(Vector3::Scale(pos, o.scale), rot, Vector3::one);
    const Matrix4x4 trackerSpace = Matrix4x4::TRS(camPos, camRot, Vector3::one);
    // With identity rotations, no offset, unit scale, pos (1, 0, 0) and camPos (5, 0, 0), this is
    // a translation by (4, 0, 0): the map point where the camera stands then lands on the camera.
    const Matrix4x4 m = trackerSpace * cloudSpace.inverse();
    if (m_UseFiltering) {
        o.space->filter.RefinePose(m);
    } else {
        ARSpace::UpdateSpace(o.space, m.GetPosition(), m.rotation());
    }

    // A service id is no native handle: the map registered under it knows
    // which loaded map holds its mapToEcef.
    const auto& maps = ARSpace::mapHandleToMap();
    const auto map = maps.find(handle);
    std::int32_t nativeHandle = handle;
    if (map != maps.end() && map->second && map->second->mapHandle() >= 0) nativeHandle = map->second->mapHandle();
    LocalizerPose pose;
    GetLocalizerPose(pose, nativeHandle, pos, rot, m.inverse());
    OnPoseFound.Emit(pose);
    // The map is told the key it was found under, not nativeHandle.
    if (map != maps.end() && map->second) map->second->NotifySuccessfulLocalization(handle);
}

// The state of one attempt, from the image to the base call. The routines
// keep it in one heap object at their top scope and do their work in plain
// functions, so no local of theirs lives across a suspension in a nested
// scope.
struct CameraLocalizer::Attempt {
    std::optional<CameraShot> shot;
    Vector3 camPos;
    Quaternion camRot;
    std::array<float, 4> intrinsics{};
    double start = 0;
    std::shared_ptr<std::vector<std::uint8_t>> copy;
    // Points into the shot's image or into copy, so it is valid only while its owner is held.
    const std::uint8_t* pixels = nullptr;
    engine::Task<DeviceResult> device;
    std::shared_ptr<JobLocalizeServerAsync> job;
    engine::Task<std::vector<std::uint8_t>> encoded;
    engine::Task<void> run;
};

bool CameraLocalizer::BeginAttempt(Attempt& a) {
    a.shot = AcquireShot();
    // The pose is read in the same frame as the image because ApplyResult pairs the two. Read
    // after the worker call, it would include the movement made in the meantime.
    if (!a.shot || !CameraPose(a.camPos, a.camRot)) return false;
    ++m_Stats.localizationAttemptCount;
    a.start = engine::Time::realtimeSinceStartup();
    a.intrinsics = ShotIntrinsics(*a.shot);
    // In place when the rows are compact (GetPlaneDataFast).
    PlaneData plane = ARHelper::CompactLuminance(a.shot->luminance, a.shot->width, a.shot->height,
                                                 a.shot->rowStride, true);
    a.copy = std::move(plane.owner);
    a.pixels = plane.pixels;
    return true;
}

void CameraLocalizer::StartDeviceCall(Attempt& a) {
    m_PixelBuffer = a.pixels;
    // The worker holds the image and the copy, so they outlive a stopped
    // routine.
    a.device = engine::Workers::Run([image = a.shot->image, copy = a.copy, pixels = a.pixels, width = a.shot->width,
                                     height = a.shot->height, intrinsics = a.intrinsics] {
        DeviceResult out;
        out.handle = Core::LocalizeImage(out.position, out.rotation, width, height, intrinsics, pixels, kParam1,
                                         kParam2, kParam3, kParam4, kMethod);
        return out;
    });
}

void CameraLocalizer::FinishDeviceCall(Attempt& a) {
    m_PixelBuffer = nullptr;
    const DeviceResult r = a.device.Result();
    const double t = engine::Time::realtimeSinceStartup() - a.start;
    // A handle without a registered offset counts as a failure too, since there is no space to
    // move.
    if (r.handle < 0 || ARSpace::mapHandleToOffset().count(r.handle) == 0) {
        engine::Debug::Log("Localization attempt failed after " + Seconds(t) + " seconds");
        return;
    }
    engine::Debug::Log("Relocalized in " + Seconds(t) + " seconds");
    // Counting and announcing come before ApplyIfKnown, so both happen even when a missing map
    // entry keeps the space where it is.
    ++m_Stats.localizationSuccessCount;
    HandleMapChange(r.handle);
    Quaternion rot(r.rotation[0], r.rotation[1], r.rotation[2], r.rotation[3]);
    CorrectForScreen(rot);
    ApplyIfKnown(r.handle, Vector3(r.position[0], r.position[1], r.position[2]), rot, a.camPos, a.camRot);
}

void CameraLocalizer::ApplyIfKnown(std::int32_t key, const Vector3& pos, const Quaternion& rot, const Vector3& camPos,
                                   const Quaternion& camRot) {
    const auto offset = ARSpace::mapHandleToOffset().find(key);
    if (offset == ARSpace::mapHandleToOffset().end()) return;
    if (NeedsMapEntry() && !HasMap(key)) return;
    // A copy, because ApplyResult emits signals and a listener may change the table while the
    // offset is in use.
    const MapOffset o = offset->second;
    ApplyResult(key, o, pos, rot, camPos, camRot);
}

engine::Routine CameraLocalizer::DeviceAttempt() {
    auto a = std::make_shared<Attempt>();
    bool started = false;
    Guarded([&] { started = BeginAttempt(*a) && a->pixels != nullptr; });
    if (started) started = Guarded([&] { StartDeviceCall(*a); });
    // Passes at once when nothing was started, so a failed start still goes on to the base call
    // below.
    engine::WaitUntil worked{[a, started] { return !started || a->device.IsDone(); }};
    co_await worked;
    if (started) Guarded([&] { FinishDeviceCall(*a); });
    // Covers the paths on which FinishDeviceCall did not run.
    m_PixelBuffer = nullptr;
    a.reset();  // releases the camera image
    LocalizerBase::Localize();
}

bool CameraLocalizer::StartServerCall(Attempt& a, std::vector<SDKMapId> mapIds) {
    a.job = std::make_shared<JobLocalizeServerAsync>();
    a.job->position = a.camPos;
    a.job->rotation = a.camRot;
    a.job->intrinsics = a.intrinsics;
    a.job->mapIds = std::move(mapIds);
    if (a.pixels == nullptr) return false;
    // The service path always encodes its own compact copy.
    if (!a.copy) {
        // Needed when the rows were already compact and pixels points into the platform's image. A
        // 640 × 480 image takes 307200 bytes.
        a.copy = std::make_shared<std::vector<std::uint8_t>>(
            a.pixels, a.pixels + static_cast<std::ptrdiff_t>(a.shot->width) * a.shot->height);
    }
    a.encoded = engine::Workers::Run([copy = a.copy, width = a.shot->width, height = a.shot->height] {
        // Room for one byte per pixel plus 1024, so 308224 bytes for 640 × 480; the buffer is cut
        // to the encoded size below.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1024);
        const icvCaptureInfo info = Core::CaptureImage(buffer, *copy, width, height, 1);
        // A negative size cast to size_t would become a huge length; the clamp turns it into an
        // empty buffer.
        buffer.resize(static_cast<std::size_t>(std::max(info.captureSize, 0)));
        return buffer;
    });
    return true;
}

void CameraLocalizer::SendServerCall(Attempt& a) {
    a.job->image = a.encoded.Result();
    engine::Ref<CameraLocalizer> self(this);
    // The pose and the start time are captured by value, so the callback does not depend on the
    // Attempt. If the localizer is gone when the answer comes, the result is dropped.
    a.job->OnResult = [self, camPos = a.camPos, camRot = a.camRot, start = a.start](const SDKResultBase& result) {
        if (CameraLocalizer* l = self.get()) l->OnServerResult(result, camPos, camRot, start);
    };
    a.run = a.job->RunJobAsync();
}

void CameraLocalizer::OnServerResult(const SDKResultBase& result, const Vector3& camPos, const Quaternion& camRot,
                                     double start) {
    const auto* r = dynamic_cast<const SDKLocalizeResult*>(&result);
    if (r == nullptr || !r->success) {
        engine::Debug::Log(kServerFailed);
        return;
    }
    const double t = engine::Time::realtimeSinceStartup() - start;
    engine::Debug::Log(kServerSucceeded);
    engine::Debug::Log("Relocalized in " + Seconds(t) + " seconds");
    const std::int32_t key = r->map;
    // The service may report success for a map that has no space here; that is logged as a failure
    // and not counted as a success.
    if (key <= 0 || ARSpace::mapHandleToOffset().count(key) == 0) {
        engine::Debug::Log("Localization attempt failed after " + Seconds(t) + " seconds");
        return;
    }
    HandleMapChange(key);
    ++m_Stats.localizationSuccessCount;
    // The answer holds the rotation by rows, with the position as the fourth column.
    const Matrix4x4 m = Matrix4x4::FromRows({r->r00, r->r01, r->r02, r->px}, {r->r10, r->r11, r->r12, r->py},
                                            {r->r20, r->r21, r->r22, r->pz}, {0, 0, 0, 1});
    Quaternion rot = m.rotation();
    CorrectForScreen(rot);
    ApplyIfKnown(key, m.GetPosition(), rot, camPos, camRot);
}

engine::Routine CameraLocalizer::ServerAttempt(std::vector<SDKMapId> mapIds) {
    auto a = std::make_shared<Attempt>();
    bool began = false;
    Guarded([&] { began = BeginAttempt(*a); });
    if (!began) {
        // This exit skips the base call, so the flag has to be cleared here.
        m_IsLocalizing = false;
        co_return;
    }
    bool encoding = false;
    Guarded([&] { encoding = StartServerCall(*a, std::move(mapIds)); });
    engine::WaitUntil encoded{[a, encoding] { return !encoding || a->encoded.IsDone(); }};
    co_await encoded;
    // If SendServerCall throws, sent stays false, the next wait passes at once and a->run is not
    // examined.
    const bool sent = encoding && Guarded([&] { SendServerCall(*a); });
    engine::WaitUntil answered{[a, sent] { return !sent || a->run.IsDone(); }};
    co_await answered;
    // A transport failure fails the job's task: a failed call like any other.
    if (sent && a->run.IsFaulted()) {
        engine::Debug::Log(kServerFailed);
        engine::Debug::LogException(a->run.Error());
    }
    a.reset();  // releases the camera image
    LocalizerBase::LocalizeServer({});
}

}  // namespace veyla::ar
