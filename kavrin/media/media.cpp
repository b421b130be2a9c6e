/*
 * Turns the RTC settings into a working media setup. ApplyMediaSettings (JSON) and
 * ApplyMediaEnvironment (environment variables) both write into a MediaSettings, so whichever runs
 * later wins, and RegisterMedia then reads the result. It installs the hooks through which the
 * meeting creates its RTC client and messaging switches the microphone, picks the engine factory,
 * and registers the icons and the encoder dialog template. The settings must therefore be complete
 * before RegisterMedia is called.
 */
#include "kavrin/media/media.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kavrin/core/meeting_links.h"
#include "kavrin/media/agora_client.h"
#include "kavrin/media/video_encode_dialog.h"
#include "kavrin/media/video_encode_toggle.h"
#include "kavrin/messaging/messaging_links.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/toggle.h"
#include "platform/engine/ui/toggle_group.h"
#include "platform/rtc/frame_recorder.h"
#include "platform/rtc/relay_rtc_engine.h"

namespace kavrin {
namespace {

using platform::files::Fail;

// Splits at the last colon, so a bracketed host may contain colons itself: "[a:b]:9000" gives host
// "a:b" and port 9000. A missing colon, an empty host or an empty port is refused. `out` is
// written only after every check has passed.
platform::files::Status ParseRelay(const std::string& text, MediaSettings& out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return Fail("rtc relay must be HOST:PORT, not \"" + text + "\"");
    }
    int port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(begin, end, port);
    // Requiring p == end refuses trailing characters, as in "80x". A number too large for int sets
    // ec, while one such as 70000 parses and is then stopped by the range check.
    if (ec != std::errc() || p != end || port < 1 || port > 65535) return Fail("rtc relay port out of range: " + text);
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    out.relayHost = host;
    out.relayPort = port;
    return platform::files::Ok();
}

// A 64 × 64 microphone: capsule and stand in white on clear, crossed out
// when `crossed`.
std::shared_ptr<engine::Sprite> MicrophoneIcon(bool crossed) {
    constexpr int kSize = 64;
    auto texture = engine::Texture2D::Create(kSize, kSize, engine::TextureFormat::RGBA32);
    const engine::Color32 ink(255, 255, 255, 255);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The centre lies at 31.5, between columns 31 and 32, which makes the shapes symmetric
            // in an even width. The stand has the low rows and the capsule the high ones, so the
            // drawing takes row 0 as its bottom edge.
            const float dx = static_cast<float>(x) - 31.5f;
            // Straight sides from row 27 to 46, then a cap of radius 9 around row 47. With |dx| <
            // 9 the body covers columns 23 to 40.
            const bool capsule = std::abs(dx) < 9 && y > 26 && y < 56 &&
                                 (y < 47 || dx * dx + (y - 47) * (y - 47) < 81);
            // A ring between radii 14 and 18 around row 34, cut off at row 36, leaves a U shape
            // below the capsule. The post of the stand reaches up to row 18, where it meets the
            // ring.
            const float r = std::sqrt(dx * dx + (y - 34.0f) * (y - 34.0f));
            const bool cup = r > 14 && r < 18 && y < 36;
            const bool stand = (std::abs(dx) < 2 && y >= 8 && y <= 18) || (std::abs(dx) < 10 && y >= 6 && y < 10);
            const bool slash = crossed && std::abs((x - y)) < 3 && x > 8 && x < 56;
            if (capsule || cup || stand || slash) texture->SetPixel32(x, y, ink);
        }
    }
    texture->Apply();
    return engine::Sprite::Create(texture, engine::Rect(0, 0, kSize, kSize));
}

engine::Text* Label(engine::Transform* parent, const std::string& text) {
    auto* rect = engine::RectTransform::Create("Label", parent);
    rect->StretchToParent();
    auto* label = rect->gameObject()->AddComponent<engine::Text>();
    label->SetFontSize(30);
    label->SetText(text);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    return label;
}

void RegisterTemplates() {
    // An icon already registered under this name is kept; the drawn one only fills the gap.
    if (!engine::Resources::LoadAsset<engine::Sprite>("UI/audioOpen")) {
        engine::Resources::RegisterAsset<engine::Sprite>("UI/audioOpen", MicrophoneIcon(false));
    }
    if (!engine::Resources::LoadAsset<engine::Sprite>("UI/audioClose")) {
        engine::Resources::RegisterAsset<engine::Sprite>("UI/audioClose", MicrophoneIcon(true));
    }
    engine::Resources::Register("UIPrefab/VideoEncodeDialog", [](engine::GameObject& root) {
        engine::RectTransform::Require(&root)->StretchToParent();
        root.AddComponent<engine::Image>()->SetColor(engine::Color(0, 0, 0, 0.4f));
        auto* panel = engine::RectTransform::Create("Panel", root.transform());
        panel->SetSizeDelta(engine::Vector2(640, 560));
        panel->gameObject()->AddComponent<engine::Image>();
        auto* group = panel->gameObject()->AddComponent<engine::ToggleGroup>();
        // The position in this list becomes the entry's num and follows the encoder indexes: 0 is
        // 360 × 640 and 3 is 1080 × 1920. Reordering the names would put labels on the wrong
        // quality.
        static const char* const kNames[] = {"360P", "480P", "720P", "1080P"};
        std::vector<engine::Ref<VideoEncodeToggle>> toggles;
        for (int i = 0; i < 4; ++i) {
            auto* rect = engine::RectTransform::Create("Toggle" + std::to_string(i), panel);
            rect->SetSizeDelta(engine::Vector2(560, 80));
            // The rows sit at 180, 90, 0 and -90; with a height of 80 that leaves 10 between them.
            rect->SetAnchoredPosition(engine::Vector2(0, 180 - 90 * i));
            auto* background = rect->gameObject()->AddComponent<engine::Image>();
            auto* toggle = rect->gameObject()->AddComponent<engine::Toggle>();
            toggle->SetGroup(group);
            auto* check = engine::RectTransform::Create("Checkmark", rect);
            check->SetAnchors(engine::Vector2(0, 0), engine::Vector2(0.15f, 1));
            auto* mark = check->gameObject()->AddComponent<engine::Image>();
            mark->SetColor(engine::Color(0.13f, 0.53f, 0.95f, 1));
            toggle->SetGraphic(mark);
            (void)background;
            Label(rect, kNames[i]);
            auto* entry = rect->gameObject()->AddComponent<VideoEncodeToggle>();
            entry->num = i;
            entry->toggle = engine::Ref<engine::Toggle>(toggle);
            toggles.emplace_back(entry);
        }
        auto* dialog = root.AddComponent<VideoEncodeDialog>();
        dialog->toggles = toggles;
        // This helper may capture by reference because it runs only while the template is being
        // built. The click listener lives longer, so it copies the dialog reference and the result
        // code, and checks the reference before using it.
        auto button = [&](const char* name, const char* text, float x, int res) {
            auto* rect = engine::RectTransform::Create(name, panel);
            rect->SetSizeDelta(engine::Vector2(240, 80));
            rect->SetAnchoredPosition(engine::Vector2(x, -220));
            rect->gameObject()->AddComponent<engine::Image>();
            auto* b = rect->gameObject()->AddComponent<engine::Button>();
            Label(rect, text);
            engine::Ref<VideoEncodeDialog> target(dialog);
            b->onClick().AddListener([target, res] {
                if (target) target->OnCloseWinow(res);
            });
        };
        button("ok", "确定", 140, 1);
        button("cancel", "取消", -140, 0);
    });
}

}  // namespace

platform::files::Status ApplyMediaSettings(const nlohmann::json& rtc, MediaSettings& settings) {
    if (rtc.is_null()) return platform::files::Ok();
    if (!rtc.is_object()) return Fail("the rtc settings must be a JSON object");
    // Changes go into a copy that is stored only at the end. A valid relay followed by a token of
    // the wrong type thus returns the error and leaves `settings` untouched. Keys that are absent
    // keep their earlier values.
    MediaSettings next = settings;
    if (auto it = rtc.find("relay"); it != rtc.end()) {
        if (!it->is_string()) return Fail("rtc setting \"relay\" must be text HOST:PORT");
        if (auto parsed = ParseRelay(it->get<std::string>(), next); !parsed) return parsed;
    }
    if (auto it = rtc.find("token"); it != rtc.end()) {
        if (!it->is_string()) return Fail("rtc setting \"token\" must be text");
        next.token = it->get<std::string>();
    }
    settings = next;
    return platform::files::Ok();
}

// An empty variable counts as unset. A malformed relay is ignored without an error and the earlier
// one stays, while the token is taken independently of it.
void ApplyMediaEnvironment(MediaSettings& settings) {
    if (const char* relay = std::getenv("KAVRIN_RTC_RELAY"); relay && *relay) {
        MediaSettings next = settings;
        if (ParseRelay(relay, next)) settings = next;
    }
    if (const char* token = std::getenv("KAVRIN_RTC_TOKEN"); token && *token) settings.token = token;
}

void RegisterMedia(const MediaSettings& settings) {
    MeetingLinks::createRtc = [] { return std::make_unique<AgoraClient>(); };
    MessagingLinks::enableLocalAudio = [](bool enabled) {
        // The client is looked up on each call, so the hook follows whichever client exists at the
        // time and does nothing when there is none.
        if (AgoraClient* client = AgoraClient::Instance()) client->EnableLocalAudio(enabled);
    };
    // ParseRelay accepts ports from 1 to 65535, so a positive port is the sign that a relay was
    // configured.
    if (settings.relayPort > 0) {
        platform::rtc::RelayEngineSettings relay;
        relay.host = settings.relayHost;
        relay.port = settings.relayPort;
        relay.fallbackToken = settings.token;
        // The factory outlives this call and `settings` is only a reference, so the values it
        // needs are copied into the lambda.
        const std::string framesDir = settings.framesDir;
        const int every = settings.framesEvery;
        auto onSaved = settings.onFrameSaved;
        platform::rtc::RtcEngine::SetFactory([relay, framesDir, every, onSaved](const std::string& appId) {
            auto engine = platform::rtc::RelayRtcEngine::Create(appId, relay);
            if (!framesDir.empty()) {
                // Each engine gets its own recorder, and the listener is set before the recorder
                // is attached so that it is in place for the first frame.
                auto recorder = std::make_shared<platform::rtc::FrameRecorder>(framesDir, every);
                recorder->SetListener(onSaved);
                engine->SetVideoFrameObserver(recorder);
            }
            return engine;
        });
    } else {
        // Clears a factory left by an earlier registration. Without one no engine is created, and
        // a join then ends quietly with the meeting still running.
        platform::rtc::RtcEngine::SetFactory(nullptr);
    }
    RegisterTemplates();
}

}  // namespace kavrin
