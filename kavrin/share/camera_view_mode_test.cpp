/*
 * Drives a CameraViewMode through its setters and through the event bus, and checks its stored
 * values, the order of the raised property names and the banners the fixture collected. SetUp
 * makes another user the sharer, and the test that needs this user as sharer switches the role
 * itself. Each test disposes its mode before the mode goes out of scope.
 */
#include "kavrin/share/camera_view_mode.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/event_bus.h"
#include "kavrin/share/share_test_fixture.h"

namespace kavrin {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;

class CameraViewModeTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        StartCameraMode(kAlice);
        // Must precede the construction of a mode, which takes its line colour from this number; 3
        // gives Color4, which differs from the field's default Color1.
        if (UserStatus* me = m_meeting->MyStatus()) me->SetJoinNum(3);
    }
    // The names land in m_raised, not in the returned vector, which is always empty. Raises from
    // before this call are not recorded.
    std::vector<std::string> Raised(CameraViewMode& mode) {
        std::vector<std::string>* out = &m_raised;
        mode.AddPropertyChanged([out](ViewModelBase&, const std::string& name) { out->push_back(name); });
        return {};
    }
    std::vector<std::string> m_raised;
};

TEST_F(CameraViewModeTest, ConstructionSettersAndTheirToasts) {
    CameraViewMode mode(kAlice);
    EXPECT_EQ(mode.ShareId(), kAlice);
    EXPECT_EQ(mode.MarkType(), MarkType::Point);
    EXPECT_EQ(mode.LineColor(), LineColor::Color4);  // join number 3
    Raised(mode);

    mode.SetIsAREnable(false);  // unchanged: nothing
    mode.SetIsAREnable(true);
    mode.SetIsAREnable(false);
    mode.SetMarkType(MarkType::Arrow);
    mode.SetScreenFrozen(true);  // frozen: the mark stays
    mode.SetScreenFrozen(false);  // released without a surface: back to Point
    mode.SetSharePause(true);     // the sharer is someone else
    // Side effects follow the raise of the property itself.
    EXPECT_THAT(m_raised, ElementsAre("IsAREnable", "IsAREnable", "MarkType", "ScreenFrozen", "ScreenFrozen",
                                      "MarkType", "SharePause"));
    EXPECT_THAT(Banners(), IsSupersetOf({"已进入AR模式", "已进入摄像头模式", "屏幕已冻结", "已解除冻屏状态",
                                         "远端用户已暂停画面传输，当再次打开时将自动恢复。"}));
    mode.Dispose();
}

TEST_F(CameraViewModeTest, APausedSharerSeesNoPauseToastAndASurfaceKeepsTheMark) {
    StartCameraMode(kMe);
    CameraViewMode mode(kMe);
    mode.SetSharePause(true);
    mode.SetIsFindARPlane(true);
    mode.SetMarkType(MarkType::Cha);
    mode.SetScreenFrozen(true);
    mode.SetScreenFrozen(false);
    EXPECT_EQ(mode.MarkType(), MarkType::Cha);
    EXPECT_THAT(Banners(), IsSupersetOf({"屏幕已冻结", "已解除冻屏状态"}));
    EXPECT_THAT(Banners(), Not(Contains("远端用户已暂停画面传输，当再次打开时将自动恢复。")));
    mode.Dispose();
}

TEST_F(CameraViewModeTest, SharerAndCameraChangesResetTheShareAndDisposeReleasesTheBus) {
    CameraViewMode mode(kAlice);
    // Moves all four values off their defaults. It runs again before the second event, because the
    // first reset has already put them back.
    auto setUp = [&] {
        mode.SetIsFindARPlane(true);
        mode.SetScreenFrozen(true);
        mode.SetIsPictureSharing(true);
        mode.SetMarkType(MarkType::Arrow);
    };
    setUp();
    EventBus::publish("ShareingChanged", false);
    EXPECT_FALSE(mode.ScreenFrozen());
    EXPECT_FALSE(mode.IsFindARPlane());
    EXPECT_FALSE(mode.IsPictureSharing());
    EXPECT_EQ(mode.MarkType(), MarkType::Point);

    setUp();
    EventBus::publish("CameraChanged", true);
    EXPECT_TRUE(mode.IsAREnable());
    EXPECT_FALSE(mode.ScreenFrozen());
    EXPECT_EQ(mode.MarkType(), MarkType::Point);

    mode.Dispose();
    // Listening starts only after the disposal, so a recorded name could only come from a
    // subscription that is still alive.
    Raised(mode);
    // IsAREnable is true here, so a handler still subscribed would change it to false and raise
    // its name.
    EventBus::publish("CameraChanged", false);
    EventBus::publish("ShareingChanged", true);
    EXPECT_THAT(m_raised, IsEmpty());
    EXPECT_TRUE(mode.IsAREnable());
}

}  // namespace
}  // namespace kavrin
