// AR sharing on the simulated handset: the ability check, the surface-finding
// overlay that unlocks 3D marks, placement on found surfaces with both AR
// back ends, the handset engine's freeze, and the distance-dependent size of
// marks and lines.

#include <cctype>
#include <cmath>
#include <ostream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/ar_ability.h"
#include "kavrin/share/ar_helper.h"
#include "kavrin/share/ar_tips_ui.h"
#include "kavrin/share/auto_mark_size.h"
#include "kavrin/share/huawei_ar_session_manager.h"
#include "kavrin/share/huawei_ar_share_controller.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_test_fixture.h"
#include "platform/android/permissions.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/handset_ar_session.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/application.h"
#include "platform/engine/player_prefs.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/resources.h"
#include "platform/engine/system_info.h"
#include "platform/sim/handset.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/ar/hwar_flag.h"

namespace kavrin {
namespace {

using engine::Vector2;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::HasLogOfType;
using ::testing::Not;

// Taps are given as fractions of this portrait screen; its centre is pixel (90, 160).
constexpr int kW = 180;
constexpr int kH = 320;

// The floor lies at height 0, which the placement test relies on when it expects a mark's y to be
// near 0.
std::shared_ptr<const platform::sim::World> Room() {
    auto w = std::make_shared<platform::sim::World>("room", platform::sim::GeoOrigin{30, 120, 10, 0}, 5, 64);
    w->AddFloor("floor", -4, -2, 4, 8);
    w->AddWall("back", 4, 6, -4, 6, 3);
    w->AddWall("left", -3, -2, -3, 8, 3);
    return w;
}

// Builds a phone on which everything works, and tests then switch off what they need to fail.
// Camera noise is zero so that placements can be compared with the true geometry to within
// millimetres.
platform::sim::HandsetConfig Phone(const std::string& model) {
    platform::sim::HandsetConfig c;
    c.model = model;
    c.camera.resolutions = {{160, 120}, {320, 240}};
    c.camera.noiseSigma = 0;
    // The handset engine is enabled whatever the model is called, so a phone of another maker
    // shows that the name alone keeps the engine from being tried.
    c.handsetAr.supported = true;
    c.handsetAr.serviceInstalled = true;
    return c;
}

// Standing in the room, the phone tilted down towards the floor.
const platform::sim::Pose kStart{{0.5f, 1.5f, 0.5f}, engine::Quaternion::Euler(35, 20, 0)};

// Runs a share on a simulated phone in the room. InstallPhone must come before Share, because the
// template's components look for the AR device as they start. TrueHit and ToWorld then give a
// reference for placements that does not depend on the surfaces the session found.
class ArShareTest : public testing_share::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        engine::Screen::SetResolution(kW, kH);
        platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    }
    void InstallPhone(platform::sim::HandsetConfig config) {
        m_handset = std::make_shared<platform::sim::Handset>(Room(), std::move(config));
        m_handset->HoldAt(kStart);
        platform::sim::Handset::Install(m_handset);
        platform::ar::SimArDevice::UseForSimulatedHandset();
    }
    // Camera mode and the window are opened before the template is loaded, and the closing step
    // lets its components start before a test looks at them. The found controller may be a derived
    // class, as with the handset template.
    void Share(const char* path) {
        StartCameraMode(kMe);
        OpenWindow(kMe);
        m_model = engine::Instantiate(engine::Resources::Load(path));
        controller = m_model->GetComponentInChildren<ShareController>();
        tips = m_model->GetComponentInChildren<ARTipsUI>();
        Step();
    }
    // Where the ray through a screen point truly meets the world, from the
    // handset's true camera (`ray`: the ray in the camera's own frame).
    std::optional<Vector3> TrueHit(const Vector3& ray) const {
        // The pose is taken at the time of the latest camera frame, not at the current time,
        // because a tap refers to the picture that frame shows. The result is empty when the ray
        // meets nothing.
        const platform::sim::Pose cam = m_handset->PoseAt(m_handset->FrameTime(m_handset->latestFrameIndex()));
        const auto hit = m_handset->world().Raycast(cam.position, cam.TransformDirection(ray));
        return hit ? std::optional<Vector3>(hit->point) : std::nullopt;
    }
    // Marks are positioned in the session's coordinates and TrueHit answers in the world's, so a
    // mark has to pass through here before the two are compared.
    Vector3 ToWorld(const Vector3& sessionPoint) const {
        return platform::ar::ArDevice::Current()->sessionToWorld().TransformPoint(sessionPoint);
    }

    std::shared_ptr<platform::sim::Handset> m_handset;
    engine::GameObject* m_model = nullptr;
    ShareController* controller = nullptr;
    ARTipsUI* tips = nullptr;
};

// One phone and its expected outcome: the fields up to install configure the device, and the rest
// say what the check must publish and log.
struct AbilityCase {
    const char* name;
    std::string model;
    bool framework;
    bool handsetSupported;
    bool installed;
    platform::sim::HandsetArInstall install;
    int32_t flags;
    const char* log;  // a line the check must write, or null
    bool error;       // ... as an error
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const AbilityCase& c, std::ostream* os) { *os << c.name; }

class AbilityCheckTest : public testing_support::EngineFixture, public ::testing::WithParamInterface<AbilityCase> {};

TEST_P(AbilityCheckTest, TheHandsetEngineIsTriedOnlyOnItsMakersPhones) {
    const AbilityCase& c = GetParam();
    auto config = Phone(c.model);
    config.arFrameworkSupported = c.framework;
    // This replaces the whole handset AR setup made by Phone, so each case states support,
    // installation and install outcome itself.
    config.handsetAr = {c.handsetSupported, c.installed, false, c.install};
    auto handset = std::make_shared<platform::sim::Handset>(Room(), config);
    platform::sim::Handset::Install(handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();
    auto* helper = engine::GameObject::Create("ARHelper")->AddComponent<ARHelper>();
    engine::GameObject::Create("ARHelper2")->AddComponent<ARHelper>();  // checks once per start
    // The check is a routine that waits for the framework's answer, so its results can be read
    // only once it reports its end.
    ASSERT_TRUE(RunUntil([] { return ARHelper::IsCheckOver(); }, 2.0));
    EXPECT_EQ(ARHelper::AREngineType(), c.flags);
    // Two helpers exist, so a second check would write this line twice.
    EXPECT_EQ(testing_support::LogCount(logs(), "device: " + c.model), 1u);
    EXPECT_THAT(logs(), HasLog("AR Ability: " + std::to_string(c.flags)));
    if (c.log) {
        EXPECT_THAT(logs(), HasLogOfType(c.error ? engine::LogType::Error : engine::LogType::Log, c.log));
    }
    if (c.model.find("Orvel") != std::string::npos) {
        EXPECT_THAT(logs(), Not(HasLog("checking the handset AR engine")));
    }
    // The setting follows the framework alone: a handset engine that fails or is missing does not
    // change it.
    EXPECT_EQ(engine::PlayerPrefs::GetString("ar"), c.framework ? "true" : "");
    // The expectation is tied to the case's name, so renaming that case means changing this line
    // as well.
    EXPECT_EQ(helper->installRequested, std::string(c.name) == "install requested");
}

using platform::sim::HandsetArInstall;
// The maker's name appears in upper, lower and mixed case to exercise the case-insensitive match.
// Every failing handset case still expects ARCore, because the check goes on to the framework
// after a failure. In the "install requested" case the engine is supported but not yet installed,
// so the flags hold ARCore alone.
INSTANTIATE_TEST_SUITE_P(
    Phones, AbilityCheckTest,
    ::testing::Values(
        AbilityCase{"plain phone", "Orvel SimPhone", true, true, true, HandsetArInstall::Installs, ARCore, nullptr,
                    false},
        AbilityCase{"no AR at all", "Orvel SimPhone", false, false, false, HandsetArInstall::Installs, 0, nullptr,
                    false},
        AbilityCase{"maker's phone", "HUAWEI P40", true, true, true, HandsetArInstall::Installs, HuaweiAR | ARCore,
                    "支持华为AR", false},
        AbilityCase{"maker's phone, no engine", "huawei nova", true, false, false, HandsetArInstall::Installs,
                    ARCore, "不支持华为AR", true},
        AbilityCase{"install requested", "Huawei Mate", true, true, false, HandsetArInstall::Installs, ARCore,
                    nullptr, false},
        AbilityCase{"no network", "HUAWEI P40", true, true, false, HandsetArInstall::NetworkUnavailable, ARCore,
                    "Network is not available, retry later!", true},
        AbilityCase{"old system", "HUAWEI P40", true, true, false, HandsetArInstall::SystemNotCompatible, ARCore,
                    "This EMUI does not support AR!", true},
        AbilityCase{"user declines", "HUAWEI P40", true, true, false, HandsetArInstall::UserDeclines, ARCore,
                    "User decline installation right now, quit", true}),
    [](const ::testing::TestParamInfo<AbilityCase>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, so "maker's phone" becomes
        // "maker_s_phone". Two case names must not become equal this way.
        for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Follows one share from the search for a surface to the freeze. The mark type is the thread
// through it: Point at first, Arrow at the first surface, then whatever the member picks.
TEST_F(ArShareTest, BeforeASurfaceOnlyPointsArePlacedAndTheFirstSurfaceChoosesTheArrowOnce) {
    InstallPhone(Phone("Orvel SimPhone"));
    Share("prefabs/ARModel");
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->animatorState(), ARTipsUI::kFindAPlane);
    EXPECT_EQ(tips->tipText->text(), "左右移动，找到地面");
    EXPECT_EQ(Mode()->MarkType(), MarkType::Point);

    // Nothing found yet: a 3D mark and a stroke are ignored, a point is not.
    Mode()->SetMarkType(MarkType::Cha);
    TapAt({kW / 2.0f, kH / 2.0f});
    DragThrough({{30, 100}, {60, 110}, {90, 120}});
    EXPECT_TRUE(controller->markLinkedList.empty());
    EXPECT_FALSE(controller->enableControl);

    // Surfaces appear only after some camera frames have been processed, so the test waits for the
    // flag, for at most five seconds.
    ASSERT_TRUE(RunUntil([&] { return Mode()->IsFindARPlane(); }, 5.0));
    EXPECT_EQ(tips->animatorState(), ARTipsUI::kTapToPlace);
    EXPECT_EQ(tips->tipText->text(), "点击屏幕，放置物体");
    EXPECT_TRUE(controller->enableControl);
    EXPECT_EQ(Mode()->MarkType(), MarkType::Arrow);
    // A later choice is not overridden by further surface events.
    Mode()->SetMarkType(MarkType::CeLiang);
    RunFor(3.0);  // the floor grows as more of it is seen
    // If each surface event chose the arrow again, the type would be back at Arrow by now.
    EXPECT_EQ(Mode()->MarkType(), MarkType::CeLiang);

    // The first placement hides the overlay; the mark stands on the floor
    // where the tapped pixel truly shows it.
    const Vector2 tap(kW * 0.4f, kH * 0.35f);
    TapAt(tap);
    ASSERT_EQ(controller->markLinkedList.size(), 1u);
    EXPECT_TRUE(tips->isHide);
    EXPECT_FALSE(tips->tipText->gameObject()->activeSelf());
    auto* manager = m_model->GetComponentInChildren<platform::ar::ArCameraManager>();
    // The ray comes from the display transform that maps screen pixels to the camera, and TrueHit
    // casts it from the phone's true pose. An error in the session's tracking or in its planes
    // therefore shows up as a distance. The tap is at pixel (72, 112).
    const auto truth = TrueHit(manager->displayTransform().ScreenRay(tap));
    ASSERT_TRUE(truth);
    const Vector3 placed = ToWorld(controller->markLinkedList.back()->transform()->position());
    EXPECT_LT((placed - *truth).magnitude(), 0.005f) << "placed " << placed.x << "," << placed.y << "," << placed.z
                                                      << " truth " << truth->x << "," << truth->y << "," << truth->z
                                                      << " planes " << platform::ar::ArDevice::Current()->planes().size();
    // The height gets a tighter limit than the distance, 2 mm against 5 mm, so a mark that floats
    // or sinks is caught even when the total error would pass.
    EXPECT_NEAR(placed.y, 0.0f, 0.002f);

    // A freeze destroys the overlay.
    controller->FrozenScreen(true, kMe);
    // The step lets the destruction take effect before the scene is searched.
    Step();
    EXPECT_EQ(engine::FindObjectOfType<ARTipsUI>(true), nullptr);
}

// Repeats the placement check on the handset back end, then passes the freeze between members. The
// same request both freezes and releases, so its effect depends on who holds the freeze when it
// arrives.
TEST_F(ArShareTest, TheHandsetEngineTemplatePlacesOnItsHitsAndFreezesByPausingItsSession) {
    InstallPhone(Phone("HUAWEI P40"));
    Share("prefabs/HuaWeiARModel");
    ASSERT_NE(dynamic_cast<HuaweiARShareController*>(controller), nullptr);
    auto* session = m_model->GetComponentInChildren<HuaweiARSessionManager>();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isSessionCreated) << session->errorMessage;
    EXPECT_TRUE(veyla::SharedArFlags::isHWAR);
    ASSERT_TRUE(RunUntil([&] { return Mode()->IsFindARPlane(); }, 5.0));
    EXPECT_FALSE(tips->huaweiPlanes().empty());
    EXPECT_TRUE(controller->enableControl);
    // More of the floor is found in these seconds, so the tapped pixel, (90, 128), has a surface
    // behind it.
    RunFor(3.0);

    const Vector2 tap(kW * 0.5f, kH * 0.4f);
    TapAt(tap);
    ASSERT_EQ(controller->markLinkedList.size(), 1u);
    // No type was chosen in this test, so the name shows that the first surface selected the arrow
    // here too.
    EXPECT_EQ(controller->markLinkedList.back()->name(), "Arrow");
    const auto& frame = session->session()->frame();
    // On this back end the pixel-to-ray mapping comes from the session's own frame, not from an
    // ArCameraManager.
    const auto truth = TrueHit(frame.displayTransform().ScreenRay(tap));
    ASSERT_TRUE(truth);
    EXPECT_LT((ToWorld(controller->markLinkedList.back()->transform()->position()) - *truth).magnitude(), 0.005f);

    // A freeze by another member pauses the session; only the holder
    // releases it, and the release clears the marks.
    DeliverRequest({{"method", 4}, {"data", kAlice}});
    RunFor(0.1);
    EXPECT_TRUE(Mode()->ScreenFrozen());
    EXPECT_EQ(session->session()->status(), platform::ar::HandsetArSessionStatus::Paused);
    // Bob does not hold the freeze, so his request must change nothing: the screen stays frozen
    // and no banner appears.
    DeliverRequest({{"method", 4}, {"data", kBob}});
    RunFor(0.1);
    EXPECT_TRUE(Mode()->ScreenFrozen());
    EXPECT_THAT(Banners(), Not(::testing::Contains("已被alice冻屏")));  // refused silently
    DeliverRequest({{"method", 4}, {"data", kAlice}});
    RunFor(0.1);
    EXPECT_FALSE(Mode()->ScreenFrozen());
    EXPECT_EQ(session->session()->status(), platform::ar::HandsetArSessionStatus::Running);
    EXPECT_TRUE(controller->markLinkedList.empty());

    engine::DestroyImmediate(m_model);
    // The session belongs to the template: destroying the model must also end the current session,
    // or a later share would find the old one.
    EXPECT_EQ(platform::ar::HandsetArSession::Current(), nullptr);
}

// Takes the session manager through a missing service, a return from the background, an ordinary
// pause and a device without support. The first resume has to create the session, while the later
// one only has to continue it.
TEST_F(ArShareTest, TheHandsetSessionWaitsForItsServiceAndFollowsTheAppInAndOutOfTheBackground) {
    auto config = Phone("HUAWEI P40");
    config.handsetAr.serviceInstalled = false;  // the user installs it when asked
    InstallPhone(config);
    Share("prefabs/HuaWeiARModel");
    auto* manager = m_model->GetComponentInChildren<HuaweiARSessionManager>();
    EXPECT_TRUE(manager->installRequested);
    EXPECT_FALSE(manager->isSessionCreated);
    // The screen is kept awake even though no session exists yet.
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);

    // Back from the store: the service is there and the session starts.
    engine::Application::SetPaused(true);
    engine::Application::SetPaused(false);
    // Creation after the resume needs a frame to run, unlike the later pause and resume, whose
    // effect is checked at once.
    Step();
    ASSERT_TRUE(manager->isSessionCreated) << manager->errorMessage;
    EXPECT_EQ(manager->session()->status(), platform::ar::HandsetArSessionStatus::Running);

    engine::Application::SetPaused(true);
    // isPlaying stays true while the session itself is Paused, so the two must not be read as the
    // same state.
    EXPECT_TRUE(manager->isPlaying);
    EXPECT_EQ(manager->session()->status(), platform::ar::HandsetArSessionStatus::Paused);
    engine::Application::SetPaused(false);
    EXPECT_EQ(manager->session()->status(), platform::ar::HandsetArSessionStatus::Running);

    // A device that cannot run the engine records why and creates nothing.
    engine::DestroyImmediate(m_model);
    auto plain = Phone("HUAWEI Y5");
    plain.handsetAr.supported = false;
    InstallPhone(plain);
    // The template is loaded directly because camera mode and the window are still open from the
    // earlier Share. The fixture's controller and tips still point into the destroyed model and
    // must not be used from here on.
    m_model = engine::Instantiate(engine::Resources::Load("prefabs/HuaWeiARModel"));
    Step();
    auto* refused = m_model->GetComponentInChildren<HuaweiARSessionManager>();
    EXPECT_FALSE(refused->isSessionCreated);
    EXPECT_EQ(refused->errorMessage, "This Device does not support AR!");
}

// Places a line and a mark at known distances along the camera's view axis and checks the size
// they are given on the next step.
TEST_F(ArShareTest, MarksAndLinesKeepTheirSizeByDistance) {
    InstallPhone(Phone("Orvel SimPhone"));
    Share("prefabs/ARModel");
    engine::Camera* camera = engine::Camera::main();
    const Vector3 eye = camera->transform()->position();
    const Vector3 ahead = camera->transform()->forward();

    // Control is switched on by hand, so the test does not have to wait for a surface.
    controller->enableControl = true;
    controller->StartDrawLine(engine::Color::green, "s");
    auto* line = controller->markLinkedList.back()->GetComponent<engine::LineRenderer>();
    ASSERT_NE(controller->markLinkedList.back()->GetComponent<AutoMarkSize>(), nullptr);
    struct Case {
        float distance, width;
    };
    // The width grows linearly from 0.0005 towards 0.02 at 2.3 m, with the distance held between
    // 0.2 and 2.3. At 0.1 m the line is therefore as wide as at 0.2 m, and at 4 m as wide as at
    // 2.3 m.
    for (const Case c : {Case{0.2f, 0.0005f + 0.2f / 2.3f * 0.0195f}, Case{0.1f, 0.0005f + 0.2f / 2.3f * 0.0195f},
                         Case{2.3f, 0.02f}, Case{4.0f, 0.02f}}) {
        // The second point lies 0.1 m further away, yet both ends must have the width of the
        // first: at 0.2 m that is about 0.0022, where the far point alone would give about 0.0030.
        const std::vector<Vector3> points{eye + ahead * c.distance, eye + ahead * (c.distance + 0.1f)};
        line->SetPositionCount(2);
        line->SetPositions(points);
        Step();
        EXPECT_NEAR(line->startWidth(), c.width, 1e-5f) << c.distance;
        EXPECT_NEAR(line->endWidth(), c.width, 1e-5f) << c.distance;
    }
    // Confirms the hand calculation for the lower limit: 0.2 / 2.3 is about 0.087, times 0.0195
    // gives 0.0017, plus 0.0005 makes 0.0022.
    EXPECT_NEAR(0.0005f + 0.2f / 2.3f * 0.0195f, 0.0022f, 1e-4f);

    controller->DrawModel(MarkType::Cha, {kW / 2.0f, kH / 2.0f}, engine::Color::red);
    engine::GameObject* mark = controller->markLinkedList.back().get();
    // The mark is moved after it is drawn, so its distance is exact wherever the tap placed it.
    mark->transform()->SetPosition(eye + ahead * 1.15f);
    Step();
    // 1.15 m is half of 2.3 m, so the scale is 0.3 + 0.5 * 1.7 = 1.15. That it equals the distance
    // is a coincidence of these numbers.
    EXPECT_NEAR(mark->transform()->localScale().x, 0.3f + 0.5f * 1.7f, 1e-4f);
    EXPECT_NEAR(mark->transform()->localScale().z, 0.3f + 0.5f * 1.7f, 1e-4f);
}

}  // namespace
}  // namespace kavrin
