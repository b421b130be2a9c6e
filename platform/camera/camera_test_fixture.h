#pragma once
// A clean engine with a small simulated handset (cameras of 160 × 120,
// 320 × 240 and 256 × 144, no sensor noise) standing in a small room.

#include <memory>

#include "platform/android/permissions.h"
#include "platform/camera/sim_camera_backend.h"
#include "platform/sim/handset.h"
#include "testing/engine_fixture.h"

namespace platform::camera::testing {

class CameraFixture : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto w = std::make_shared<sim::World>("room", sim::GeoOrigin{}, 2, 64);
        w->AddFloor("floor", -4, -4, 4, 4);
        w->AddWall("front", -4, 4, 4, 4, 3);
        w->AddWall("back", 4, -4, -4, -4, 3);
        sim::HandsetConfig c;
        c.camera.resolutions = {{160, 120}, {320, 240}, {256, 144}};
        c.camera.noiseSigma = 0;
        m_handset = std::make_shared<sim::Handset>(w, c);
        m_handset->HoldAt(sim::Pose::LookAt({0, 1.5f, 0}, {0.3f, 1.2f, 4}));
        sim::Handset::Install(m_handset);
        SimCameraBackend::UseForSimulatedHandset();
        android::Permission::SetPolicy({{android::kCamera}, true});
    }

    // The packed RGBA texel (row 0 at the bottom) of a frame's pixel.
    static std::uint32_t Texel(const sim::CameraFrame& f, int x, int yFromBottom) {
        const std::uint8_t* p =
            f.rgb.data() + (static_cast<size_t>(f.height() - 1 - yFromBottom) * f.width() + x) * 3;
        return engine::PackColor32(engine::Color32(p[0], p[1], p[2], 255));
    }

    std::shared_ptr<sim::Handset> m_handset;
};

}  // namespace platform::camera::testing
