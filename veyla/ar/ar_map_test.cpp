/*
 * Runs ARMap against the real registries and the native map library, using small generated maps.
 * The fixture's helpers build a space and a map under it, and the map has already loaded by the
 * time a test receives it. The tests then follow handles, mesh contents and the space's map count
 * through load, reload, free and disable. Failed loads, maps without a file and the render modes
 * are covered as well.
 */
#include "veyla/ar/ar_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/poseplugin/core.h"
#include "testing/engine_fixture.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/test_maps.h"

namespace veyla {
namespace {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;

class ARMapTest : public testing_support::EngineFixture {
  protected:
    // A space with a map under it, built dormant so that the map's settings
    // are in place before it wakes (as a scene's stored values are).
    ARMap* AddMap(GameObject* spaceObject, std::shared_ptr<const MapBytes> file, int serverId = -1,
                  Vector3 localPosition = {0, 0, 0}) {
        // A dormant object does not wake when the component is added. Waking, enabling and the
        // first load all happen inside Resume(), so file, service id and position must be set
        // before it.
        GameObject* go = GameObject::CreateDormant("Map", spaceObject ? spaceObject->transform() : nullptr);
        go->transform()->SetLocalPosition(localPosition);
        ARMap* map = go->AddComponent<ARMap>();
        map->mapFile = std::move(file);
        map->SetServerMapId(serverId);
        go->Resume();
        return map;
    }

    GameObject* Space() {
        GameObject* go = GameObject::Create("Space");
        go->AddComponent<ARSpace>();
        return go;
    }

    // Point i of the generated line lies at (i / 100, 1, 2), which the vertex checks below rely
    // on.
    static std::shared_ptr<const MapBytes> File(std::uint32_t points) {
        return std::make_shared<const MapBytes>(testing::LineMap(points));
    }
};

TEST_F(ARMapTest, LoadsItsStoredFileWhenEnabled) {
    GameObject* space = Space();
    ARMap* map = AddMap(space, File(50), -1, {0, 1, 0});
    map->color = engine::Color(1, 0, 0, 1);

    ASSERT_GE(map->mapHandle(), 0);
    EXPECT_EQ(map->root(), space->transform());
    EXPECT_EQ(map->mesh()->vertexCount(), 50);
    EXPECT_EQ(map->mesh()->topology(), engine::MeshTopology::Points);
    // Point 10 is (10 / 100, 1, 2) as stored in the file. The map's local position of (0, 1, 0) is
    // not added to the vertices; it goes into the registered offset checked below.
    EXPECT_EQ(map->mesh()->vertices()[10], Vector3(0.1f, 1.0f, 2.0f));
    EXPECT_EQ(map->mesh()->indices()[10], 10u);
    auto* renderer = map->GetComponent<engine::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->sharedMaterial()->shader()->name(), "Veyla/pointcloud3d");
    // EditorOnly: not drawn in a running app.
    EXPECT_FALSE(renderer->enabled());

    const MapOffset& offset = ARSpace::mapHandleToOffset().at(map->mapHandle());
    EXPECT_EQ(offset.position, Vector3(0, 1, 0));
    EXPECT_EQ(ARSpace::mapHandleToMap().at(map->mapHandle()).get(), map);

    map->FreeMap();
    EXPECT_EQ(map->mapHandle(), -1);
    EXPECT_EQ(map->mesh()->vertexCount(), 0);
    // This was the only map on the space, so the count fell from 1 to 0 and the space was dropped
    // too.
    EXPECT_TRUE(ARSpace::spaceToTransform().empty());
}

TEST_F(ARMapTest, MakesItsOwnSpaceWhenThereIsNone) {
    // No file is needed here: the space is found or made on waking, before any loading.
    ARMap* map = AddMap(nullptr, nullptr);
    ASSERT_NE(map->arSpace(), nullptr);
    EXPECT_EQ(map->arSpace()->gameObject()->name(), "AR Space");
    EXPECT_EQ(map->transform()->parent(), map->arSpace()->transform());
}

TEST_F(ARMapTest, TwoMapsShareOneSpace) {
    GameObject* space = Space();
    ARMap* a = AddMap(space, File(10));
    ARMap* b = AddMap(space, File(20));
    const SpacePtr container = ARSpace::transformToSpace().at(space->transform()->GetInstanceID());
    EXPECT_EQ(container->mapCount, 2);

    // The count goes from 2 to 1, which keeps the space registered for the other map.
    a->FreeMap();
    EXPECT_EQ(container->mapCount, 1);
    EXPECT_EQ(ARSpace::spaceToTransform().size(), 1u);
    b->gameObject()->SetActive(false);  // disabling frees the map
    EXPECT_EQ(b->mapHandle(), -1);
    EXPECT_TRUE(ARSpace::spaceToTransform().empty());
}

TEST_F(ARMapTest, ServiceIdRegistersBesideTheHandle) {
    GameObject* space = Space();
    ARMap* map = AddMap(space, File(10), 12);
    const std::int32_t handle = map->mapHandle();
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(handle), 1u);
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(12), 1u);
    EXPECT_EQ(ARSpace::mapHandleToMap().at(12).get(), map);
    // One map counts twice, because its native handle and the service id 12 are separate
    // registrations. FreeMap has to remove both before the space can go.
    EXPECT_EQ(ARSpace::transformToSpace().at(space->transform()->GetInstanceID())->mapCount, 2);

    map->FreeMap();
    EXPECT_TRUE(ARSpace::mapHandleToOffset().empty());
    EXPECT_TRUE(ARSpace::spaceToTransform().empty());
}

TEST_F(ARMapTest, LoadingAgainRegistersTheLoadedMapOnceMore) {
    GameObject* space = Space();
    ARMap* map = AddMap(space, File(10));
    const std::int32_t handle = map->mapHandle();
    const MapBytes other = testing::LineMap(30);
    // The map still holds a handle, so the 30-point bytes are ignored and the cloud is rebuilt
    // from the loaded 10-point map.
    EXPECT_EQ(map->LoadMap(std::span<const std::uint8_t>(other)), handle);
    EXPECT_EQ(map->mesh()->vertexCount(), 10);
    // The count follows calls to RegisterSpace, not distinct handles, so repeating the same handle
    // raises it from 1 to 2.
    EXPECT_EQ(ARSpace::transformToSpace().at(space->transform()->GetInstanceID())->mapCount, 2);
    map->FreeMap();
}

TEST_F(ARMapTest, ShowsAtMostMaxVerticesPoints) {
    ARMap* map = AddMap(Space(), File(70000));
    EXPECT_EQ(map->mesh()->vertexCount(), ARMap::MAX_VERTICES);
    // Of 70000 points the first 65535 are kept, so the last vertex is point 65534 with x = 655.34.
    EXPECT_EQ(map->mesh()->vertices().back(), Vector3(65534 / 100.0f, 1, 2));
}

// Four bytes that are no map leave the handle negative and the mesh empty, so 40 is the only key.
// Registering it also set the root, which FreeMap needs to remove it again.
TEST_F(ARMapTest, AFailedLoadStillRegistersTheServiceId) {
    GameObject* space = Space();
    auto garbage = std::make_shared<const MapBytes>(MapBytes{1, 2, 3, 4});
    ARMap* map = AddMap(space, garbage, 40);
    EXPECT_LT(map->mapHandle(), 0);
    EXPECT_EQ(map->mesh()->vertexCount(), 0);
    ASSERT_EQ(ARSpace::mapHandleToOffset().size(), 1u);
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(40), 1u);
    map->FreeMap();
    EXPECT_TRUE(ARSpace::mapHandleToOffset().empty());
}

// Key 99 is put on the space directly. The map has neither file nor service id, so it registers
// nothing, and FreeMap must leave the foreign entry and its count of 1 alone.
TEST_F(ARMapTest, FreeingNothingDoesNothing) {
    GameObject* space = Space();
    ARSpace::RegisterSpace(space->transform(), 99, nullptr);
    ARMap* map = AddMap(space, nullptr);
    map->FreeMap();
    EXPECT_EQ(ARSpace::mapHandleToOffset().count(99), 1u);
    EXPECT_EQ(ARSpace::transformToSpace().at(space->transform()->GetInstanceID())->mapCount, 1);
}

TEST_F(ARMapTest, FirstLocalizationFiresOncePerLoad) {
    ARMap* map = AddMap(Space(), File(10));
    std::vector<std::int32_t> fired;
    map->OnFirstLocalization.Subscribe([&](std::int32_t h) { fired.push_back(h); });
    map->NotifySuccessfulLocalization(map->mapHandle());
    map->NotifySuccessfulLocalization(map->mapHandle());
    EXPECT_EQ(fired.size(), 1u);

    // Freeing a loaded map resets the once-only flag, and LoadMap without bytes falls back to the
    // stored file, so the next localization fires again.
    map->FreeMap();
    const std::int32_t reloaded = map->LoadMap();
    map->NotifySuccessfulLocalization(reloaded);
    // The first entry is compared with itself: only the length and the second handle matter, since
    // nothing is assumed about how the library numbers a reloaded map.
    EXPECT_EQ(fired, (std::vector<std::int32_t>{fired.front(), reloaded}));
    map->FreeMap();
}

TEST_F(ARMapTest, RenderModeDecidesWhetherTheCloudIsDrawn) {
    const std::pair<RenderMode, bool> cases[] = {
        {RenderMode::DoNotRender, false}, {RenderMode::EditorOnly, false}, {RenderMode::EditorAndRuntime, true}};
    GameObject* space = Space();
    for (const auto& [mode, drawn] : cases) {
        GameObject* go = GameObject::CreateDormant("Map", space->transform());
        ARMap* map = go->AddComponent<ARMap>();
        // The mode is read while the mesh is set up on enabling, so it has to be in place before
        // Resume().
        map->renderMode = mode;
        go->Resume();
        EXPECT_EQ(map->GetComponent<engine::MeshRenderer>()->enabled(), drawn) << static_cast<int>(mode);
    }
}

}  // namespace
}  // namespace veyla
