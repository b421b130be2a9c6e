/*
 * Serves camera pictures from the simulated handset, turning its RGB frames, top row first, into
 * packed RGBA with the bottom row first. A provider hands out one cached back end per installed
 * handset and replaces it when the handset changes. Frame fetches a picture by index at once,
 * whereas Photo fixes its inputs at the call and returns a function that renders later. Both apply
 * zoom through Model and convert pixels through Pack.
 */
#include "platform/camera/sim_camera_backend.h"

#include <algorithm>

#include "platform/engine/render/texture.h"
#include "platform/engine/statics.h"

namespace platform::camera {

namespace {

sim::CameraFacing ToSim(CameraFacing facing) {
    return facing == CameraFacing::Front ? sim::CameraFacing::Front : sim::CameraFacing::Back;
}

// The back end made for the simulated handset, with the handset it serves.
struct Made {
    std::shared_ptr<CameraBackend> backend;
    // Used only to recognise the handset. The cached back end itself shares ownership of it
    // through m_handset.
    std::weak_ptr<sim::Handset> handset;
};

// A local static is built on first use, so it is ready for the provider and the registered
// callback whatever the order of static initialisation.
Made& TheMade() {
    static Made made;
    return made;
}

// The callback empties the cache, so the next request for a back end builds a new one.
const bool kRegistered =
    engine::Statics::Register("camera.SimCameraBackend", [] { TheMade() = Made{}; });

}  // namespace

SimCameraBackend::SimCameraBackend(std::shared_ptr<sim::Handset> handset)
    : m_handset(std::move(handset)) {}

void SimCameraBackend::UseForSimulatedHandset() {
    (void)kRegistered;
    CameraBackend::SetProvider([]() -> std::shared_ptr<CameraBackend> {
        // Looked up on each call, so a handset installed later is noticed without setting the
        // provider again.
        const std::shared_ptr<sim::Handset> handset = sim::Handset::Current();
        if (!handset)
            return nullptr;
        Made& made = TheMade();
        if (!made.backend || made.handset.lock() != handset) {
            made.backend = std::make_shared<SimCameraBackend>(handset);
            made.handset = handset;
        }
        return made.backend;
    });
}

bool SimCameraBackend::hasFrontCamera() const {
    return m_handset->config().camera.frontCamera;
}

std::vector<std::pair<int, int>> SimCameraBackend::resolutions() const {
    return m_handset->config().camera.resolutions;
}

std::uint64_t SimCameraBackend::latestFrameIndex() const {
    return m_handset->latestFrameIndex();
}

bool SimCameraBackend::covered() const {
    return m_handset->cameraCovered();
}

// Scales both focal lengths alike: zoom 2 doubles the size of what is seen, zoom 1 changes
// nothing.
sim::CameraModel SimCameraBackend::Model(int width, int height, float zoom) const {
    sim::CameraModel m = m_handset->CameraFor(width, height);
    m.fx *= zoom;
    m.fy *= zoom;
    return m;
}

CameraPicture SimCameraBackend::Frame(std::uint64_t index, CameraFacing facing, int width,
                                      int height, float zoom) const {
    const auto frame = m_handset->Frame(index, Model(width, height, zoom), ToSim(facing));
    return {frame->width(), frame->height(), frame->timestamp, Pack(*frame)};
}

// Pose, model, cover state and time are read now, so moving or uncovering the handset later does
// not alter the photo. The returned function holds its own share of the handset and does not use
// this object, so it may outlive the back end.
std::function<CameraPicture()> SimCameraBackend::Photo(CameraFacing facing, int width, int height,
                                                       float zoom) const {
    const sim::CameraModel model = Model(width, height, zoom);
    const double now = m_handset->Now();
    const sim::Pose pose = m_handset->CameraPoseAt(now, ToSim(facing));
    const bool covered = m_handset->cameraCovered();
    auto handset = m_handset;
    return [handset, pose, model, covered, now] {
        // The third argument follows from the captured time alone (2.5 gives 2517), so running the
        // function again passes the same values.
        sim::CameraFrame frame =
            handset->Capture(pose, model, static_cast<std::uint64_t>(now * 1000) + 17, now);
        // Only the colours are zeroed; Pack still writes alpha 255, which gives an opaque black
        // picture.
        if (covered)
            std::fill(frame.rgb.begin(), frame.rgb.end(), 0);
        return CameraPicture{model.width, model.height, now, Pack(frame)};
    };
}

std::vector<std::uint32_t> SimCameraBackend::Pack(const sim::CameraFrame& frame) {
    const int w = frame.width(), h = frame.height();
    std::vector<std::uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Flips the rows: with h = 120, output row 0 reads source row 119. The source has 3 bytes
        // per pixel, the output one word.
        const std::uint8_t* src = frame.rgb.data() + static_cast<size_t>(h - 1 - y) * w * 3;
        std::uint32_t* dst = out.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = engine::PackColor32(
                engine::Color32(src[3 * x], src[3 * x + 1], src[3 * x + 2], 255));
    }
    return out;
}

}  // namespace platform::camera
