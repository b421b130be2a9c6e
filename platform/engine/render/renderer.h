#pragma once
// Renderer: the base of the components that cameras draw (MeshRenderer,
// LineRenderer).
//
// A renderer is drawn by every camera whose cullingMask includes its object's
// layer, while it is enabled and its object active. `sharedMaterial` is the
// material as assigned (possibly shared with other renderers); `material()`
// gives this renderer its own copy on first use and returns it from then on,
// so changing it (a mark's "_EmissionColor") changes this renderer only.
// A renderer without a material draws with a white "Unlit/Color" default.
//
// Ownership: the scene object owns the component; materials are shared
// assets. Thread rule: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/bounds.h"
#include "platform/engine/render/material.h"

namespace engine {

class Renderer : public Component {
public:
    Renderer();
    ~Renderer() override;

    const std::shared_ptr<Material>& sharedMaterial() const { return m_sharedMaterial; }
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // This renderer's own material (copied from the shared one, or a new
    // default material, on first use).
    const std::shared_ptr<Material>& material();
    // Same as SetSharedMaterial: the renderer uses `material` as given.
    void SetMaterial(std::shared_ptr<Material> material) { SetSharedMaterial(std::move(material)); }

    // World-space box around what it draws (empty at the object's position
    // when there is nothing to draw).
    virtual Bounds bounds() const = 0;

    // The renderers currently enabled on active objects, in the order they
    // were enabled.
    static const std::vector<Renderer*>& enabledRenderers();

    // Register with and leave the list of enabled renderers: subclasses that
    // override them must call them.
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<Material> m_sharedMaterial;
    bool m_ownsMaterial = false;
};

}  // namespace engine
