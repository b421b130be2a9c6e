#pragma once
// RectMask2D: clips the UI elements under it to its own rectangle.
//
// Elements below an enabled mask (its own object included) take pointer
// events only inside the mask's rectangle and are drawn only inside it. A
// scroll list puts one on its viewport so rows scrolled out of view are
// neither seen nor hit. Masks nest: all of them clip.
//
// Thread rule: main thread only.

#include <optional>

#include "platform/engine/component.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"

namespace engine {

class Camera;
class GameObject;
class RectTransform;

class RectMask2D : public Component {
public:
    RectTransform* rectTransform() const;

    // Whether `screenPoint` lies inside every enabled mask above `go`.
    static bool PointPassesMasks(const GameObject* go, const Vector2& screenPoint,
                                 const Camera* eventCamera);
    // The screen-space rectangle that the masks above `go` leave visible, or
    // none when no mask applies. An empty rect when they leave nothing.
    static std::optional<Rect> ScreenClip(const GameObject* go, const Camera* camera);

    void Awake() override;
};

}  // namespace engine
