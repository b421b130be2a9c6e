// The localization client's jobs against the reference service: every call
// of the mapping workflow, as the client sends and reads it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/game_object.h"
#include "platform/files/base64.h"
#include "platform/files/digest.h"
#include "platform/poseplugin/capture_encoder.h"
#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/synthetic_scene.h"
#include "servers/localization/localization_service.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/rest/localization_jobs.h"

namespace servers::localization {
namespace {

namespace pp = platform::poseplugin;
using pp::testing::SyntheticScene;

// Each test gets its own service, running in the test process on a workspace inside the fixture's
// temp directory, and an SDK object pointed at its address. Jobs therefore cross a real HTTP
// connection to reach the service.
class ClientServiceTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ServiceOptions options;
        options.workspace = tempDir() / "workspace";
        // An empty function keeps the service quiet; a null sink would be replaced by the one that
        // writes to stderr.
        m_service = std::make_unique<LocalizationService>(options, [](const std::string&) {});
        ASSERT_TRUE(m_service->Start());
        auto* sdk = engine::GameObject::Create("SDK")->AddComponent<veyla::VAZidoviroZavezODO>();
        // Must come after Start: the address contains the port, which is only settled once the
        // service is bound.
        sdk->SetLocalizationServer(m_service->BaseUrl());
    }
    void TearDown() override {
        // Destroying the service joins its listening thread, so no request is still being served
        // while the base fixture tears down.
        m_service.reset();
        EngineFixture::TearDown();
    }

    // Runs a job and returns its result record (null when it failed or got
    // an HTTP error).
    template <typename Result>
    std::shared_ptr<Result> Run(veyla::JobAsync& job) {
        std::shared_ptr<Result> out;
        // The job hands its result over by base reference, so the typed copy is taken inside the
        // callback. A result of another type fails the cast and leaves the return value null.
        job.OnResult = [&](const veyla::SDKResultBase& r) {
            if (auto* typed = dynamic_cast<const Result*>(&r)) out = std::make_shared<Result>(*typed);
        };
        engine::Task<void> task = job.RunJobAsync();
        // Runs until the job's task is done; after 30 seconds the expectation fails and the caller
        // gets whatever has arrived.
        EXPECT_TRUE(RunUntilReal([&] { return task.IsDone(); }, std::chrono::seconds(30)));
        return out;
    }

    // A capture as the mapping tool makes it: the camera pose turned into
    // the service's frame, the image encoded into a file.
    std::shared_ptr<veyla::SDKImageResult> Capture(const pp::Pose& pose, int index) {
        const std::vector<std::uint8_t> pixels = m_scene.Render(pose, m_camera);
        // Room for the raw pixels plus 1024 bytes, cut down afterwards to the length the encoder
        // returns.
        std::vector<std::uint8_t> buffer(pixels.size() + 1024);
        buffer.resize(static_cast<std::size_t>(pp::EncodeJpeg(buffer, pixels.data(), m_camera.width, m_camera.height, 1)));
        const auto path = tempDir() / ("capture" + std::to_string(index) + ".jpg");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the job is given the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(buffer.data()),
                                                    static_cast<std::streamsize>(buffer.size()));

        veyla::JobCaptureAsync job;
        job.run = 5;
        job.index = index;
        job.anchor = true;
        const pp::Quat& q = pose.rotation;
        // Mirroring z turns the rotation (x, y, z, w) into (-x, -y, z, w). Negating all four parts
        // gives the same rotation, which is the (x, y, -z, -w) used here. The service undoes the
        // mirror when it stores the capture.
        job.rotation = engine::Matrix4x4::Rotate(engine::Quaternion(static_cast<float>(q.x), static_cast<float>(q.y),
                                                                    static_cast<float>(-q.z), static_cast<float>(-q.w)));
        job.position = {static_cast<float>(pose.position[0]), static_cast<float>(pose.position[1]),
                        static_cast<float>(-pose.position[2])};
        const auto& k = m_camera.intrinsics;
        job.intrinsics = {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2]),
                          static_cast<float>(k[3])};
        job.imagePath = path.string();
        return Run<veyla::SDKImageResult>(job);
    }

    // The captures and the later unseen view are rendered from this one scene with the same
    // camera; otherwise the map could not match the view.
    SyntheticScene m_scene = SyntheticScene::RoomCorner(1);
    pp::testing::SceneCamera m_camera;
    std::unique_ptr<LocalizationService> m_service;
};

TEST_F(ClientServiceTest, TheMappingWorkflowEndToEnd) {
    int index = 0;
    for (const pp::Pose& pose : SyntheticScene::MappingViews()) {
        // After the loop, index equals the number of stored captures, which the status, construct
        // and restore checks below compare against.
        auto stored = Capture(pose, index++);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->error, "none");
    }
    veyla::JobStatusAsync status;
    auto counted = Run<veyla::SDKStatusResult>(status);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->imageCount, index);

    veyla::JobConstructAsync construct;
    construct.featureCount = 2000;
    // The position check further down compares with scene coordinates directly, so the map has to
    // stay in the frame of the capture poses.
    construct.preservePoses = true;
    auto started = Run<veyla::SDKConstructResult>(construct);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->error, "none");
    EXPECT_EQ(started->size, index);
    EXPECT_THAT(logs(), testing_support::HasLog(
                            "*************************** JobConstructAsync ***************************"));

    // The job list shows the construction until it is done.
    std::string state;
    // Construct only queues the build, so its end has to be polled for. A failed build ends the
    // wait as well, and the assertion below then reports it at once instead of after 120 seconds.
    ASSERT_TRUE(RunUntilReal(
        [&] {
            veyla::JobListJobsAsync list;
            auto jobs = Run<veyla::SDKJobsResult>(list);
            if (!jobs) return false;
            for (const veyla::SDKJob& j : jobs->jobs) {
                if (j.id == started->id) state = j.status;
            }
            return state == "done" || state == "failed";
        },
        std::chrono::seconds(120)));
    ASSERT_EQ(state, "done");

    veyla::JobLoadMapAsync load;
    load.id = started->id;
    auto map = Run<veyla::SDKMapResult>(load);
    ASSERT_TRUE(map);
    auto bytes = platform::files::Base64Decode(map->b64);
    ASSERT_TRUE(bytes);
    // The digest covers the decoded map bytes, not the base64 text.
    EXPECT_EQ(platform::files::Sha256Hex(*bytes, platform::files::HexCase::Lower), map->sha256_al);
    ASSERT_TRUE(pp::ParseMap(*bytes));

    // A view the map has not seen: the service answers with the camera's
    // pose in the map, in the engine frame the client applies as it is.
    const pp::Pose view = SyntheticScene::RandomViews(1, 21)[0];
    const std::vector<std::uint8_t> pixels = m_scene.Render(view, m_camera);
    std::vector<std::uint8_t> buffer(pixels.size() + 1024);
    buffer.resize(static_cast<std::size_t>(pp::EncodeJpeg(buffer, pixels.data(), m_camera.width, m_camera.height, 1)));
    veyla::JobLocalizeServerAsync localize;
    localize.image = buffer;
    localize.mapIds = {veyla::SDKMapId{started->id}};
    const auto& k = m_camera.intrinsics;
    localize.intrinsics = {static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2]),
                           static_cast<float>(k[3])};
    auto result = Run<veyla::SDKLocalizeResult>(localize);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->success);
    EXPECT_EQ(result->map, started->id);
    // The axes are compared without negating z, unlike in Capture, because localize answers in the
    // engine frame.
    EXPECT_LT(cv::norm(cv::Vec3d(result->px, result->py, result->pz) - view.position), 0.05);

    veyla::JobEcefAsync ecef;
    ecef.id = started->id;
    auto georeference = Run<veyla::SDKEcefResult>(ecef);
    ASSERT_TRUE(georeference);
    // The service sends the whole array even for a map without a georeference, so only its length
    // is checked.
    EXPECT_EQ(georeference->ecef.size(), 13u);

    veyla::JobRestoreMapImagesAsync restore;
    restore.id = started->id;
    veyla::JobClearAsync clear;
    clear.anchor = true;
    // Clearing before the restore makes the image count checked below depend on the restored
    // images. The captures were sent with the anchor flag set, and the clear carries it too.
    ASSERT_TRUE(Run<veyla::SDKClearResult>(clear));
    auto restored = Run<veyla::SDKRestoreMapImagesResult>(restore);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->error, "none");
    veyla::JobStatusAsync after;
    EXPECT_EQ(Run<veyla::SDKStatusResult>(after)->imageCount, index);

    veyla::JobDeleteMapAsync remove;
    remove.id = started->id;
    EXPECT_EQ(Run<veyla::SDKDeleteMapResult>(remove)->error, "none");
    veyla::JobDeleteMapAsync again;
    again.id = started->id;
    // The second delete finds no record. That is a job error sent with a normal HTTP status, so
    // Run still returns a result with the text in it.
    EXPECT_EQ(Run<veyla::SDKDeleteMapResult>(again)->error, "map " + std::to_string(started->id) + " not found");
}

}  // namespace
}  // namespace servers::localization
