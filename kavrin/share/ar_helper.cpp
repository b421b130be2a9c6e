/*
 * Finds the usable AR back ends in two stages and collects them as bits in ARAbility. Start
 * launches one routine per app start; it tries the handset engine first, on matching models, and
 * then waits for the framework's answer. A failure in the handset stage is logged and leaves its
 * bit unset, and the framework stage still runs. The end of the check is published last.
 */
#include "kavrin/share/ar_helper.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "kavrin/core/ar_ability.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/engine/debug.h"
#include "platform/engine/player_prefs.h"
#include "platform/engine/statics.h"
#include "platform/engine/system_info.h"

namespace kavrin {
namespace {

// The check runs once per app start, however many helpers are made.
bool s_started = false;
// The registered callback clears the flag, so after it has run the next helper to start checks
// again.
const bool kRegistered = engine::Statics::Register("kavrin.ARHelper", [] { s_started = false; });

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool ARHelper::IsCheckOver() { return ARAbility::IsCheckOver(); }
int32_t ARHelper::AREngineType() { return ARAbility::AREngineType(); }
void ARHelper::AddAREngineAbility() { ARAbility::AddAREngineAbility(); }

void ARHelper::Start() {
    (void)kRegistered;
    if (s_started) return;
    s_started = true;
    StartCoroutine(Check());
}

void ARHelper::CheckHandsetEngine() {
    using platform::ar::HandsetArEngine;
    using platform::ar::HandsetArError;
    engine::Debug::Log("checking the handset AR engine");
    try {
        if (!HandsetArEngine::IsArEngineAvailable()) {
            engine::Debug::LogError("不支持华为AR");
            return;
        }
        // The argument is true until an installation has been requested, and false from then on.
        // An InstallRequested answer sets no ability bit, so the check can end without the handset
        // engine even though the user is installing it.
        switch (HandsetArEngine::RequestInstall(!installRequested)) {
            case platform::ar::HandsetArInstallStatus::Installed:
                // The bit is added with OR to keep what is already set, for example by
                // AddAREngineAbility.
                ARAbility::SetAREngineType(ARAbility::AREngineType() | HuaweiAR);
                engine::Debug::Log("支持华为AR");
                break;
            case platform::ar::HandsetArInstallStatus::InstallRequested:
                installRequested = true;
                break;
        }
    } catch (const platform::ar::HandsetArException& e) {
        switch (e.error()) {
            case HandsetArError::ServerConnectionTimeout:
                engine::Debug::LogError("Network is not available, retry later!");
                break;
            case HandsetArError::DeviceNotCompatible:
                engine::Debug::LogError("This Device does not support AR!");
                break;
            case HandsetArError::SystemVersionNotCompatible:
                engine::Debug::LogError("This EMUI does not support AR!");
                break;
            case HandsetArError::UserDeclinedInstallation:
                engine::Debug::LogError("User decline installation right now, quit");
                break;
            default:
                engine::Debug::LogError("check ar ability error");
                break;
        }
    } catch (const std::exception&) {
        // Other standard exceptions stop here too; one that escaped would end Check before it
        // reaches SetCheckOver.
        engine::Debug::LogError("check ar ability error");
    }
}

engine::Routine ARHelper::Check() {
    const std::string model = engine::SystemInfo::deviceModel();
    engine::Debug::Log("device: " + model);
    if (Lower(model).find("huawei") != std::string::npos) CheckHandsetEngine();

    engine::Debug::Log("checking the AR framework");
    co_await platform::ar::ArSession::CheckAvailability();
    // The comparison also accepts states ordered after Ready, such as a session that is already
    // running.
    if (platform::ar::ArSession::state() >= platform::ar::ArSessionState::Ready) {
        engine::PlayerPrefs::SetString("ar", "true");
        engine::PlayerPrefs::Save();
        ARAbility::SetAREngineType(ARAbility::AREngineType() | ARCore);
    }
    // This comes after both stages have written their bits, so a reader that sees the check over
    // also sees its final flags. It is set even when no back end was found.
    ARAbility::SetCheckOver(true);
    engine::Debug::Log("AR Ability: " + std::to_string(ARAbility::AREngineType()));
}

}  // namespace kavrin
