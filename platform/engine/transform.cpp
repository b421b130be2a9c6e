/*
 * Derives world poses from stored local values by walking up the parent chain, and converts
 * world-space writes back into local ones. World values are not cached, so a read costs more the
 * deeper the object sits, and a parent's move shows at once. Pose setters finish with NoteChange,
 * which counts the change across the whole subtree. The hierarchy itself belongs to GameObject;
 * parent, child and sibling calls go through it.
 */
#include "platform/engine/transform.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace engine {

Transform::Transform() = default;
Transform::~Transform() = default;

Vector3 Transform::localEulerAngles() const { return m_localRotation.eulerAngles(); }
void Transform::SetLocalEulerAngles(const Vector3& degrees) {
    m_localRotation = Quaternion::Euler(degrees);
    NoteChange();
}

// Recurses because a descendant's world pose depends on this one, so a write costs time in
// proportion to the subtree. The shared counter rises once per watched transform reached: moving a
// parent with two watched children adds 2.
void Transform::NoteChange() {
    ++m_changes;
    if (m_watched) ++s_watchedChanges;
    if (GameObject* go = gameObject()) {
        for (const auto& child : go->children()) {
            if (Transform* t = child->transform()) t->NoteChange();
        }
    }
}

Vector3 Transform::position() const {
    const Transform* p = parent();
    // The local position is expressed in the parent's space, so this object's own rotation and
    // scale play no part.
    return p ? p->localToWorldMatrix().MultiplyPoint3x4(m_localPosition) : m_localPosition;
}

Quaternion Transform::rotation() const {
    const Transform* p = parent();
    return p ? p->rotation() * m_localRotation : m_localRotation;
}

Vector3 Transform::lossyScale() const {
    const Transform* p = parent();
    // Multiplies axis by axis, so (2,1,1) over (3,1,1) gives (6,1,1). Skew from a rotated child
    // under an uneven parent scale is not represented.
    return p ? Vector3::Scale(p->lossyScale(), m_localScale) : m_localScale;
}

Vector3 Transform::eulerAngles() const { return rotation().eulerAngles(); }

void Transform::SetPosition(const Vector3& p) {
    const Transform* par = parent();
    // Under an unrotated, unscaled parent at (5,0,0), a world position of (7,0,0) is stored as
    // (2,0,0).
    m_localPosition = par ? par->worldToLocalMatrix().MultiplyPoint3x4(p) : p;
    NoteChange();
}

void Transform::SetRotation(const Quaternion& q) {
    const Transform* par = parent();
    // World rotation is parent * local, so the inverse must stand on the left to cancel the
    // parent.
    m_localRotation = par ? Quaternion::Inverse(par->rotation()) * q : q;
    NoteChange();
}

void Transform::SetEulerAngles(const Vector3& degrees) { SetRotation(Quaternion::Euler(degrees)); }

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    SetPosition(p);
    SetRotation(q);
}

Vector3 Transform::forward() const { return rotation() * Vector3::forward; }
Vector3 Transform::up() const { return rotation() * Vector3::up; }
Vector3 Transform::right() const { return rotation() * Vector3::right; }

Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale);
    const Transform* p = parent();
    // The parent's matrix goes on the left so that the local transform applies first.
    return p ? p->localToWorldMatrix() * local : local;
}

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

Vector3 Transform::TransformPoint(const Vector3& p) const {
    return localToWorldMatrix().MultiplyPoint3x4(p);
}
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return worldToLocalMatrix().MultiplyPoint3x4(p);
}
// Applies rotation only, so unlike TransformPoint it ignores position and scale.
Vector3 Transform::TransformDirection(const Vector3& d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(const Vector3& d) const {
    return Quaternion::Inverse(rotation()) * d;
}

void Transform::Translate(const Vector3& delta, bool worldSpace) {
    SetPosition(position() + (worldSpace ? delta : TransformDirection(delta)));
}

void Transform::Rotate(const Vector3& eulerDegrees, bool worldSpace) {
    Quaternion r = Quaternion::Euler(eulerDegrees);
    if (worldSpace) {
        // Multiplying on the left turns about world axes; on the right, as below, about the
        // object's own axes, which needs no parent conversion.
        SetRotation(r * rotation());
    } else {
        m_localRotation = m_localRotation * r;
        NoteChange();
    }
}

void Transform::LookAt(const Vector3& target, const Vector3& worldUp) {
    Vector3 dir = target - position();
    // The length is squared, so targets nearer than 1e-6 give no usable direction and the rotation
    // stays as it is.
    if (dir.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Transform* Transform::parent() const {
    GameObject* go = gameObject();
    // A parent object without a transform counts as no parent, so local values are then taken as
    // world values.
    return (go && go->parent()) ? go->parent()->transform() : nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (!go) return;
    // Read before Reparent, since these values are derived from the old parent chain.
    Vector3 p = position();
    Quaternion q = rotation();
    Vector3 s = lossyScale();
    go->Reparent(newParent ? newParent->gameObject() : nullptr);
    if (worldPositionStays) {
        SetPosition(p);
        SetRotation(q);
        Transform* par = parent();
        if (par) {
            Vector3 ps = par->lossyScale();
            // A world scale of 6 under a parent scale of 2 gives a local 3. An axis where the
            // parent's scale is 0 cannot be divided out and keeps the world value.
            m_localScale = Vector3(ps.x != 0 ? s.x / ps.x : s.x, ps.y != 0 ? s.y / ps.y : s.y,
                                   ps.z != 0 ? s.z / ps.z : s.z);
        } else {
            m_localScale = s;
        }
    }
    // Needed even when the local values are kept, because the new parent changes the world pose.
    NoteChange();
}

int Transform::childCount() const {
    GameObject* go = gameObject();
    return go ? static_cast<int>(go->children().size()) : 0;
}

Transform* Transform::GetChild(int index) const {
    GameObject* go = gameObject();
    if (!go || index < 0 || index >= childCount()) return nullptr;
    return go->children()[static_cast<size_t>(index)]->transform();
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    // Empty parts are skipped, so "a//b/" is read as "a", "b", and an empty path returns this
    // transform.
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (const auto& child : current->gameObject()->children()) {
            if (child->name() == part) {
                next = child->transform();
                // The first match is final: if two children are named "a" and only the second has
                // a "b", "a/b" gives null.
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<Transform*>(current);
}

Transform* Transform::FindDeep(std::string_view name) const {
    for (const auto& child : gameObject()->children()) {
        if (child->name() == name) return child->transform();
        // Searches this child's whole subtree before the next sibling, so a deep match here wins
        // over a later direct child.
        if (Transform* t = child->transform()->FindDeep(name)) return t;
    }
    return nullptr;
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (Transform* p = t->parent()) t = p;
    return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* other) const {
    // Starts at this transform, so it counts as its own child; a null other gives false.
    for (const Transform* t = this; t; t = t->parent()) {
        if (t == other) return true;
    }
    return false;
}

int Transform::GetSiblingIndex() const { return gameObject()->SiblingIndex(); }
void Transform::SetSiblingIndex(int index) { gameObject()->SetSiblingIndex(index); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }
// An index far beyond any realistic child count; landing last relies on GameObject treating it as
// the end.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

void Transform::DetachChildren() {
    // The loop ends because each SetParent takes the last child off the list; by default the child
    // keeps its world pose.
    GameObject* go = gameObject();
    while (!go->children().empty()) go->children().back()->transform()->SetParent(nullptr);
}

void Transform::CopyLocalFrom(const Transform& other) {
    m_localPosition = other.m_localPosition;
    m_localRotation = other.m_localRotation;
    m_localScale = other.m_localScale;
    // Watching can be gained here but not lost. m_changes is not copied; it keeps its own count
    // and grows through NoteChange.
    m_watched = m_watched || other.m_watched;
    NoteChange();
}

}  // namespace engine
