#pragma once
// Transform: position, rotation and scale of a scene object, and its place in
// the hierarchy. Local values are stored; world values are derived from the
// parents on each read (metres, left-handed, Y up).
//
// Thread rule: main thread only.

#include <cstdint>
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"

namespace engine {

class Transform : public Component {
public:
    Transform();
    ~Transform() override;

    const Vector3& localPosition() const { return m_localPosition; }
    const Quaternion& localRotation() const { return m_localRotation; }
    const Vector3& localScale() const { return m_localScale; }
    void SetLocalPosition(const Vector3& p) {
        m_localPosition = p;
        NoteChange();
    }
    void SetLocalRotation(const Quaternion& q) {
        m_localRotation = q;
        NoteChange();
    }
    void SetLocalScale(const Vector3& s) {
        m_localScale = s;
        NoteChange();
    }
    Vector3 localEulerAngles() const;
    void SetLocalEulerAngles(const Vector3& degrees);

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    Vector3 eulerAngles() const;
    void SetPosition(const Vector3& p);
    void SetRotation(const Quaternion& q);
    void SetEulerAngles(const Vector3& degrees);
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

    Vector3 forward() const;
    Vector3 up() const;
    Vector3 right() const;

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const;
    Vector3 InverseTransformDirection(const Vector3& d) const;

    void Translate(const Vector3& delta, bool worldSpace = false);
    void Rotate(const Vector3& eulerDegrees, bool worldSpace = false);
    void LookAt(const Vector3& target, const Vector3& worldUp = Vector3(0, 1, 0));

    // Hierarchy.
    Transform* parent() const;
    // Moves this object under `parent` (null: the scene root). With
    // `worldPositionStays` the world pose is kept, else the local one.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int index) const;
    // The child at `path` ("a" or "a/b"), inactive ones included, or null.
    Transform* Find(std::string_view path) const;
    // The first descendant named `name`, depth first, or null.
    Transform* FindDeep(std::string_view name) const;
    Transform* root() const;
    bool IsChildOf(const Transform* other) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling();
    void SetAsLastSibling();
    void DetachChildren();

    // Copies the local values of `other` (used when a transform is replaced).
    virtual void CopyLocalFrom(const Transform& other);

    // Change counting. changeCount() grows whenever this transform's local
    // or world pose may have changed: a change of its own local values, of a
    // parent's, or of its parent. Equal counts mean an unchanged pose.
    std::uint64_t changeCount() const { return m_changes; }
    // A watched transform also grows watchedChangeCount() whenever its own
    // count grows, so that a watcher of many transforms learns with one
    // read that none of them moved. Watching lasts for the transform's
    // lifetime (and passes to a replacing transform).
    void Watch() { m_watched = true; }
    bool watched() const { return m_watched; }
    static std::uint64_t watchedChangeCount() { return s_watchedChanges; }

private:
    // Counts a change of this transform's pose and of every descendant's.
    void NoteChange();

    std::uint64_t m_changes = 0;
    bool m_watched = false;
    static inline std::uint64_t s_watchedChanges = 0;

    Vector3 m_localPosition{0, 0, 0};
    Quaternion m_localRotation{0, 0, 0, 1};
    Vector3 m_localScale{1, 1, 1};
};

}  // namespace engine
