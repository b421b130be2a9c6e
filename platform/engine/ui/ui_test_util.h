#pragma once
// Small builders for the UI tests: canvases and elements laid out by anchors.

#include <string>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine::ui_test {

// An overlay canvas over the default 1080 × 1920 screen.
inline Canvas* MakeOverlay(const std::string& name = "Canvas", int sortingOrder = 0) {
    RectTransform* rt = RectTransform::Create(name);
    Canvas* c = rt->gameObject()->AddComponent<Canvas>();
    c->SetSortingOrder(sortingOrder);
    return c;
}

// An element under `parent` spanning the anchors, grown by `sizeDelta`.
template <typename T>
T* Element(Transform* parent, const std::string& name, Vector2 anchorMin, Vector2 anchorMax,
           Vector2 sizeDelta = Vector2::zero, Vector2 position = Vector2::zero) {
    RectTransform* rt = RectTransform::Create(name, parent);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetSizeDelta(sizeDelta);
    rt->SetAnchoredPosition(position);
    return rt->gameObject()->AddComponent<T>();
}

inline std::vector<std::string> NamesAt(const Vector2& p) {
    std::vector<std::string> names;
    for (const auto& r : EventSystem::RaycastAll(p)) names.push_back(r.name);
    return names;
}

}  // namespace engine::ui_test
