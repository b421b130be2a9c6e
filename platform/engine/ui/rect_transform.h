#pragma once
// RectTransform: the transform of a UI element — a rectangle placed relative
// to its parent's rectangle.
//
// Layout, in the parent's local space (the parent's rect(); a zero rect when
// the parent is not a RectTransform or there is none):
//   * the anchors (anchorMin, anchorMax, normalized to the parent's rect) mark
//     a reference area of the parent: one point when they are equal, a
//     stretched area when not;
//   * the element's size is that area's size plus sizeDelta;
//   * pivot (normalized to the element's own rect) is the point that sits at
//     anchoredPosition from the anchor reference point (the point of the
//     anchor area at the pivot's proportions);
//   * rect() is the element's rectangle in its own local space, relative to
//     the pivot: (-pivot.x × width, -pivot.y × height, width, height).
// So a parent that changes size keeps anchored children at their anchors,
// and stretched children stretched. Rotation and scale are the Transform's
// own (local) values and act about the pivot.
//
// Keeping the Transform in step: the Transform's localPosition (x, y) is
// derived from the layout; every setter here brings the element and its
// descendants up to date at once. Moving the element through the Transform
// (SetLocalPosition, SetPosition, a tween) is honoured: the anchored position
// follows the new place. Changes made elsewhere (a parent reparented, the
// screen resized under a canvas) are applied by SyncLayout, which the UI
// systems run before they hit-test or draw, and GetWorldCorners runs for the
// chain it reads. Reparenting keeps what Transform::SetParent keeps (the
// world pose, or the local position) and the anchored position is read anew
// against the new parent.
//
// A new element (Create) has anchors and pivot at the centre, size 100 × 100
// and anchored position zero.
//
// Thread rule: main thread only.

#include <array>
#include <string>

#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"

namespace engine {

class Canvas;
class GameObject;

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    RectTransform();
    ~RectTransform() override;

    // A new active UI object named `name` under `parent` (or at the scene
    // root), with a RectTransform at its defaults.
    static RectTransform* Create(std::string name, Transform* parent = nullptr);
    // The object's RectTransform, swapped in (keeping the local pose) when it
    // still has a plain Transform. Null for a null object.
    static RectTransform* Require(GameObject* gameObject);

    const Vector2& anchorMin() const { return m_anchorMin; }
    const Vector2& anchorMax() const { return m_anchorMax; }
    const Vector2& pivot() const { return m_pivot; }
    Vector2 sizeDelta() const;
    Vector2 anchoredPosition() const;
    // The anchored position with the local z.
    Vector3 anchoredPosition3D() const;
    // The lower-left and upper-right corners relative to the anchors.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    // In local space, relative to the pivot (see the top of this file).
    Rect rect() const;

    void SetAnchorMin(const Vector2& v);
    void SetAnchorMax(const Vector2& v);
    void SetAnchors(const Vector2& min, const Vector2& max);
    // Keeps the anchored position, so the rect moves around the new pivot.
    void SetPivot(const Vector2& v);
    void SetAnchoredPosition(const Vector2& v);
    void SetAnchoredPosition3D(const Vector3& v);
    void SetSizeDelta(const Vector2& v);
    void SetOffsetMin(const Vector2& v);
    void SetOffsetMax(const Vector2& v);
    // Makes the size along `axis` equal to `size` with the current anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Fills the parent: anchors (0, 0)–(1, 1), no size delta, at the anchors.
    void StretchToParent();

    // Corners in local space and in world space, in the order bottom-left,
    // top-left, top-right, bottom-right. GetWorldCorners brings the layout of
    // this element and its ancestors up to date first.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners();

    // Applies the layout to this element's Transform and to its ancestors'
    // (anchors against the current parent sizes, canvases against the screen
    // or their camera).
    void SyncLayout();
    // Applies it to this element and every descendant (assumes the ancestors
    // are up to date).
    void SyncSubtree();

    void CopyLocalFrom(const Transform& other) override;

    // ---- driven by a Canvas (root canvases size and place themselves) ----
    void SetDrivingCanvas(Canvas* canvas);
    Canvas* drivingCanvas() const;

private:
    // The parent's rect, or a zero rect.
    Rect ParentRect() const;
    Vector2 AnchorReference() const;
    // Writes localPosition.xy from the anchored position (adopting a move made
    // through the Transform first) for this element only.
    void SyncSelf();
    // The anchored position as the Transform's current place implies it, when
    // that place was set through the Transform; else the stored one.
    Vector2 CurrentAnchoredPosition() const;
    // Takes the current place as the anchored position (before a change of
    // layout, so a move made through the Transform is read against the layout
    // it was made in).
    void Capture();
    void CaptureSubtree();
    template <typename Fn>
    void ForEachInSubtree(Fn fn);
    void Changed();

    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_pivot{0.5f, 0.5f};
    Vector2 m_sizeDelta{100.0f, 100.0f};
    Vector2 m_anchoredPosition{0.0f, 0.0f};
    // localPosition.xy and the parent as this class last saw them: a
    // different value means the element was moved or reparented through the
    // Transform.
    Vector2 m_writtenLocal{0.0f, 0.0f};
    Ref<Transform> m_writtenParent;
    Ref<Canvas> m_drivingCanvas;
};

}  // namespace engine

#include "platform/engine/ui/rect_transform_utility.h"
