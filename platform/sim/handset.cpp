/*
 * Turns a device time into a pose on the current trajectory, and that pose into camera pictures
 * and GPS fixes. Frames are numbered by time, rendered on first request and then served from a
 * small cache guarded by a mutex. Noise is seeded from hashes of frame or second numbers, so
 * asking again about the same moment gives the same seed or offset. The current handset sits in a
 * process-wide slot that an engine reset empties.
 */
#include "platform/sim/handset.h"

#include <cmath>

#include "platform/engine/statics.h"
#include "platform/engine/system_info.h"
#include "platform/engine/time.h"
#include "platform/poseplugin/geodesy.h"

namespace platform::sim {

namespace {

constexpr size_t kCachedFrames = 8;

struct Current {
    std::shared_ptr<Handset> handset;
};

Current& S() {
    static Current s;
    return s;
}

const bool kRegistered = engine::Statics::Register("sim.Handset", [] { S().handset.reset(); });

std::uint64_t Hash(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0xBF58476D1CE4E5B9ull + (a << 6) + (a >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A unit-variance value from a hash (two uniforms, Box-Muller).
double HashNormal(std::uint64_t h) {
    // The + 1 keeps u1 above zero and so the logarithm finite: the smallest 53-bit value, 0,
    // becomes about 1.1e-16.
    const double u1 = (static_cast<double>(h >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(Hash(h, 7) >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

}  // namespace

Handset::Handset(std::shared_ptr<const World> world, HandsetConfig config)
    : m_config(std::move(config)), m_renderer(std::move(world)) {
    (void)kRegistered;
    m_clockOrigin = engine::Time::uncappedTime();
    m_locationEnabled = m_config.location.enabledByUser;
    m_trajectory = Trajectory::Still(Pose{{0, 1.4f, 0}, engine::Quaternion::identity});
}

// Stops at the first file that fails and passes its error on. A trajectory wins over a pose; with
// neither, the constructor's still pose stays.
files::Result<std::shared_ptr<Handset>> Handset::Load(const std::filesystem::path& handsetFile) {
    auto setup = HandsetSetup::Load(handsetFile);
    if (!setup)
        return files::Fail(setup.error());
    auto world = World::Load(setup->world);
    if (!world)
        return files::Fail(world.error());
    auto handset =
        std::make_shared<Handset>(std::make_shared<const World>(std::move(*world)), setup->config);
    if (setup->trajectory) {
        auto trajectory = Trajectory::Load(*setup->trajectory);
        if (!trajectory)
            return files::Fail(trajectory.error());
        handset->SetTrajectory(std::move(*trajectory));
    } else if (setup->pose) {
        handset->HoldAt(*setup->pose);
    }
    return handset;
}

double Handset::Now() const {
    return engine::Time::uncappedTime() - m_clockOrigin;
}

void Handset::SetTrajectory(Trajectory trajectory) {
    m_trajectory = std::move(trajectory);
    // Held in device time for PoseAt to subtract: a trajectory set at 1.0 s is 0.5 s along its
    // path when the device time is 1.5 s.
    m_trajectoryStart = Now();
}

Pose Handset::PoseAt(double t) const {
    return m_trajectory.PoseAt(t - m_trajectoryStart);
}

Pose Handset::CameraPoseAt(double t, CameraFacing facing) const {
    const Pose back = PoseAt(t);
    if (facing == CameraFacing::Back)
        return back;
    // Multiplied on the right, the half turn is about the camera's own up axis, and the zero
    // offset leaves the position unchanged.
    return back * Pose{{0, 0, 0}, engine::Quaternion::Euler(0, 180, 0)};
}

std::uint64_t Handset::FrameIndexAt(double t) const {
    // The negated test also sends NaN to frame 0; converting NaN or a negative whole number to an
    // unsigned integer is undefined.
    if (!(t > 0))
        return 0;
    // A hair of slack so that t = n / rate lands on frame n despite rounding.
    return static_cast<std::uint64_t>(std::floor(t * m_config.camera.frameRate + 1e-6));
}

// Renders anew on each call and ignores the covered flag. The frame's index is not set here; Frame
// fills it in.
CameraFrame Handset::Capture(const Pose& pose, const CameraModel& camera, std::uint64_t noiseSeed,
                             double timestamp) const {
    auto target = m_renderer.Render(pose, camera);
    CameraFrame f = CameraFrame::FromTarget(*target, rowStrideFor(camera.width),
                                            m_config.camera.noiseSigma, noiseSeed);
    f.camera = camera;
    f.pose = pose;
    f.timestamp = timestamp;
    return f;
}

// The lock is released while rendering, so a slow picture does not hold up lookups by other
// threads. The covered flag is part of the key, so covering the lens changes the picture even for
// a frame number already cached.
std::shared_ptr<const CameraFrame> Handset::Frame(std::uint64_t index, const CameraModel& camera,
                                                  CameraFacing facing) const {
    const CacheKey key{index, camera.width, camera.height, facing, m_covered};
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [k, frame] : m_cache) {
            if (k == key && frame->camera.fx == camera.fx && frame->camera.ox == camera.ox &&
                frame->camera.oy == camera.oy)
                return frame;
        }
    }
    const double t = FrameTime(index);
    const Pose pose = CameraPoseAt(t, facing);
    std::shared_ptr<CameraFrame> frame;
    if (m_covered) {
        frame = std::make_shared<CameraFrame>();
        frame->camera = camera;
        frame->rowStride = rowStrideFor(camera.width);
        // Luminance rows include the padding, RGB rows do not: 64 × 48 with padding 12 takes 76 ·
        // 48 = 3648 values here and 64 · 48 · 3 = 9216 below.
        frame->luminance.assign(static_cast<size_t>(frame->rowStride) * camera.height, 0);
        frame->rgb.assign(static_cast<size_t>(camera.width) * camera.height * 3, 0);
        frame->pose = pose;
        frame->timestamp = t;
    } else {
        const std::uint64_t seed =
            Hash(Hash(index, static_cast<std::uint64_t>(facing)),
                 static_cast<std::uint64_t>(camera.width) << 16 | camera.height);
        frame = std::make_shared<CameraFrame>(Capture(pose, camera, seed, t));
    }
    frame->index = index;
    std::lock_guard lock(m_mutex);
    m_cache.emplace_back(key, frame);
    // The entry added first goes first, however recently it was used. A caller still holding that
    // frame keeps it alive through its shared pointer.
    while (m_cache.size() > kCachedFrames)
        m_cache.pop_front();
    return frame;
}

// If either conversion reports failure, the fix keeps its zero defaults. Accuracies and timestamp
// are left to the caller.
GeoFix WorldToGeo(const GeoOrigin& origin, const engine::Vector3& p) {
    namespace pp = platform::poseplugin;
    const pp::MapToEcefArray m = pp::MakeMapToEcef(
        cv::Vec3d(origin.latitude, origin.longitude, origin.altitude), origin.heading);
    cv::Vec3d ecef, wgs;
    GeoFix fix;
    if (pp::PosMapToEcef(m, cv::Vec3d(p.x, p.y, p.z), ecef) && pp::EcefToWgs84(ecef, wgs)) {
        fix.latitude = wgs[0];
        fix.longitude = wgs[1];
        fix.altitude = wgs[2];
    }
    return fix;
}

GeoFix Handset::GpsFixAt(double t) const {
    engine::Vector3 p = PoseAt(t).position;
    const double sigma = m_config.location.noiseMetres;
    if (sigma > 0) {
        // A slowly wandering horizontal error: random offsets once a second,
        // blended linearly in between, as fixes drift rather than jump.
        const double s = std::floor(std::max(t, 0.0));
        const double f = std::max(t, 0.0) - s;
        const auto n = static_cast<std::uint64_t>(s);
        // At t = 2.25, n is 2 and f is 0.25: three quarters of second 2's offset plus one quarter
        // of second 3's. The 1 and 2 in the hashes give x and z separate offsets. Halfway between
        // seconds the blend's spread falls to about 0.71 sigma.
        const double ex = (1 - f) * HashNormal(Hash(n, 1)) + f * HashNormal(Hash(n + 1, 1));
        const double ez = (1 - f) * HashNormal(Hash(n, 2)) + f * HashNormal(Hash(n + 1, 2));
        p.x += static_cast<float>(ex * sigma);
        p.z += static_cast<float>(ez * sigma);
    }
    GeoFix fix = WorldToGeo(world().origin(), p);
    fix.horizontalAccuracy = m_config.location.horizontalAccuracy;
    fix.verticalAccuracy = m_config.location.verticalAccuracy;
    fix.timestamp = t;
    return fix;
}

// Null empties the slot and leaves the reported device model as it was. The model is read before
// the move, which leaves `handset` empty.
void Handset::Install(std::shared_ptr<Handset> handset) {
    if (handset)
        engine::SystemInfo::SetDeviceModel(handset->config().model);
    S().handset = std::move(handset);
}

std::shared_ptr<Handset> Handset::Current() {
    return S().handset;
}

}  // namespace platform::sim
