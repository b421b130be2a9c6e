#pragma once
// Test helpers of the sharing side: a meeting (MeetingFixture) with a
// portrait screen, a canvas carrying the share layer, the share templates and
// a camera-mode window stand-in that holds the share view state.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/config.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/main_image.h"
#include "kavrin/share/share_stage.h"
#include "kavrin/share/share_templates.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin::testing_share {

// The camera-mode window as the sharing side sees it: it creates the view
// state with the current share id when enabled and disposes it when disabled.
class TestViewModeHolder : public CameraViewModeHolder {
public:
    CameraViewMode* cameraViewMode() const override { return m_mode.get(); }
    uint32_t shareId = 0;

protected:
    void OnEnable() override { m_mode = std::make_unique<CameraViewMode>(shareId); }
    void OnDisable() override {
        if (m_mode) m_mode->Dispose();
        m_mode.reset();
    }

private:
    std::unique_ptr<CameraViewMode> m_mode;
};

class ShareFixture : public fakes::MeetingFixture {
protected:
    static constexpr uint32_t kAlice = 7;
    static constexpr uint32_t kBob = 8;

    void SetUp() override {
        MeetingFixture::SetUp();
        engine::Screen::SetResolution(1080, 1920);
        RegisterShareTemplates();
        engine::EventSystem::EnsureInstalled();
        auto* canvas = engine::RectTransform::Create("Canvas");
        canvas->gameObject()->AddComponent<engine::Canvas>();
        m_stage = AddShareStage(canvas);
        AddHandler();
        ConfirmJoin(0);
    }

    // Camera mode with `shareId` sharing; alice and bob are members.
    void StartCameraMode(uint32_t shareId) {
        PushStatus({{kAlice, "alice"}, {kBob, "bob"}}, {{"channelModel", 0}, {"shareId", shareId}});
    }

    CameraViewMode* OpenWindow(uint32_t shareId) {
        auto* holder = engine::GameObject::CreateDormant("CameraModelWindow");
        auto* h = holder->AddComponent<TestViewModeHolder>();
        h->shareId = shareId;
        holder->Resume();
        m_holder = engine::Ref<TestViewModeHolder>(h);
        return h->cameraViewMode();
    }
    CameraViewMode* Mode() const { return m_holder ? m_holder->cameraViewMode() : nullptr; }

    static std::vector<nlohmann::json> Parsed(const std::vector<fakes::Publication>& publications) {
        std::vector<nlohmann::json> out;
        for (const auto& p : publications) out.push_back(nlohmann::json::parse(p.text));
        return out;
    }
    // Requests published since the last ForgetRequests().
    std::vector<nlohmann::json> OperateRequests() const {
        auto all = Parsed(m_fake->publicationsOn(Config::operate_request_topic() + "A1"));
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(m_requestsSeen, all.size())));
        return all;
    }
    void ForgetRequests() {
        m_requestsSeen = m_fake->publicationsOn(Config::operate_request_topic() + "A1").size();
    }
    std::vector<nlohmann::json> StatusMessages() const {
        return Parsed(m_fake->publicationsOn(Config::operate_response_topic() + "A1"));
    }
    void DeliverRequest(const nlohmann::json& request) { DeliverOn(Config::operate_request_topic(), request.dump()); }
    void DeliverStatus(const nlohmann::json& status) { DeliverOn(Config::operate_response_topic(), status.dump()); }

    void TapAt(engine::Vector2 p) {
        engine::InputSimulator::TouchDown(0, p);
        Step();
        engine::InputSimulator::TouchUp(0);
        Step();
    }
    // A one-finger drag through `points` (the first is where it touches).
    void DragThrough(const std::vector<engine::Vector2>& points) {
        engine::InputSimulator::TouchDown(0, points.front());
        Step();
        for (size_t i = 1; i < points.size(); ++i) {
            engine::InputSimulator::TouchMove(0, points[i]);
            Step();
        }
        engine::InputSimulator::TouchUp(0);
        Step();
    }

    size_t m_requestsSeen = 0;
    ShareStage m_stage;
    engine::Ref<TestViewModeHolder> m_holder;
};

}  // namespace kavrin::testing_share
