#pragma once
// Test support for the AR stand-ins: a clean engine with a small simulated
// handset installed in a small room (a floor, two walls, a box), held still
// at a chosen pose, with a small screen so that camera views stay cheap.

#include <memory>

#include "platform/android/permissions.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/screen.h"
#include "platform/sim/handset.h"
#include "testing/engine_fixture.h"

namespace platform::ar::testing {

class ArFixture : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetResolution(180, 320);
        android::Permission::SetPolicy({{android::kCamera}, true});
    }

    static std::shared_ptr<const sim::World> Room() {
        auto w = std::make_shared<sim::World>("room", sim::GeoOrigin{30, 120, 10, 0}, 5, 64);
        w->AddFloor("floor", -4, -2, 4, 8);
        w->AddWall("back", 4, 6, -4, 6, 3);
        w->AddWall("left", -3, -2, -3, 8, 3);
        w->AddBox("box", {1, 0, 3}, {0.8f, 0.7f, 0.8f}, 0);
        return w;
    }

    static sim::HandsetConfig Config() {
        sim::HandsetConfig c;
        c.camera.resolutions = {{160, 120}, {320, 240}, {256, 144}};
        c.camera.rowPadding = 16;
        c.camera.noiseSigma = 0;
        c.handsetAr.supported = true;
        c.handsetAr.serviceInstalled = true;
        return c;
    }

    std::shared_ptr<sim::Handset> Install(sim::HandsetConfig config = Config()) {
        m_handset = std::make_shared<sim::Handset>(Room(), std::move(config));
        m_handset->HoldAt(kStart);
        sim::Handset::Install(m_handset);
        SimArDevice::UseForSimulatedHandset();
        return m_handset;
    }

    // Standing in the room, the phone tilted down towards the floor and
    // turned a little to the right.
    inline static const sim::Pose kStart{{0.5f, 1.5f, 0.5f}, engine::Quaternion::Euler(35, 20, 0)};

    std::shared_ptr<sim::Handset> m_handset;
};

}  // namespace platform::ar::testing
