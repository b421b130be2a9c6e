#pragma once
// Test helpers shared by the render tests: a clean engine with a camera that
// renders into a small target, quad meshes, and pixel checks.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"

namespace engine::render_test {

class RenderFixture : public testing_support::EngineFixture {
protected:
    // A camera at the origin looking down +Z, clearing to opaque black, with a
    // width × height target with a depth buffer.
    Camera* MakeCamera(int width, int height, float fov = 90.0f) {
        auto* go = GameObject::Create("Main Camera");
        go->SetTag("MainCamera");
        auto* cam = go->AddComponent<Camera>();
        cam->SetFieldOfView(fov);
        cam->SetBackgroundColor(Color::black);
        cam->SetTargetTexture(RenderTexture::Create(width, height, 24));
        return cam;
    }

    // A quad of `size` in the XY plane centred at `centre`, facing the camera.
    static std::shared_ptr<Mesh> QuadMesh(const Vector2& size) {
        auto mesh = Mesh::Create();
        const float hx = size.x / 2, hy = size.y / 2;
        mesh->SetVertices({{-hx, -hy, 0}, {-hx, hy, 0}, {hx, hy, 0}, {hx, -hy, 0}});
        mesh->SetUVs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3});
        return mesh;
    }

    GameObject* MakeQuad(const std::string& name, const Vector3& centre, const Vector2& size,
                         const Color& color, const std::string& shader = "Unlit/Color") {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(centre);
        go->AddComponent<MeshFilter>()->SetMesh(QuadMesh(size));
        auto material = Material::Create(shader);
        material->SetColor(color);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
        return go;
    }

    // Log lines containing `part`.
    size_t LogsContaining(std::string_view part) {
        size_t n = 0;
        for (const auto& text : logs().Texts()) n += text.find(part) != std::string::npos;
        return n;
    }

    static Color32 Pixel(const Camera* cam, int x, int y) {
        return cam->targetTexture()->GetPixel32(x, y);
    }
};

inline ::testing::AssertionResult SamePixel(const Color32& actual, const Color32& expected, int tolerance = 0) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance)
            return ::testing::AssertionFailure() << actual.ToString() << " is not " << expected.ToString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace engine::render_test
