/*
 * Prepares a content object for display by re-binding its materials to this renderer's standard
 * shader and by giving it a fresh ARObject. ReplaceEditorStandardShader gathers the renderers and
 * hands each to RepairRenderer; CheckARObjectScripts works independently of both.
 */
#include "veyla/content/content_utils.h"

#include <set>

#include "platform/engine/debug.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh_renderer.h"
#include "veyla/content/ar_object.h"
#include "veyla/content/ar_object_utilities.h"

namespace veyla::content {

// Changes the shared material itself, so other renderers using it see the change. A repaired
// material still matches the name test, so a second call returns true again and changes nothing
// further.
bool Utils::RepairRenderer(engine::Renderer& renderer) {
    const std::shared_ptr<engine::Material>& material = renderer.sharedMaterial();
    if (!material || !material->shader()) return false;
    const std::string& shader = material->shader()->name();
    if (shader != "Standard" && shader != "Hidden/InternalErrorShader") return false;
    // Read before the shader is swapped and set again afterwards, so the material keeps its queue
    // whatever the swap does.
    const int queue = material->renderQueue();
    material->SetShader(engine::Shader::Find("Standard"));
    material->SetRenderQueue(queue);
    return true;
}

void Utils::ReplaceEditorStandardShader(engine::GameObject* object) {
    if (object == nullptr) return;
    engine::Debug::Log("ReplaceEditorStandardShader:" + object->name() + "！！！！");
    // A material shared by several renderers is repaired once.
    std::set<const engine::Renderer*> done;
    for (engine::MeshRenderer* r : object->GetComponentsInChildren<engine::MeshRenderer>(false)) {
        if (done.insert(r).second) RepairRenderer(*r);
    }
    for (engine::Renderer* r : object->GetComponents<engine::Renderer>()) {
        if (done.insert(r).second) RepairRenderer(*r);
    }
}

void Utils::CheckARObjectScripts(engine::GameObject* object) {
    if (object == nullptr) return;
    if (auto* existing = object->GetComponent<ARObject>()) {
        // Removed at once, so the old component is gone before the new one is added.
        engine::DestroyImmediate(existing);
        if (auto* utilities = object->GetComponent<ARObjectUtilities>()) engine::DestroyImmediate(utilities);
    }
    object->AddComponent<ARObject>();
}

}  // namespace veyla::content
