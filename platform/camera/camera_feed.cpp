#include "platform/camera/camera_feed.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/render/texture.h"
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
        const std::vector<CameraFeed*> feeds = S().feeds;
        for (CameraFeed* f : feeds) {
            if (std::find(S().feeds.begin(), S().feeds.end(), f) != S().feeds.end())
                f->Pump();
        }
    });
    S().hooked = true;
}

}  // namespace

CameraFeed::CameraFeed(std::shared_ptr<sim::Handset> handset, sim::CameraFacing facing, int width,
                       int height, std::function<void()> onFrame)
    : m_handset(std::move(handset)),
      m_facing(facing),
      m_width(width),
      m_height(height),
      m_onFrame(std::move(onFrame)) {}

CameraFeed::~CameraFeed() {
    Close();
}

sim::CameraModel CameraFeed::model() const {
    sim::CameraModel m = m_handset->CameraFor(m_width, m_height);
    m.fx *= m_zoom;
    m.fy *= m_zoom;
    return m;
}

void CameraFeed::Open() {
    if (m_open)
        return;
    m_open = true;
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

std::vector<std::uint32_t> CameraFeed::Pack(const sim::CameraFrame& frame) {
    const int w = frame.width(), h = frame.height();
    std::vector<std::uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = frame.rgb.data() + static_cast<size_t>(h - 1 - y) * w * 3;
        std::uint32_t* dst = out.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = engine::PackColor32(
                engine::Color32(src[3 * x], src[3 * x + 1], src[3 * x + 2], 255));
    }
    return out;
}

void CameraFeed::Pump() {
    if (!m_open)
        return;
    const std::uint64_t index = m_handset->latestFrameIndex();
    if (index == m_lastIndex && m_handset->cameraCovered() == m_lastCovered)
        return;
    m_lastIndex = index;
    m_lastCovered = m_handset->cameraCovered();
    const auto frame = m_handset->Frame(index, model(), m_facing);
    m_texels = Pack(*frame);
    m_lastTime = frame->timestamp;
    ++m_frames;
    if (m_onFrame)
        m_onFrame();
}

}  // namespace platform::camera
