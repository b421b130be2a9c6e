/*
 * Fills in whichever of the caller's mesh, filter and renderer is still unset, so a component can
 * call it every frame and pay for creation once. Components already on the object are taken over
 * before new ones are added.
 */
#include "veyla/navigation/mesh_drawing.h"

#include "platform/engine/game_object.h"
#include "platform/engine/render/material.h"

namespace veyla::navigation {

void EnsureMeshDrawing(engine::Component& owner, const std::string& name, const std::string& shader,
                       const engine::Color& color, std::shared_ptr<engine::Mesh>& mesh,
                       engine::Ref<engine::MeshFilter>& filter, engine::Ref<engine::MeshRenderer>& renderer) {
    if (!mesh) {
        mesh = engine::Mesh::Create();
        mesh->SetName(name);
    }
    if (!filter) {
        auto* found = owner.GetComponent<engine::MeshFilter>();
        if (found == nullptr) found = owner.gameObject()->AddComponent<engine::MeshFilter>();
        filter = engine::Ref<engine::MeshFilter>(found);
    }
    // Assigned on every call, so a filter that was found with another mesh switches to the
    // caller's.
    filter->SetSharedMesh(mesh);
    if (!renderer) {
        auto* found = owner.GetComponent<engine::MeshRenderer>();
        // A renderer found on the object keeps its material; shader and colour apply only to one
        // added here.
        if (found == nullptr) {
            found = owner.gameObject()->AddComponent<engine::MeshRenderer>();
            auto material = engine::Material::Create(shader);
            material->SetName(name);
            material->SetColor(color);
            found->SetSharedMaterial(std::move(material));
        }
        renderer = engine::Ref<engine::MeshRenderer>(found);
    }
}

}  // namespace veyla::navigation
