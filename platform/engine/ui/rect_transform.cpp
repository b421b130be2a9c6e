/*
 * Places rectangles relative to their parent's rectangle and writes the result into the ordinary
 * Transform. Anchors, pivot, anchored position and size delta are the source; the local position
 * is derived from them. The last written position and parent are remembered, so a move or
 * reparenting made through the Transform is noticed and taken over instead of undone. Setters
 * therefore capture the subtree under the old layout, change a field, then sync the subtree. A
 * rectangle driven by a canvas takes its size and pose from that canvas instead.
 */
#include "platform/engine/ui/rect_transform.h"

#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/ui/canvas.h"

namespace engine {

RectTransform::RectTransform() = default;
RectTransform::~RectTransform() = default;

RectTransform* RectTransform::Create(std::string name, Transform* parent) {
    ENGINE_ASSERT_MAIN_THREAD();
    GameObject* go = GameObject::Create(std::move(name), parent);
    RectTransform* rt = go->UseTransform<RectTransform>();
    // Puts the pivot on the anchor reference point at z 0 and lays the object out at once.
    rt->SetAnchoredPosition3D(Vector3::zero);
    return rt;
}

// Returns the existing RectTransform if there is one, so repeated calls are harmless; otherwise
// the object's transform is replaced. Null gives null.
RectTransform* RectTransform::Require(GameObject* gameObject) {
    if (!gameObject) return nullptr;
    if (auto* rt = dynamic_cast<RectTransform*>(gameObject->transform())) return rt;
    ENGINE_ASSERT_MAIN_THREAD();
    return gameObject->UseTransform<RectTransform>();
}

// ---- reading ----

Rect RectTransform::ParentRect() const {
    if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
    return Rect::zero;
}

// The point, in the parent's space, from which the anchored position is measured: the pivot's
// place between the two anchors. With a parent spanning x -100 to 100, anchors 0 and 0.5 lie at
// -100 and 0, and a pivot of 0.5 gives -50.
Vector2 RectTransform::AnchorReference() const {
    const Rect pr = ParentRect();
    const Vector2 aMin = pr.min() + Vector2::Scale(pr.size(), m_anchorMin);
    const Vector2 aMax = pr.min() + Vector2::Scale(pr.size(), m_anchorMax);
    return aMin + Vector2::Scale(aMax - aMin, m_pivot);
}

Vector2 RectTransform::CurrentAnchoredPosition() const {
    const Vector2 local(localPosition());
    // A local position or parent other than the recorded one means the object was moved from
    // outside, so the anchored position is worked back from where it is now.
    if (!local.Equals(m_writtenLocal) || parent() != m_writtenParent.get()) {
        return local - AnchorReference();
    }
    return m_anchoredPosition;
}

Vector2 RectTransform::sizeDelta() const {
    if (Canvas* c = drivingCanvas()) return c->RootSize();
    return m_sizeDelta;
}

Vector2 RectTransform::anchoredPosition() const { return CurrentAnchoredPosition(); }

Vector3 RectTransform::anchoredPosition3D() const {
    return Vector3(CurrentAnchoredPosition(), localPosition().z);
}

Vector2 RectTransform::offsetMin() const {
    return anchoredPosition() - Vector2::Scale(sizeDelta(), m_pivot);
}

Vector2 RectTransform::offsetMax() const {
    return anchoredPosition() + Vector2::Scale(sizeDelta(), Vector2::one - m_pivot);
}

// The size is the parent's share between the anchors plus sizeDelta: parent width 200, anchors 0
// to 1 and sizeDelta -20 give 180. The origin is the pivot, so a pivot of 0.5 puts the left edge
// at -90. Without a RectTransform parent the size is sizeDelta alone.
Rect RectTransform::rect() const {
    Vector2 size;
    if (Canvas* c = drivingCanvas()) {
        size = c->RootSize();
    } else {
        const Rect pr = ParentRect();
        size = Vector2::Scale(pr.size(), m_anchorMax - m_anchorMin) + m_sizeDelta;
    }
    return Rect(-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    const Rect r = rect();
    return {Vector3(r.xMin(), r.yMin(), 0.0f), Vector3(r.xMin(), r.yMax(), 0.0f),
            Vector3(r.xMax(), r.yMax(), 0.0f), Vector3(r.xMax(), r.yMin(), 0.0f)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() {
    SyncLayout();
    auto corners = GetLocalCorners();
    const Matrix4x4 m = localToWorldMatrix();
    for (auto& c : corners) c = m.MultiplyPoint3x4(c);
    return corners;
}

// ---- writing ----

void RectTransform::Changed() {
    SyncSubtree();
}

void RectTransform::SetAnchorMin(const Vector2& v) {
    // Must come before the field changes: outside moves are measured against the old anchors and
    // sizes, and the descendants' reference points depend on this rectangle too.
    CaptureSubtree();
    m_anchorMin = v;
    Changed();
}

void RectTransform::SetAnchorMax(const Vector2& v) {
    CaptureSubtree();
    m_anchorMax = v;
    Changed();
}

void RectTransform::SetAnchors(const Vector2& min, const Vector2& max) {
    CaptureSubtree();
    m_anchorMin = min;
    m_anchorMax = max;
    Changed();
}

void RectTransform::SetPivot(const Vector2& v) {
    CaptureSubtree();
    m_pivot = v;
    Changed();
}

void RectTransform::SetAnchoredPosition(const Vector2& v) {
    // Recording the current local position makes the sync trust the value set next, not an earlier
    // outside move.
    CaptureSubtree();
    // This value wins over any move made through the Transform.
    m_anchoredPosition = v;
    Changed();
}

void RectTransform::SetAnchoredPosition3D(const Vector3& v) {
    Vector3 lp = localPosition();
    // Depth has no anchored counterpart; it lives in the local position, and the sync leaves it
    // alone.
    lp.z = v.z;
    SetLocalPosition(lp);
    SetAnchoredPosition(Vector2(v));
}

void RectTransform::SetSizeDelta(const Vector2& v) {
    CaptureSubtree();
    m_sizeDelta = v;
    Changed();
}

void RectTransform::SetOffsetMin(const Vector2& v) {
    const Vector2 offset = v - offsetMin();
    CaptureSubtree();
    // Moves the lower left corner and leaves the upper right in place. With width 100, pivot 0.5
    // and position 0, raising offsetMin.x from -50 to -30 gives position 10 and width 80, so the
    // right edge stays at 50.
    m_anchoredPosition += Vector2::Scale(offset, Vector2::one - m_pivot);
    m_sizeDelta -= offset;
    Changed();
}

void RectTransform::SetOffsetMax(const Vector2& v) {
    const Vector2 offset = v - offsetMax();
    CaptureSubtree();
    // The mirror case: the lower left corner stays, so the pivot moves by its own share of the
    // growth.
    m_anchoredPosition += Vector2::Scale(offset, m_pivot);
    m_sizeDelta += offset;
    Changed();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    const Rect pr = ParentRect();
    Vector2 sd = m_sizeDelta;
    // Solves the size formula of rect() for sizeDelta: a size of 150 in a parent 200 wide with
    // anchors 0 to 1 needs -50. The other axis keeps its value.
    sd[i] = size - pr.size()[i] * (m_anchorMax[i] - m_anchorMin[i]);
    SetSizeDelta(sd);
}

void RectTransform::StretchToParent() {
    CaptureSubtree();
    m_anchorMin = Vector2::zero;
    m_anchorMax = Vector2::one;
    m_sizeDelta = Vector2::zero;
    // This captures again, but positions are already recorded, so it changes nothing, and the
    // subtree is synced once with all the new values.
    SetAnchoredPosition(Vector2::zero);
}

void RectTransform::CopyLocalFrom(const Transform& other) {
    Transform::CopyLocalFrom(other);
    // Keep the place the object had: whatever anchors imply, it stays put.
    m_anchoredPosition = Vector2(localPosition()) - AnchorReference();
    // Marks the copied position as our own, so the next read does not take it for an outside move.
    m_writtenLocal = Vector2(localPosition());
    m_writtenParent = Ref<Transform>(parent());
}

// ---- keeping the Transform in step ----

void RectTransform::SyncSelf() {
    if (Canvas* c = drivingCanvas()) {
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
        c->ComputeRootPose(&position, &rotation, &scale);
        SetPosition(position);
        SetRotation(rotation);
        const Transform* p = parent();
        const Vector3 ps = p ? p->lossyScale() : Vector3::one;
        // The canvas gives a world scale, so the parent's is divided out: 1 under a parent scaled
        // by 2 becomes 0.5. A zero parent scale is skipped to avoid dividing by zero.
        SetLocalScale(Vector3(ps.x != 0 ? scale.x / ps.x : scale.x,
                              ps.y != 0 ? scale.y / ps.y : scale.y,
                              ps.z != 0 ? scale.z / ps.z : scale.z));
        m_writtenLocal = Vector2(localPosition());
        m_writtenParent = Ref<Transform>(parent());
        m_anchoredPosition = m_writtenLocal - AnchorReference();
        return;
    }
    // Takes over any outside move before the position is rewritten, so syncing twice in a row
    // gives the same place.
    m_anchoredPosition = CurrentAnchoredPosition();
    const Vector2 xy = AnchorReference() + m_anchoredPosition;
    const Vector3 lp = localPosition();
    SetLocalPosition(Vector3(xy.x, xy.y, lp.z));
    m_writtenLocal = xy;
    m_writtenParent = Ref<Transform>(parent());
}

void RectTransform::Capture() {
    m_anchoredPosition = CurrentAnchoredPosition();
    m_writtenLocal = Vector2(localPosition());
    m_writtenParent = Ref<Transform>(parent());
}

void RectTransform::CaptureSubtree() {
    ForEachInSubtree([](RectTransform& rt) { rt.Capture(); });
}

void RectTransform::SyncLayout() {
    std::vector<RectTransform*> chain;
    for (Transform* t = this; t; t = t->parent()) {
        if (auto* rt = dynamic_cast<RectTransform*>(t)) chain.push_back(rt);
    }
    // Outermost first: a canvas-driven rectangle sets a world pose and divides by its parent's
    // scale, so the ancestors must be settled. Siblings and children are not touched.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->SyncSelf();
}

void RectTransform::SyncSubtree() {
    ForEachInSubtree([](RectTransform& rt) { rt.SyncSelf(); });
}

// Calls fn on this rectangle and on those below it, passing through plain Transforms on the way.
// The stack holds raw pointers, so fn must not destroy objects of the subtree.
template <typename Fn>
void RectTransform::ForEachInSubtree(Fn fn) {
    fn(*this);
    GameObject* go = gameObject();
    if (!go) return;
    // Parents before their children.
    std::vector<Transform*> stack;
    for (const auto& child : go->children()) stack.push_back(child->transform());
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        if (auto* rt = dynamic_cast<RectTransform*>(t)) fn(*rt);
        for (const auto& child : t->gameObject()->children()) stack.push_back(child->transform());
    }
}

void RectTransform::SetDrivingCanvas(Canvas* canvas) {
    m_drivingCanvas = Ref<Canvas>(canvas);
    if (canvas && canvas->DrivesRoot()) m_pivot = Vector2(0.5f, 0.5f);
}

Canvas* RectTransform::drivingCanvas() const {
    Canvas* c = m_drivingCanvas.get();
    // Asked anew each time: when the canvas stops driving, the rectangle's own sizeDelta, kept all
    // along, applies again.
    return (c && c->DrivesRoot()) ? c : nullptr;
}

}  // namespace engine
