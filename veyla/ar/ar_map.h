#pragma once
// ARMap: one point-cloud map under an AR space. It loads the map into the
// localization library, shows the map's points as a point mesh, and
// registers the map with its space under its native handle and, when it has
// one, under its service map id, so that results of either localization
// path find the space to move (ar_space.h).
//
// Lifecycle: on creation it finds the ARSpace on its own object or a parent,
// or makes a new object "AR Space" with one and moves itself under it. On
// enable it builds the mesh and loads `mapFile` when one is set; on disable
// it frees the map. The download flow calls FreeMap() before fetching a new
// map and LoadMap(bytes) with the fetched bytes.
//
// `OnFirstLocalization` fires once per load, with the handle that localized.
//
// Thread rule: main thread only. Loading and the point fetch run in the
// calling frame. Ownership: the mesh, filter and renderer belong to the
// map's object.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"

namespace engine {
class Mesh;
class MeshFilter;
class MeshRenderer;
}  // namespace engine

namespace veyla {

class ARSpace;

// Carries the map handle that localized.
using MapLocalizedEvent = engine::Signal<std::int32_t>;

enum class RenderMode { DoNotRender = 0, EditorOnly = 1, EditorAndRuntime = 2 };

using MapBytes = std::vector<std::uint8_t>;

class ARMap : public engine::Component {
  public:
    static constexpr int MAX_VERTICES = 65535;

    // Scene settings.
    RenderMode renderMode = RenderMode::EditorOnly;
    // The map file stored with the scene (none: only fetched bytes load).
    std::shared_ptr<const MapBytes> mapFile;
    engine::Color color{0.57f, 0.93f, 0.12f, 1.0f};
    MapLocalizedEvent OnFirstLocalization;

    // Sets the service id; takes effect at the next LoadMap / FreeMap.
    void SetServerMapId(std::int32_t id) { m_ServerMapId = id; }

    // Unloads the map and unregisters it (handle and service id).
    virtual void FreeMap();
    // Forgets that the map has localized once.
    virtual void Reset();
    // Loads `mapBytes`, or `mapFile` without bytes, when nothing is loaded,
    // then shows and registers the loaded map. A call while a map is
    // loaded loads nothing new and registers that map once more. Returns
    // the native handle (negative: nothing loaded).
    virtual std::int32_t LoadMap(std::optional<std::span<const std::uint8_t>> mapBytes = std::nullopt);

    void InitMesh();
    void CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints);
    void CreateCloud(std::span<const std::array<float, 3>> points, int totalPoints,
                     const engine::Matrix4x4& offset);
    // Fires OnFirstLocalization the first time after creation or Reset().
    void NotifySuccessfulLocalization(std::int32_t mapHandle);

    engine::Transform* root() const { return m_Root.get(); }
    std::int32_t mapHandle() const { return m_MapHandle; }
    std::int32_t serverMapId() const { return m_ServerMapId; }
    ARSpace* arSpace() const;
    const std::shared_ptr<engine::Mesh>& mesh() const { return m_Mesh; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void RegisterUnder(std::int32_t key);

    std::int32_t m_ServerMapId = -1;
    std::shared_ptr<engine::Mesh> m_Mesh;
    engine::Ref<engine::MeshFilter> m_MeshFilter;
    engine::Ref<engine::MeshRenderer> m_MeshRenderer;
    engine::Ref<ARSpace> m_ARSpace;
    bool m_LocalizedOnce = false;
    std::int32_t m_MapHandle = -1;
    engine::Ref<engine::Transform> m_Root;
};

}  // namespace veyla
