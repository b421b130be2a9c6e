/*
 * Expands a renderer's world into scene objects under one root, giving each surface a textured
 * quad and a thin box collider. Children are created in surface order, which also selects the
 * matching entry of the renderer's textures.
 */
#include "platform/sim/world_scene.h"

#include "platform/engine/physics/box_collider.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"

namespace platform::sim {

using engine::Vector3;

engine::GameObject* BuildWorldScene(const WorldRenderer& renderer, int layer,
                                    engine::Transform* parent, const std::string& name) {
    engine::GameObject* root = engine::GameObject::Create(name, parent);
    root->SetLayer(layer);
    const auto& surfaces = renderer.world().surfaces();
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const Surface& s = surfaces[i];
        const Vector3 right = s.u.normalized(), up = s.v.normalized();
        // Half the edge lengths, because the quad is centred on its transform: a 3 m by 2 m
        // surface gives a = 1.5 and b = 1.
        const float a = s.u.magnitude() / 2, b = s.v.magnitude() / 2;
        engine::GameObject* go =
            engine::GameObject::Create(s.element + "/" + s.part, root->transform());
        go->SetLayer(layer);
        go->transform()->SetPositionAndRotation(
            s.Centre(),
            engine::Quaternion::FromOrthonormalBasis(right, up, Vector3::Cross(right, up)));
        auto mesh = engine::Mesh::Create();
        mesh->SetName(go->name());
        // Same corner order as Surface::Corner, so the texture coordinates below land as they do
        // in WorldRenderer::Render.
        mesh->SetVertices({{-a, -b, 0}, {a, -b, 0}, {a, b, 0}, {-a, b, 0}});
        mesh->SetUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3});
        go->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
        auto material = engine::Material::Create("Unlit/Texture");
        material->SetMainTexture(renderer.textures()[i]);
        go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
        auto* collider = go->AddComponent<engine::BoxCollider>();
        // The 2 mm thickness is centred on the surface, so the collider stands out 1 mm on either
        // side.
        collider->SetSize({2 * a, 2 * b, 0.002f});
    }
    return root;
}

}  // namespace platform::sim
