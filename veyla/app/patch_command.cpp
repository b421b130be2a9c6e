#include "veyla/app/patch_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/component.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/file_io.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "veyla/app/loading_progress.h"
#include "veyla/app/terminal_progress.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/url_define.h"

namespace veyla {
namespace {

constexpr const char* kPatchScene = "VeylaPatch";

volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int signal) { g_signal = signal; }

int Fail(const std::string& message) {
    std::fprintf(stderr, "veyla patch: %s\n", message.c_str());
    return 3;
}

// Drives the chain and ends the run with it.
class PatchRunner : public engine::Component {
public:
    std::shared_ptr<TerminalProgress> bar;
    PatchLimits limits;

protected:
    void Start() override {
        PatchManager::intEvent.Add([this](int32_t have, int32_t need) { m_progress.OnDownload(have, need); });
        PatchManager::inUnzip.Add([this](int32_t have, int32_t need) { m_progress.OnUnzip(have, need); });
        EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &PatchRunner::OnComplete));
        PatchManager* manager = PatchManager::Instance();
        manager->limits = limits;
        manager->OnInitialize(false);
        manager->LoadAssetList("");
    }

    void Update() override {
        ShowProgress();
        if (m_done) return;
        if (g_signal != 0) return End(128 + g_signal, "interrupted");
        PatchHalt halt = PatchManager::Instance()->halt();
        if (halt == PatchHalt::DownloadGaveUp) return End(1, "stopped: " + std::string(PatchHaltName(halt)));
        if (halt != PatchHalt::None) return End(2, "stopped: " + std::string(PatchHaltName(halt)));
    }

    void OnDestroy() override {
        EventManager::RemoveEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &PatchRunner::OnComplete));
    }

private:
    void OnComplete() {
        ShowProgress();
        size_t refused = PatchManager::Instance()->refusedPackages().size();
        if (refused > 0) {
            return End(4, std::to_string(refused) + " package" + (refused == 1 ? "" : "s") + " not installed");
        }
        size_t installed = DataManage::Instance().FileResInfoList().size();
        End(0, "up to date, " + std::to_string(installed) + " package" + (installed == 1 ? "" : "s") + " installed");
    }

    void ShowProgress() {
        std::string text = m_progress.Text();
        float value = m_progress.Value();
        // A request step that keeps failing repeats itself without limit;
        // the bar says so rather than sit there silently.
        BaseProcedure* step = PatchManager::Instance()->GetCurrentProceduer();
        bool retrying = step && step->retryDelay() > BaseProcedure::kFirstRetryDelay;
        if (text == m_lastText && retrying == m_lastRetrying) return;
        m_lastText = text;
        m_lastRetrying = retrying;
        if (bar) bar->Show(value, retrying ? text + "  (the shop server does not answer; retrying)" : text);
        engine::Debug::Trace("patch.progress",
                             nlohmann::json{{"text", text}, {"value", value}, {"retrying", retrying}}.dump());
    }

    void End(int code, const std::string& summary) {
        m_done = true;
        if (bar) bar->Finish();
        nlohmann::json refused = nlohmann::json::array();
        for (const RefusedPackage& p : PatchManager::Instance()->refusedPackages()) {
            std::fprintf(stderr, "veyla patch: not installed %s: %s\n", p.name.c_str(), p.reason.c_str());
            refused.push_back({{"name", p.name}, {"reason", p.reason}});
        }
        engine::Debug::Trace("patch.result",
                             nlohmann::json{{"exitCode", code}, {"summary", summary}, {"refused", refused}}.dump());
        std::fprintf(stderr, "veyla patch: %s\n", summary.c_str());
        engine::Application::Quit(code);
    }

    LoadingProgress m_progress;
    std::string m_lastText;
    bool m_lastRetrying = false;
    bool m_done = false;
};

}  // namespace

int RunPatchCommand(PatchCommandOptions options) {
    if (options.shopServer.empty()) {
        if (const char* env = std::getenv("VEYLA_SHOP_SERVER"); env && *env) options.shopServer = env;
    }
    if (options.shopServer.empty() && !options.configFile.empty()) {
        auto text = engine::io::ReadFile(options.configFile);
        if (!text) return Fail("cannot read " + options.configFile);
        auto config = nlohmann::json::parse(*text, nullptr, false);
        if (config.is_discarded() || !config.is_object()) return Fail(options.configFile + ": not a JSON object");
        if (config.contains("shopServer") && config["shopServer"].is_string()) {
            options.shopServer = config["shopServer"].get<std::string>();
        }
    }
    if (options.shopServer.empty()) {
        return Fail("no shop server: give --shop-server URL (or VEYLA_SHOP_SERVER, or \"shopServer\" in --config)");
    }
    if (options.shopServer.rfind("http://", 0) != 0 && options.shopServer.rfind("https://", 0) != 0) {
        return Fail("the shop server must be an http:// or https:// URL: " + options.shopServer);
    }

    engine::Application::SetAppName("veyla");
    if (!options.dataDir.empty()) engine::Application::SetPersistentDataPath(options.dataDir);
    if (!options.cacheDir.empty()) engine::Application::SetTemporaryCachePath(options.cacheDir);
    for (const std::string& dir : {engine::Application::persistentDataPath(), engine::Application::temporaryCachePath()}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return Fail("cannot create " + dir + ": " + ec.message());
    }
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetTargetFrameRate(60);
    platform::android::Permission::SetPolicy({.granted = {}, .grantOnRequest = true});
    UrlDefine::SetDomain(options.shopServer);

    std::shared_ptr<TerminalProgress> bar;
    if (options.progressBar) {
        bar = std::make_shared<TerminalProgress>(stderr);
        engine::Debug::RemoveAllSinks();
        engine::Debug::AddSink(std::make_shared<TerminalLogSink>(bar, options.verbose));
    }
    if (!options.traceFile.empty()) {
        auto sink = std::make_shared<engine::TraceFileSink>(options.traceFile);
        if (!sink->ok()) return Fail("cannot write " + options.traceFile);
        engine::Debug::AddSink(sink);
    }

    PatchLimits limits;
    limits.maxUnpackedBytes = static_cast<uint64_t>(options.maxUnpackedMiB) << 20;
    limits.maxUnpackRatio = options.maxUnpackRatio;
    engine::SceneManager::RegisterScene(kPatchScene, [bar, limits](engine::Scene&) {
        engine::GameObject* go = engine::GameObject::Create("PatchRunner");
        auto* runner = go->AddComponent<PatchRunner>();
        runner->bar = bar;
        runner->limits = limits;
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    engine::SceneManager::LoadScene(kPatchScene);
    const int code = engine::Engine::Get().Run();
    // Scenes go while the registries their components talk to still exist,
    // not among the static destructors at exit.
    engine::Engine::Get().Reset();
    return code;
}

}  // namespace veyla
