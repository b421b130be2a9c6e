#pragma once
// Test support of the camera sources: a clean engine with a small simulated
// handset in a small room, the camera permission granted, and a screen small
// enough to render every frame quickly.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/android/permissions.h"
#include "platform/camera/sim_camera_backend.h"
#include "platform/engine/render/texture.h"
#include "platform/engine/screen.h"
#include "platform/sim/handset.h"
#include "testing/engine_fixture.h"

namespace kavrin::camera_test {

class CameraSourceFixture : public testing_support::EngineFixture {
protected:
    static constexpr int kScreenWidth = 120;
    static constexpr int kScreenHeight = 160;

    void SetUp() override {
        EngineFixture::SetUp();
        engine::Screen::SetResolution(kScreenWidth, kScreenHeight);
        InstallHandset(true);
        platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    }

    // A still handset looking at the front wall of a textured room; its
    // cameras take 120 × 160 pictures first (the screen's size), then
    // 240 × 320.
    void InstallHandset(bool frontCamera) {
        auto w = std::make_shared<platform::sim::World>("room", platform::sim::GeoOrigin{}, 2, 64);
        w->AddFloor("floor", -4, -4, 4, 4);
        w->AddWall("front", -4, 4, 4, 4, 3);
        w->AddWall("back", 4, -4, -4, -4, 3);
        platform::sim::HandsetConfig c;
        c.camera.resolutions = {{kScreenWidth, kScreenHeight}, {240, 320}};
        c.camera.noiseSigma = 0;
        c.camera.frontCamera = frontCamera;
        m_handset = std::make_shared<platform::sim::Handset>(w, c);
        m_handset->HoldAt(platform::sim::Pose::LookAt({0, 1.5f, 0}, {0.3f, 1.2f, 4}));
        platform::sim::Handset::Install(m_handset);
        platform::camera::SimCameraBackend::UseForSimulatedHandset();
    }

    // Texel (x, y) of a texture (row 0 at the bottom).
    static engine::Color32 TexelAt(const engine::Texture& t, int x, int y) {
        return engine::UnpackColor32(t.texels()[static_cast<size_t>(y) * t.width() + x]);
    }

    // Largest channel difference between two same-sized textures over a grid
    // of samples, and the spread of their luminance (a blank picture has
    // none).
    struct Comparison {
        int maxDifference = 0;
        int lumaSpread = 0;
    };
    static Comparison Compare(const engine::Texture& a, const engine::Texture& b) {
        Comparison out;
        if (!a.texels() || !b.texels() || a.width() != b.width() || a.height() != b.height()) {
            out.maxDifference = 255;
            return out;
        }
        int lo = 255, hi = 0;
        for (int y = 2; y < a.height(); y += 7) {
            for (int x = 2; x < a.width(); x += 7) {
                const engine::Color32 p = TexelAt(a, x, y), q = TexelAt(b, x, y);
                for (int i = 0; i < 3; ++i) out.maxDifference = std::max(out.maxDifference, std::abs(int(p[i]) - int(q[i])));
                const int luma = (int(p[0]) + int(p[1]) + int(p[2])) / 3;
                lo = std::min(lo, luma);
                hi = std::max(hi, luma);
            }
        }
        out.lumaSpread = hi - lo;
        return out;
    }

    std::shared_ptr<platform::sim::Handset> m_handset;
};

}  // namespace kavrin::camera_test
