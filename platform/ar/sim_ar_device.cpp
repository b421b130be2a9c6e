/*
 * Plays the part of an AR device for a simulated handset, turning the handset's true poses,
 * pictures and surfaces into what a tracker would report, with drift and plane noise mixed in.
 * Start fixes the session's origin, and Update then moves the tracking state on, adds drift and
 * passes the gathered time to plane finding. Planes and the camera pose go through the same
 * session-to-world transform, so they agree with each other. Update does nothing until Start or
 * Resume has set the device running, and time is read from the handset's clock.
 */
#include "platform/ar/sim_ar_device.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/statics.h"

namespace platform::ar {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr double kPlaneTick = 0.1;     // seconds between plane-finding passes
constexpr float kFirstPatch = 0.4f;    // half-size of a newly found plane, metres
constexpr int kSamples = 3;            // per surface edge
constexpr double kRelocalizing = 0.3;  // seconds to track again after the lens is uncovered

Pose FromSim(const sim::Pose& p) {
    return {p.position, p.rotation};
}

// The gravity-aligned part of a camera pose: its position and heading.
Pose Heading(const sim::Pose& camera) {
    // Dropping the y part removes pitch, and LookRotation with the world's up removes roll, so
    // session y stays vertical. A forward of (0, -0.34, 0.94) becomes (0, 0, 1).
    Vector3 f = camera.forward();
    f.y = 0;
    if (f.magnitude() < 1e-3f) {
        f = camera.up();  // looking straight down or up: the top of the picture gives the heading
        f.y = 0;
    }
    // Normalizing so short a vector would give no usable direction, so a fixed heading stands in.
    if (f.magnitude() < 1e-3f)
        f = Vector3::forward;
    return {camera.position, Quaternion::LookRotation(f.normalized(), Vector3::up)};
}

// A number in [-1, 1) from a seed and an index (the same for both on every run).
float Scatter(unsigned seed, unsigned index) {
    std::uint32_t h = seed * 0x9E3779B1u ^ (index + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Maps the 32 mixed bits onto the range: 0 gives -1 and 2147483648 gives 0. The
    // multiplications above rely on unsigned wraparound.
    return static_cast<float>(h) / 2147483648.0f - 1.0f;
}

// The device made for the simulated handset, with the handset it serves.
struct Made {
    std::shared_ptr<ArDevice> device;
    std::weak_ptr<sim::Handset> handset;
};

// A static inside the function is built on first use, so it is ready whenever the provider or the
// reset callback asks for it, whatever the order of static initialization.
Made& TheMade() {
    static Made made;
    return made;
}

const bool kRegistered = engine::Statics::Register("ar.SimArDevice", [] { TheMade() = Made{}; });

}  // namespace

void SimArDevice::UseForSimulatedHandset() {
    (void)kRegistered;
    ArDevice::SetProvider([]() -> std::shared_ptr<ArDevice> {
        const std::shared_ptr<sim::Handset> handset = sim::Handset::Current();
        if (!handset)
            return nullptr;
        Made& made = TheMade();
        // The same device is handed out while the handset stays the same, so a running session
        // keeps its state between calls. Another current handset gets a device of its own, with
        // none of the old planes or installation state.
        if (!made.device || made.handset.lock() != handset) {
            made.device = std::make_shared<SimArDevice>(handset);
            made.handset = handset;
        }
        return made.device;
    });
}

// The handset must be initialized before the service flag, which reads it through the member
// because the parameter has been moved from. The flag is a copy so that an installation can change
// it without altering the handset's configuration.
SimArDevice::SimArDevice(std::shared_ptr<sim::Handset> handset)
    : m_handset(std::move(handset)),
      m_serviceInstalled(m_handset->config().handsetAr.serviceInstalled) {}

// An unsupported handset is refused before the installed flag is looked at. The one outcome that
// changes state is Installs with a prompt: it answers InstallRequested once, and later requests
// find the service and answer Installed.
ServiceInstallOutcome SimArDevice::RequestHandsetServiceInstall(bool prompt) {
    const sim::HandsetArProfile& p = m_handset->config().handsetAr;
    if (!p.supported)
        return ServiceInstallOutcome::DeviceNotCompatible;
    if (m_serviceInstalled)
        return ServiceInstallOutcome::Installed;
    switch (p.install) {
        case sim::HandsetArInstall::NetworkUnavailable:
            return ServiceInstallOutcome::NetworkUnavailable;
        case sim::HandsetArInstall::DeviceNotCompatible:
            return ServiceInstallOutcome::DeviceNotCompatible;
        case sim::HandsetArInstall::SystemNotCompatible:
            return ServiceInstallOutcome::SystemNotCompatible;
        case sim::HandsetArInstall::UserDeclines:
            return ServiceInstallOutcome::UserDeclined;
        case sim::HandsetArInstall::Installs:
            // Without a prompt the user is not asked again.
            if (!prompt)
                return ServiceInstallOutcome::UserDeclined;
            // The user installs it from the store while the app waits in the
            // background; it is there when the app returns.
            m_serviceInstalled = true;
            return ServiceInstallOutcome::InstallRequested;
    }
    return ServiceInstallOutcome::DeviceNotCompatible;
}

void SimArDevice::Start() {
    const double now = m_handset->Now();
    // The session's origin is the handset's position at this moment, turned by its heading. It
    // stays fixed until the next Start, and Pause and Resume leave it alone.
    m_sessionToWorld = Heading(m_handset->PoseAt(now));
    ClearPlanes();
    m_nextId = 1;
    m_run = ArSessionRun::Running;
    m_initializingUntil = now + m_handset->config().tracking.initializationTime;
    m_state = TrackingState::None;
    m_reason = NotTrackingReason::Initializing;
    m_lastUpdate = now;
    m_planeClock = 0;
    m_walked = 0;
    m_drift = Vector3(0, 0, 0);
    m_lastPosition = m_handset->PoseAt(now).position;
    // Scatter's result s becomes an angle (s + 1) * pi, so s = 0 gives pi and the direction (-1,
    // 0, 0). The direction has no y part, so drift leaves heights unchanged. Index 0 is used here;
    // surfaces use 1 and up.
    const float angle = (Scatter(m_handset->config().tracking.seed, 0) + 1.0f) * 3.14159265f;
    m_driftDirection = Vector3(std::cos(angle), 0, std::sin(angle));
}

// Drift grows with the length of the path walked, so walking back does not undo it: 10 m at a rate
// of 0.01 gives 0.1 m. Movement made while not tracking is counted as one straight line at the
// next call.
void SimArDevice::Drift(double now) {
    const Vector3 position = m_handset->PoseAt(now).position;
    m_walked += (position - m_lastPosition).magnitude();
    m_lastPosition = position;
    m_drift = m_driftDirection * static_cast<float>(m_walked * m_handset->config().tracking.drift);
}

// Origin, drift and planes are kept, so that Resume continues in the same space.
void SimArDevice::Pause() {
    if (m_run != ArSessionRun::Running)
        return;
    m_run = ArSessionRun::Paused;
    m_state = TrackingState::None;
    m_reason = NotTrackingReason::None;
}

void SimArDevice::Resume() {
    // After Stop there is nothing to continue, so a new session space is begun, with ids counting
    // from 1 again.
    if (m_run == ArSessionRun::Stopped) {
        Start();
        return;
    }
    if (m_run == ArSessionRun::Running)
        return;
    const double now = m_handset->Now();
    m_run = ArSessionRun::Running;
    m_initializingUntil = now + m_handset->config().tracking.initializationTime;
    m_state = TrackingState::None;
    m_reason = NotTrackingReason::Initializing;
    // Moves the update time to the present so that the pause does not count as time spent looking
    // at surfaces.
    m_lastUpdate = now;
}

void SimArDevice::Stop() {
    m_run = ArSessionRun::Stopped;
    m_state = TrackingState::None;
    m_reason = NotTrackingReason::None;
    ClearPlanes();
}

void SimArDevice::ClearPlanes() {
    m_tracks.clear();
    // The version goes up when reported planes disappear, but not when the list was already empty,
    // so a change of version means a change of planes. The tracks are dropped in both cases, and
    // the next plane pass builds them again.
    if (!m_planes.empty()) {
        m_planes.clear();
        ++m_planesVersion;
    }
}

void SimArDevice::Update() {
    if (m_run != ArSessionRun::Running)
        return;
    const double now = m_handset->Now();
    const double dt = std::max(0.0, now - m_lastUpdate);
    // A second call at the same moment changes nothing, so several callers may update the device
    // in one step without counting the time twice.
    if (m_lastUpdate >= 0 && dt <= 0)
        return;
    // Stored before the early returns below, so that time spent covered or initializing is not
    // credited to plane finding later.
    m_lastUpdate = now;
    if (m_handset->cameraCovered()) {
        if (m_state == TrackingState::Tracking)
            m_state = TrackingState::Limited;
        m_reason = NotTrackingReason::InsufficientLight;
        // Pushes the moment of tracking again ahead while the lens stays covered: if the last
        // covered update is at 5.0 s, tracking returns no sooner than 5.3 s. Taking the maximum
        // keeps a longer initialization from being cut short.
        m_initializingUntil = std::max(m_initializingUntil, now + kRelocalizing);
        return;
    }
    if (now < m_initializingUntil) {
        if (m_reason == NotTrackingReason::InsufficientLight)
            m_reason = NotTrackingReason::Relocalizing;
        return;
    }
    m_state = TrackingState::Tracking;
    m_reason = NotTrackingReason::None;
    Drift(now);
    m_planeClock += dt;
    // The small margin lets frame times that add up to just under the tick through. The whole
    // gathered time is passed on, so a long frame counts in full and the clock can go back to
    // zero.
    if (m_planeClock + 1e-9 >= kPlaneTick) {
        FindPlanes(m_planeClock);
        m_planeClock = 0;
    }
}

Pose SimArDevice::cameraPose() const {
    // Uses the time of the latest picture rather than the present, so that the pose matches the
    // picture LatestImage gives. Drift is added in world space, before the change to session
    // space.
    const double t = m_handset->FrameTime(m_handset->latestFrameIndex());
    Pose believed = FromSim(m_handset->PoseAt(t));
    believed.position = believed.position + m_drift;
    return m_sessionToWorld.Inverse() * believed;
}

std::vector<CameraConfiguration> SimArDevice::configurations() const {
    std::vector<CameraConfiguration> out;
    for (const auto& [w, h] : m_handset->config().camera.resolutions)
        out.push_back({w, h, m_handset->config().camera.frameRate});
    return out;
}

CameraIntrinsics SimArDevice::IntrinsicsFor(const CameraConfiguration& c) const {
    const sim::CameraModel m = m_handset->CameraFor(c.width, c.height);
    return {Vector2(static_cast<float>(m.fx), static_cast<float>(m.fy)),
            Vector2(static_cast<float>(m.ox), static_cast<float>(m.oy)), m.width, m.height};
}

std::shared_ptr<const CameraImage> SimArDevice::LatestImage(const CameraConfiguration& c) const {
    if (m_run != ArSessionRun::Running || c.width <= 0 || c.height <= 0)
        return nullptr;
    const std::uint64_t index = m_handset->latestFrameIndex();
    const bool covered = m_handset->cameraCovered();
    // Callers that want the same picture share one conversion. The covered flag is part of the key
    // because it can change while the frame index stays the same.
    for (const ImageCache& e : m_images) {
        if (e.index == index && e.width == c.width && e.height == c.height && e.covered == covered)
            return e.image;
    }
    const auto frame = m_handset->Frame(index, m_handset->CameraFor(c.width, c.height));
    auto image = std::make_shared<CameraImage>(CameraImage::FromRgb(
        frame->rgb, frame->luminance, frame->width(), frame->height(), frame->rowStride));
    image->index = index;
    image->timestamp = frame->timestamp;
    // Keeps at most three pictures and drops the one added first; a caller still holding it keeps
    // it alive through its shared pointer.
    if (m_images.size() >= 3)
        m_images.erase(m_images.begin());
    m_images.push_back({index, c.width, c.height, covered, image});
    return image;
}

// Tests sample points on each candidate surface, adds dt to the time a surface has been seen, and
// turns it into a plane that grows while it stays in view. The reported list is rebuilt just when
// something was found or grew.
void SimArDevice::FindPlanes(double dt) {
    const sim::World& world = m_handset->world();
    const sim::TrackingProfile& tp = m_handset->config().tracking;
    const sim::Pose cam = m_handset->PoseAt(m_handset->Now());
    const auto& res = m_handset->config().camera.resolutions;
    const sim::CameraModel model =
        m_handset->CameraFor(res.empty() ? 640 : res[0].first, res.empty() ? 480 : res[0].second);
    const Vector2 centre(static_cast<float>(model.ox), static_cast<float>(model.oy));
    if (m_tracks.empty()) {
        for (size_t i = 0; i < world.surfaces().size(); ++i) {
            if (world.surfaces()[i].planeCandidate)
                m_tracks.push_back({static_cast<int>(i)});
        }
    }
    bool changed = false;
    for (PlaneTrack& track : m_tracks) {
        const sim::Surface& s = world.surfaces()[track.surface];
        const Vector3 toCamera = cam.position - s.Centre();
        // The side facing the camera is chosen at first sight and then kept, so walking round a
        // surface does not flip its plane.
        const Vector3 facing = track.detected || track.seen > 0
                                   ? track.facing
                                   : (Vector3::Dot(s.normal, toCamera) >= 0 ? s.normal : -s.normal);
        // A normal within about 26 degrees of vertical counts as horizontal; other surfaces,
        // slopes included, are treated as vertical. MakePlane uses the same limit.
        const bool horizontal = std::abs(facing.y) > 0.9f;
        if (horizontal && facing.y < 0)
            continue;  // undersides are not looked for
        // Switching a mode off stops the finding and growing of such planes, but those already
        // detected stay in the list.
        const int mode = static_cast<int>(m_mode);
        if ((horizontal && !(mode & static_cast<int>(PlaneDetectionMode::Horizontal))) ||
            (!horizontal && !(mode & static_cast<int>(PlaneDetectionMode::Vertical))))
            continue;
        // Which samples of the surface does the camera see?
        int visible = 0;
        float bestDist = 1e30f, seedU = 0, seedV = 0;
        const float lu = s.u.magnitude(), lv = s.v.magnitude();
        for (int i = 0; i < kSamples; ++i) {
            for (int j = 0; j < kSamples; ++j) {
                // Samples sit at 1/6, 1/2 and 5/6 of an edge, away from the borders.
                const float a = (i + 0.5f) / kSamples, b = (j + 0.5f) / kSamples;
                const Vector3 p = s.origin + s.u * a + s.v * b;
                const Vector3 d = p - cam.position;
                const float dist = d.magnitude();
                if (dist > tp.planeRange || dist < 0.05f)
                    continue;
                // The dot product is dist times the cosine of the viewing angle, so views more
                // than about 81 degrees off the normal are dropped, as are those from behind.
                if (Vector3::Dot(facing, -d) < 0.15f * dist)
                    continue;  // edge-on or from behind
                const auto img = model.Project(cam.InverseTransformPoint(p));
                if (!img || !model.Contains(*img))
                    continue;
                if (!world.LineOfSight(cam.position, p))
                    continue;
                ++visible;
                // The visible sample nearest the principal point becomes the seed, the spot the
                // plane grows from, in metres along the edges: the middle sample of a 4 m edge
                // gives 2.
                const float fromCentre = (*img - centre).magnitude();
                if (fromCentre < bestDist) {
                    bestDist = fromCentre;
                    seedU = a * lu;
                    seedV = b * lv;
                }
            }
        }
        if (visible == 0)
            continue;
        // Noise, side and seed are fixed at first sight; drawing them again later would make the
        // plane jump.
        if (track.seen == 0 && !track.detected) {
            track.offset = Scatter(tp.seed, 1 + static_cast<unsigned>(track.surface)) *
                           static_cast<float>(tp.planeNoise);
            track.facing = facing;
            track.seedU = seedU;
            track.seedV = seedV;
        }
        // Glimpses add up: time out of view does not reset the count.
        track.seen += dt;
        if (!track.detected) {
            if (track.seen + 1e-9 < tp.planeDetectionTime)
                continue;
            track.detected = true;
            track.id = m_nextId++;
            track.radius = kFirstPatch;
            track.drift = m_drift;
            changed = true;
            continue;
        }
        // A radius as long as the diagonal covers the surface from whatever seed, 5 m for one of 3
        // by 4 m, so growth ends there.
        const double full = std::hypot(lu, lv);
        if (track.radius < full) {
            track.radius = std::min(full, track.radius + tp.planeGrowth * dt);
            // A growing plane takes on the present drift. Once full, it keeps its last value while
            // the camera's drift goes on.
            track.drift = m_drift;
            changed = true;
        }
    }
    if (!changed)
        return;
    m_planes.clear();
    for (const PlaneTrack& t : m_tracks) {
        if (t.detected)
            m_planes.push_back(MakePlane(t));
    }
    ++m_planesVersion;
}

ArPlane SimArDevice::MakePlane(const PlaneTrack& t) const {
    const sim::Surface& s = m_handset->world().surfaces()[t.surface];
    const float lu = s.u.magnitude(), lv = s.v.magnitude();
    const float r = static_cast<float>(t.radius);
    // The patch is cut off at the surface's edges: seed 0.5 and radius 1 on a 2 m edge give 0 to
    // 1.5. The centre then lies at 0.75 and not at the seed, so the pose moves as the plane grows.
    const float u0 = std::max(0.0f, t.seedU - r), u1 = std::min(lu, t.seedU + r);
    const float v0 = std::max(0.0f, t.seedV - r), v1 = std::min(lv, t.seedV + r);
    const Vector3 right = s.u / lu, along = s.v / lv;
    const Vector3 up = t.facing;
    const Vector3 forward = Vector3::Cross(right, up);
    // The plane's forward axis may run against the surface's v edge. The sign turns the boundary's
    // z values to match, so the corners start at the low end of both edges either way.
    const float zSign = Vector3::Dot(forward, along) >= 0 ? 1.0f : -1.0f;
    const float cu = (u0 + u1) / 2, cv = (v0 + v1) / 2;
    // Where the device believes the surface is.
    const Pose world{s.origin + right * cu + along * cv + t.drift + up * t.offset,
                     Quaternion::FromOrthonormalBasis(right, up, forward)};
    ArPlane plane;
    plane.trackableId = t.id;
    plane.pose = m_sessionToWorld.Inverse() * world;
    plane.size = {u1 - u0, v1 - v0};
    const float hx = (u1 - u0) / 2, hz = (v1 - v0) / 2 * zSign;
    plane.boundary = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
    plane.alignment = std::abs(up.y) > 0.9f ? (up.y > 0 ? PlaneAlignment::HorizontalUp
                                                        : PlaneAlignment::HorizontalDown)
                                            : PlaneAlignment::Vertical;
    plane.trackingState = TrackingState::Tracking;
    return plane;
}

}  // namespace platform::ar
