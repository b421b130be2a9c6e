/*
 * Copies camera frames into the open feeds from one shared engine hook in the Input phase. Open()
 * lists the feed and makes sure the hook exists, the hook calls Pump() on the listed feeds, and
 * Close(), which the destructor also runs, takes the feed out. The list holds raw pointers, so
 * that removal keeps it valid.
 */
#include "platform/camera/camera_feed.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/statics.h"

namespace platform::camera {

namespace {

struct Pump {
    std::vector<CameraFeed*> feeds;
    bool hooked = false;
    std::uint64_t hook = 0;
};

Pump& S() {
    static Pump s;
    return s;
}

void EnsureHooked();

const bool kRegistered = engine::Statics::Register("camera.CameraFeed", [] {
    // The engine reset dropped the phase hook; feeds still open hook again.
    S().hooked = false;
    if (!S().feeds.empty())
        EnsureHooked();
});

void EnsureHooked() {
    (void)kRegistered;
    if (S().hooked)
        return;
    S().hook = engine::Engine::Get().AddPhaseHook(engine::FramePhase::Input, [] {
        // Walks a copy because a frame callback may open or close feeds; the lookup in the live
        // list skips one closed earlier in the same pass.
        const std::vector<CameraFeed*> feeds = S().feeds;
        for (CameraFeed* f : feeds) {
            if (std::find(S().feeds.begin(), S().feeds.end(), f) != S().feeds.end())
                f->Pump();
        }
    });
    S().hooked = true;
}

}  // namespace

CameraFeed::CameraFeed(std::shared_ptr<CameraBackend> backend, CameraFacing facing, int width,
                       int height, std::function<void()> onFrame)
    : m_backend(std::move(backend)),
      m_facing(facing),
      m_width(width),
      m_height(height),
      m_onFrame(std::move(onFrame)) {}

CameraFeed::~CameraFeed() {
    Close();
}

void CameraFeed::Open() {
    if (m_open)
        return;
    m_open = true;
    // Forgetting the last index makes the next pump copy a picture even if the camera has not
    // advanced since the feed closed.
    m_lastIndex = ~0ull;
    S().feeds.push_back(this);
    EnsureHooked();
}

void CameraFeed::Close() {
    if (!m_open)
        return;
    m_open = false;
    std::erase(S().feeds, this);
}

void CameraFeed::Pump() {
    if (!m_open)
        return;
    const std::uint64_t index = m_backend->latestFrameIndex();
    // A change of lens cover needs a new picture even at the same index.
    if (index == m_lastIndex && m_backend->covered() == m_lastCovered)
        return;
    m_lastIndex = index;
    m_lastCovered = m_backend->covered();
    CameraPicture picture = m_backend->Frame(index, m_facing, m_width, m_height, m_zoom);
    m_texels = std::move(picture.texels);
    m_lastTime = picture.timestamp;
    ++m_frames;
    if (m_onFrame)
        m_onFrame();
}

}  // namespace platform::camera
