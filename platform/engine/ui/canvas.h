#pragma once
// Canvas: the root of a UI hierarchy and how it meets the screen.
//
// Render modes:
//   * ScreenSpaceOverlay — the canvas covers the screen: its rect is the
//     screen size divided by the scale factor and its world x, y are screen
//     pixels (origin bottom-left) at z = 0. Nothing draws it (there is no
//     display); it takes pointer events through the screen directly.
//   * ScreenSpaceCamera — the canvas is a plane `planeDistance` in front of
//     `worldCamera`, facing it and sized to fill its view exactly: rect = the
//     camera's pixel size / scale factor, so a canvas point and the screen
//     point of the camera's target coincide. The camera draws it (its
//     images and raw images) in its renders; pointer events go through the
//     camera's conversions. Without a camera it behaves as an overlay.
//   * WorldSpace — the canvas keeps its own transform and size; it is drawn
//     by every camera that sees its layer and takes events through
//     `worldCamera` (or the main camera).
// Screen-space root canvases drive their own RectTransform (size, place,
// scale); its setters have no lasting effect there.
//
// Sorting: canvases draw and take events in `sortingOrder` (higher on top);
// overlay canvases lie above camera-rendered ones. A canvas nested in another
// belongs to its parent's order unless it sets overrideSorting, which makes
// it sort by its own sortingOrder. Within a canvas, later elements in the
// hierarchy (later siblings, children after parents) lie on top.
//
// The scale factor comes from a CanvasScaler on the same object, else from
// SetScaleFactor (1 by default). Nested canvases use their root's.
//
// Adding a Canvas gives its object a RectTransform. Enabled canvases are
// tracked for the event system and the camera pass (ActiveCanvases).
//
// Thread rule: main thread only.

#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"

namespace engine {

class Camera;
class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
public:
    Canvas();
    ~Canvas() override;

    RenderMode renderMode() const { return m_renderMode; }
    void SetRenderMode(RenderMode mode);
    Camera* worldCamera() const { return m_worldCamera.get(); }
    void SetWorldCamera(Camera* camera);
    float planeDistance() const { return m_planeDistance; }
    void SetPlaneDistance(float distance);
    int sortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }
    bool overrideSorting() const { return m_overrideSorting; }
    void SetOverrideSorting(bool on) { m_overrideSorting = on; }

    // Scale factor of the canvas (see the top of this file).
    float scaleFactor() const;
    void SetScaleFactor(float factor);

    // No enabled canvas among the parents.
    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    RectTransform* rectTransform() const;

    // The camera through which screen points meet this canvas: null for
    // overlay canvases (and camera canvases without a camera).
    Camera* eventCamera() const;
    // The render mode in effect (a camera canvas without a camera is an
    // overlay); nested canvases report their root's.
    RenderMode effectiveRenderMode() const;
    // The pixel size of what the canvas covers: the screen, or the camera's
    // target.
    Vector2 pixelSize() const;

    // Brings every enabled canvas's layout up to date: root placement, anchors
    // against parent sizes, aspect-ratio fitters.
    static void ForceUpdateCanvases();
    // The enabled canvases on active objects, in hierarchy order.
    static std::vector<Canvas*> ActiveCanvases();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // ---- for RectTransform ----
    // Whether this canvas sizes and places its own RectTransform now.
    bool DrivesRoot() const;
    Vector2 RootSize() const;
    void ComputeRootPose(Vector3* position, Quaternion* rotation, Vector3* scale) const;

private:
    void Drive();

    RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> m_worldCamera;
    float m_planeDistance = 100.0f;
    int m_sortingOrder = 0;
    bool m_overrideSorting = false;
    float m_scaleFactor = 1.0f;
};

}  // namespace engine
