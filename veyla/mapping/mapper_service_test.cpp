// The mapper's map toggle against the reference localization service in
// this process: the load line, the cloud, a double tap, and unloading.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/mesh.h"
#include "platform/files/digest.h"
#include "platform/poseplugin/core.h"
#include "servers/localization/localization_service.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/test_maps.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/mapping/mapper.h"
#include "veyla/mapping/point_cloud_renderer.h"

namespace veyla {
namespace {

using testing_support::HasLog;

// Runs a real localization service inside the test process. SetUp starts it first and only then
// creates the SDK object, because the service's address is known only once it runs.
class MapperServiceTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        servers::localization::ServiceOptions options;
        options.workspace = tempDir() / "workspace";
        options.minImages = 0;
        m_service = std::make_unique<servers::localization::LocalizationService>(options, [](const std::string&) {});
        ASSERT_TRUE(m_service->Start());
        // Created dormant so that the component has its server address before Resume wakes it.
        engine::GameObject* sdk = engine::GameObject::CreateDormant("SDK");
        sdk->AddComponent<VAZidoviroZavezODO>()->SetLocalizationServer(m_service->BaseUrl());
        sdk->Resume();
    }
    void TearDown() override {
        // Reverse of SetUp: the service, whose workspace lies in the fixture's temporary folder,
        // ends before the base fixture is torn down.
        m_service.reset();
        EngineFixture::TearDown();
    }

    // A built map on the service holding `bytes`.
    std::int32_t PutMap(const std::vector<std::uint8_t>& bytes) {
        auto& ws = m_service->workspace();
        auto record = ws.CreateMap(0, "test", 0);
        EXPECT_TRUE(record) << (record ? "" : record.error());
        // The -1 makes the caller's check that the id is above 0 stop the test.
        if (!record) return -1;
        EXPECT_TRUE(ws.WriteMapFile(record->id, bytes));
        // The status changes only in this local record until UpdateMap hands it back to the
        // workspace.
        record->status = "done";
        ws.UpdateMap(*record);
        return record->id;
    }

    std::unique_ptr<servers::localization::LocalizationService> m_service;
};

TEST_F(MapperServiceTest, LoadMapShowsAServiceMapOnceAndASecondTapHidesIt) {
    const std::vector<std::uint8_t> bytes = testing::LineMap(300);
    const std::int32_t id = PutMap(bytes);
    ASSERT_GT(id, 0);
    engine::GameObject* object = engine::GameObject::CreateDormant("Mapper");
    auto* mapper = object->AddComponent<Mapper>();
    object->Resume();
    Step();
    // Starts above zero so that the later check for 0 shows that loading a map clears the counter.
    mapper->stats.locSucc = 3;

    // Two taps before the first answer: one cloud.
    mapper->LoadMap(id);
    mapper->LoadMap(id);
    ASSERT_TRUE(RunUntilReal([&] { return mapper->jobCount() == 0 && mapper->lastLoad().finished; },
                             std::chrono::seconds(20)));
    // Gives a wrongly made second cloud 300 ms to appear. The result is ignored because running
    // out of time is the good outcome; the count is checked below.
    RunUntilReal([&] { return object->GetComponents<PointCloudRenderer>().size() >= 2; }, std::chrono::milliseconds(300));
    const std::string sha = platform::files::Sha256Hex(bytes, platform::files::HexCase::Lower);
    // The digest is expected twice, and both must equal the digest of the bytes stored on the
    // service.
    EXPECT_THAT(logs(), HasLog("Load map " + std::to_string(id) + " (" + std::to_string(bytes.size()) + " bytes) (" +
                               sha + "/" + sha + ")"));
    ASSERT_EQ(mapper->pcr.count(id), 1u);
    EXPECT_EQ(object->GetComponents<PointCloudRenderer>().size(), 1u);
    EXPECT_EQ(mapper->pcr.at(id)->mesh->vertexCount(), 300);
    EXPECT_GE(mapper->pcr.at(id)->mapHandle, 0);
    EXPECT_EQ(mapper->stats.locSucc, 0);

    // Copied now, because the entry in pcr is gone after the next tap.
    const std::int32_t handle = mapper->pcr.at(id)->mapHandle;
    mapper->LoadMap(id);
    ASSERT_TRUE(RunUntilReal([&] { return mapper->pcr.count(id) == 0; }));
    // The entry can leave pcr before the component leaves the object, so one more frame runs
    // before the components are counted.
    Step();
    EXPECT_TRUE(object->GetComponents<PointCloudRenderer>().empty());
    EXPECT_EQ(platform::poseplugin::Core::FreeMap(handle), 0);  // the library let go of it
}

}  // namespace
}  // namespace veyla
