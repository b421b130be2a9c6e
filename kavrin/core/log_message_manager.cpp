/*
 * Shows short-lived text banners and stacks those under each root in child order. Show makes a
 * banner, fills and sizes it and schedules its destruction, and the banner's OnDestroy then runs
 * the callback. The manager publishes itself and subscribes to screen turns in Start, and undoes
 * both in OnDestroy. Its LateUpdate lays the columns out again each frame, which closes the gap a
 * departed banner leaves.
 */
#include "kavrin/core/log_message_manager.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/event_bus.h"
#include "kavrin/core/utils.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

struct LogMessageManangerStatics {
    static void Reset() { LogMessageMananger::s_instance.reset(); }
};

namespace {
// The constant exists for its initialiser, which registers the reset during static initialisation.
const bool kRegistered =
    engine::Statics::Register("kavrin.LogMessageMananger", [] { LogMessageManangerStatics::Reset(); });
}

void LogMessage::OnDestroy() {
    // Taken out and cleared before the call, so a callback that reaches this banner again cannot
    // run itself twice. The explicit null is needed because a moved-from std::function has no
    // specified state.
    auto cb = std::move(callback);
    callback = nullptr;
    if (cb) cb();
}

void LogMessageMananger::Start() {
    s_instance = engine::Ref<LogMessageMananger>(this);
    // The handler captures this, so the subscription must not outlive the component; OnDestroy
    // ends it.
    m_subscription = EventBus::subscribe("ScreenDirectionChanged", [this](const std::any& payload) {
        const bool* landscape = std::any_cast<bool>(&payload);
        // A payload that is not a bool gives a null pointer here, and the current screen shape
        // decides instead.
        MoveBanners(landscape ? *landscape : Utils::IsLandscape());
    });
}

void LogMessageMananger::LateUpdate() { LayoutBanners(); }

void LogMessageMananger::LayoutBanners() {
    for (engine::Transform* root : {portraitRoot.get(), landscapeRoot.get()}) {
        if (!root) continue;
        float y = 0.0f;
        for (int i = 0; i < root->childCount(); ++i) {
            engine::Transform* child = root->GetChild(i);
            auto* rect = dynamic_cast<engine::RectTransform*>(child);
            if (!rect || !child->gameObject()->activeSelf() || !child->GetComponent<LogMessage>()) continue;
            // With banners 85 high and a gap of 10, the first stands at 0, the second at -95 and
            // the third at -190.
            rect->SetAnchoredPosition(engine::Vector2(rect->anchoredPosition().x, y));
            y -= rect->sizeDelta().y + kBannerGap;
        }
        // When both fields name the same root, the first pass has already placed everything.
        if (root == landscapeRoot.get() && landscapeRoot.get() == portraitRoot.get()) break;
    }
}

void LogMessageMananger::OnDestroy() {
    if (!m_subscription.empty()) EventBus::unSubscribe("ScreenDirectionChanged", m_subscription);
    // Another manager may have taken over the instance since; that one must stay.
    if (s_instance.get() == this) s_instance.reset();
}

void LogMessageMananger::MoveBanners(bool landscape) {
    engine::Transform* from = (landscape ? portraitRoot : landscapeRoot).get();
    engine::Transform* to = (landscape ? landscapeRoot : portraitRoot).get();
    if (!from || !to || from == to) return;
    // In the order they were shown, so that the column keeps its order.
    std::vector<engine::Transform*> banners;
    // Collected first because SetParent removes children from the list being indexed, which would
    // make the loop skip banners.
    for (int i = 0; i < from->childCount(); ++i) {
        engine::Transform* child = from->GetChild(i);
        if (child->GetComponent<LogMessage>()) banners.push_back(child);
    }
    for (engine::Transform* banner : banners) banner->SetParent(to, false);
    LayoutBanners();
}

void LogMessageMananger::ShowMessage(const std::string& text, std::function<void()> callback) {
    Show(text, false, std::move(callback));
}

void LogMessageMananger::ShowError(const std::string& text, std::function<void()> callback) {
    Show(text, true, std::move(callback));
}

void LogMessageMananger::Show(const std::string& text, bool error, std::function<void()> callback) {
    bool landscape = Utils::IsLandscape();
    engine::Transform* parent = nullptr;
    if (LogMessageMananger* m = instance()) parent = (landscape ? m->landscapeRoot : m->portraitRoot).get();
    auto tmpl = engine::Resources::Load("prefabs/LogMessage");
    engine::GameObject* go =
        tmpl ? engine::Instantiate(tmpl, parent) : engine::GameObject::Create("LogMessage", parent);
    auto* rect = engine::RectTransform::Require(go);
    rect->SetLocalScale(engine::Vector3(1, 1, 1));
    LogMessage* banner = go->GetComponent<LogMessage>();
    if (!banner) banner = go->AddComponent<LogMessage>();
    if (!banner->text) banner->text = engine::Ref<engine::Text>(go->GetComponentInChildren<engine::Text>(true));
    int fontSize = 14;
    if (banner->text) {
        banner->text->SetText(text);
        banner->text->SetColor(error ? engine::Color::red : engine::Color::white);
        banner->text->SetAlignment(landscape ? engine::TextAnchor::MiddleCenter
                                             : engine::TextAnchor::MiddleLeft);
        fontSize = banner->text->fontSize();
    }
    float chars = static_cast<float>(engine::Text::CodePointCount(text));
    // Counts code points, not bytes, so a Chinese character counts once: 10 characters at size 14
    // give 14 × 10 + 200 = 340.
    rect->SetSizeDelta(engine::Vector2(static_cast<float>(fontSize) * chars + 200.0f, 85.0f));
    banner->callback = std::move(callback);
    engine::Debug::Trace("banner", nlohmann::json{{"text", text}, {"error", error}}.dump());
    engine::Destroy(go, kLifetime);
    // Puts the new banner in its place at once instead of waiting for the next LateUpdate.
    if (LogMessageMananger* m = instance(); m && parent) m->LayoutBanners();
}

}  // namespace kavrin
