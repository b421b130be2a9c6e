/*
 * Checks the settings component in four areas: the single-instance rule, start-up, the shared
 * engine flag and the two calculations, camera choice and result level. Tests that create
 * components use the engine fixture for its log capture and simulated clock. The camera choice is
 * a static function of its arguments, so its table runs without an engine.
 */
#include "veyla/ar/vazidoviro_zavez_odo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace veyla {
namespace {

using engine::GameObject;
using testing_support::HasLogOfType;
using Resolution = VAZidoviroZavezODO::CameraResolution;
using Size = VAZidoviroZavezODO::CameraSize;

class VAZidoviroZavezODOTest : public testing_support::EngineFixture {};

TEST_F(VAZidoviroZavezODOTest, OneSettingsComponentPerScene) {
    EXPECT_EQ(VAZidoviroZavezODO::Instance(), nullptr);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "No VAZidoviroZavezODO instance found. Ensure one exists in the scene."));
    auto* first = GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
    GameObject* second = GameObject::Create("SDK 2");
    // The returned pointer is not kept: the duplicate destroys itself during creation, as the
    // GetComponent check below shows without any step in between.
    second->AddComponent<VAZidoviroZavezODO>();
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "There must be only one VAZidoviroZavezODO object in a scene."));
    EXPECT_EQ(second->GetComponent<VAZidoviroZavezODO>(), nullptr);
    EXPECT_EQ(VAZidoviroZavezODO::Instance(), first);
}

TEST_F(VAZidoviroZavezODOTest, StartAppliesTheFrameRateAndMakesTheClient) {
    // A starting rate other than the component's default of 60 proves that Start changed it.
    engine::Application::SetTargetFrameRate(30);
    auto* sdk = GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
    Step();
    EXPECT_EQ(engine::Application::targetFrameRate(), 60);
    auto client = VAZidoviroZavezODO::client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(VAZidoviroZavezODO::client(), client);
    sdk->SetTargetFrameRate(45);
    EXPECT_EQ(engine::Application::targetFrameRate(), 45);
    EXPECT_EQ(VAZidoviroZavezODO::sdkVersion, "1.11.2");
}

TEST_F(VAZidoviroZavezODOTest, TheSharedFlagIsOneVariable) {
    EXPECT_FALSE(VAZidoviroZavezODO::isHWAR);
    // Written through one name and read through the other, in both directions, since a copy would
    // pass a one-way check at best. The last write also puts the flag back to false.
    SharedArFlags::isHWAR = true;
    EXPECT_TRUE(VAZidoviroZavezODO::isHWAR);
    VAZidoviroZavezODO::isHWAR = false;
    EXPECT_FALSE(SharedArFlags::isHWAR);
}

TEST(CameraConfigurationChoice, ClosestPixelCountWins) {
    struct Case {
        const char* what;
        std::vector<Size> supported;
        Resolution resolution;
        Size current;
        std::size_t expected;
    };
    const std::vector<Size> common{{640, 480}, {1280, 720}, {1920, 1080}};
    // Expected indexes follow from pixel counts. FullHD wants 2073600, an exact match at index 2.
    // Max wants the wrapped 2105032704, and 4032x3024 with 12192768 comes nearest. The equal pair
    // both have 921600, so index 0 wins. A current size of 0x0 marks the cases where it plays no
    // part.
    const Case cases[] = {
        {"FullHD", common, Resolution::FullHD, {640, 480}, 2},
        {"HD prefers 1280x960 over 1920x1080", {{1280, 960}, {1920, 1080}}, Resolution::HD, {0, 0}, 0},
        {"Max takes the most pixels", {{1920, 1080}, {4032, 3024}, {1280, 720}}, Resolution::Max, {0, 0}, 1},
        {"Default asks for the current size", common, Resolution::Default, {1280, 720}, 1},
        {"the first of equals", {{1280, 720}, {720, 1280}}, Resolution::HD, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto chosen = VAZidoviroZavezODO::ChooseConfiguration(c.supported, c.resolution, c.current);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, c.expected);
    }
    // An empty list gives no index at all, rather than 0, which would point past its end.
    EXPECT_FALSE(VAZidoviroZavezODO::ChooseConfiguration({}, Resolution::FullHD, {}).has_value());
}

TEST_F(VAZidoviroZavezODOTest, CurrentResultsRiseToThreeAndDecay) {
    auto* sdk = GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
    Step();
    EXPECT_EQ(sdk->CurrentResults(1), 1);
    EXPECT_EQ(sdk->CurrentResults(2), 2);
    // Growth of 3 on top of level 2 is capped at 3.
    EXPECT_EQ(sdk->CurrentResults(5), 3);
    RunFor(5);
    EXPECT_EQ(sdk->CurrentResults(5), 3);
    // With the 5 s above this makes 10.5 s since the last success, just over the 10 s period. The
    // failed check at 5 s did not restart the clock, otherwise no drop would show here.
    RunFor(5.5);
    EXPECT_EQ(sdk->CurrentResults(5), 2);
    // The decay restarts its clock at each drop.
    EXPECT_EQ(sdk->CurrentResults(5), 2);
    RunFor(10.5);
    EXPECT_EQ(sdk->CurrentResults(5), 1);
    RunFor(10.5);
    EXPECT_EQ(sdk->CurrentResults(5), 0);
    // Another full period at level 0 must not push it below zero.
    RunFor(10.5);
    EXPECT_EQ(sdk->CurrentResults(5), 0);
    // Recovery from zero is immediate: the count goes from 5 to 6, a growth of 1, and no waiting
    // time applies to a rise.
    EXPECT_EQ(sdk->CurrentResults(6), 1);
}

}  // namespace
}  // namespace veyla
