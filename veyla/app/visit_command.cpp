/*
 * Drives a shop visit through an engine scene and turns how it went into an exit status.
 * RunVisitCommand checks the options, sets up the simulated phone, the log sinks and the scene,
 * then runs the engine loop until the application quits. Inside the loop VisitRunner is moved
 * along by events and ended requests, from patching to GPS fix, shop list, scene, map and
 * localization, while its Update watches for signals, a halted patch, session errors and the
 * timeout. Its successes and failures meet in End, where the first call decides the result. Steps
 * also queue screen pictures, which are encoded on worker threads and waited for before the
 * command returns.
 */
#include "veyla/app/visit_command.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/android/permissions.h"
#include "platform/cli/command_line.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/scene.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/screen_capture.h"
#include "platform/engine/workers.h"
#include "platform/files/atomic_write.h"
#include "platform/location/location_service.h"
#include "platform/location/sim_location_source.h"
#include "platform/sim/handset.h"
#include "veyla/app/terminal_progress.h"
#include "veyla/app/visit_navigation.h"
#include "veyla/ar/ar_localizer.h"
#include "veyla/ar/request_load_map.h"
#include "veyla/ar/scene_hub.h"
#include "veyla/ar/session_component.h"
#include "veyla/ar/shop_scene_templates.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/request_manager.h"
#include "veyla/shop/shop_data_manager.h"
#include "veyla/shop/shop_item_cell.h"
#include "veyla/shop/shop_panels.h"
#include "veyla/shop/url_define.h"

#ifndef VEYLA_DEFAULT_HANDSET
// A build can define its own path. This one is relative, so it is looked up from the working
// directory when --handset is not given.
#define VEYLA_DEFAULT_HANDSET "assets/worlds/handset.json"
#endif

namespace veyla {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVisitScene = "VeylaShop";

// The handler does nothing but store the number, since little else is allowed inside a signal
// handler. VisitRunner::Update polls it once a frame and ends the visit from the main thread.
volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int signal) { g_signal = signal; }

// Returns the exit status for a bad command line, so a check can report and leave in one
// statement.
int BadArgument(const std::string& message) {
    std::fprintf(stderr, "veyla visit: %s\n%s\n", message.c_str(), kVisitUsage);
    return 2;
}

// "LAT,LON" in degrees.
std::optional<std::pair<double, double>> ParseGps(const std::string& text) {
    // Splits at the first comma. A second one ends up in the longitude text and is refused there:
    // "46,14,5" gives "14,5", of which stod reads two of four characters.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        // stod stops quietly at the first character it cannot use, so the count it read must equal
        // the text's length. "46.1x" is refused, while "46.1, 14.5" passes because stod skips
        // leading blanks and counts them.
        size_t used = 0;
        const std::string latText = text.substr(0, comma), lonText = text.substr(comma + 1);
        const double lat = std::stod(latText, &used);
        if (used != latText.size()) return std::nullopt;
        const double lon = std::stod(lonText, &used);
        if (used != lonText.size()) return std::nullopt;
        // Written as a negated "inside the range" test so that NaN, which stod accepts as text and
        // which fails every comparison, is refused too.
        if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) return std::nullopt;
        return std::make_pair(lat, lon);
    } catch (const std::exception&) {
        // stod throws on text that is not a number, an empty half such as in "46," included, and
        // on values too large for a double.
        return std::nullopt;
    }
}

// The phone's receiver with every fix moved to a given position.
class FixedLocationSource : public platform::location::LocationSource {
public:
    FixedLocationSource(std::shared_ptr<platform::sim::Handset> handset, double latitude, double longitude)
        : m_receiver(std::move(handset)), m_latitude(latitude), m_longitude(longitude) {}
    double Now() const override { return m_receiver.Now(); }
    bool enabledByUser() const override { return m_receiver.enabledByUser(); }
    double firstFixDelay() const override { return m_receiver.firstFixDelay(); }
    platform::location::LocationInfo FixAt(double at) const override {
        // Only the two coordinates are replaced; whatever else the receiver puts into the fix
        // stays as it was, as do its clock, its on/off switch and its first-fix delay.
        platform::location::LocationInfo fix = m_receiver.FixAt(at);
        fix.latitude = m_latitude;
        fix.longitude = m_longitude;
        return fix;
    }

private:
    platform::location::SimLocationSource m_receiver;
    double m_latitude, m_longitude;
};

// Saves the screen after the frame's rendering when asked to.
class ScreenShots {
public:
    explicit ScreenShots(fs::path folder) : m_folder(std::move(folder)) {}
    // Only notes the name. The picture is taken by the next CapturePending, so it shows the frame
    // as rendered after the step and not the one before it.
    void Request(const std::string& name) { m_pending.push_back(name); }
    void CapturePending() {
        if (m_pending.empty()) return;
        std::vector<std::string> names;
        // Names asked for in the same frame share one capture and one encoding. OnPatched reports
        // "patched" and "main" together, so those two files hold the same picture.
        names.swap(m_pending);
        auto shot = engine::ScreenCapture::Capture();
        if (!shot) return;
        const int w = shot->width(), h = shot->height();
        const auto* texels = reinterpret_cast<const uint8_t*>(shot->colorBuffer());
        // The pixels are copied because the job runs after the capture is gone. The cast makes the
        // product a size_t before multiplying; a 720 by 1280 screen takes 3,686,400 bytes.
        std::vector<uint8_t> rgba(texels, texels + static_cast<size_t>(w) * h * 4);
        fs::path folder = m_folder;
        // Counted before the job is queued, so WaitWritten cannot see zero while a picture is
        // still waiting for a worker.
        ++m_inFlight;
        // Pixels, names and folder travel with the job by value, but the counter is reached
        // through a raw this, so the ScreenShots object has to outlive its jobs.
        engine::Workers::Enqueue([this, rgba = std::move(rgba), w, h, names = std::move(names), folder] {
            const auto png = engine::EncodePng(rgba, w, h, engine::PixelLayout::RGBA32, /*bottomUp=*/true);
            for (const std::string& name : names) {
                // An empty result means the encoding failed; it is reported for each name, like a
                // failed write, and does not change the visit's exit status.
                if (png.empty() || !platform::files::WriteFileAtomic(folder / name, png)) {
                    std::fprintf(stderr, "veyla visit: cannot write %s\n", (folder / name).string().c_str());
                }
            }
            --m_inFlight;
        });
    }
    // Waits (up to a few seconds) for the pictures still being written.
    void WaitWritten() const {
        // At most 500 naps of 10 ms, about 5 seconds, so a stuck disk cannot hold the command
        // forever.
        for (int i = 0; i < 500 && m_inFlight.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    fs::path m_folder;
    std::vector<std::string> m_pending;
    std::atomic<int> m_inFlight{0};
};

// Log lines on a plain stderr: warnings and errors, or everything.
class PlainLogSink : public engine::LogSink {
public:
    explicit PlainLogSink(bool verbose) : m_verbose(verbose) {}
    void Write(const engine::LogEntry& entry) override {
        // Without --verbose only plain log entries are dropped; the other types are printed with
        // their type name in front.
        if (entry.type == engine::LogType::Log && !m_verbose) return;
        if (entry.type == engine::LogType::Log) {
            std::fprintf(stderr, "%s\n", entry.text.c_str());
        } else {
            std::fprintf(stderr, "[%s] %s\n", std::string(engine::LogTypeName(entry.type)).c_str(), entry.text.c_str());
        }
    }

private:
    bool m_verbose;
};

std::string Describe(const ANSshopListsInfo& list) {
    std::string out;
    for (size_t i = 0; i < list.shopNames.size(); ++i) {
        if (!out.empty()) out += ", ";
        // The two lists are matched by index, and a name without an entry in isLimits counts as
        // not usable. Names A and B with limits {1} give "A (usable here), B (not here)".
        const bool usable = i < list.isLimits.size() && list.isLimits[i] == 1;
        out += list.shopNames[i] + (usable ? " (usable here)" : " (not here)");
    }
    return out.empty() ? std::string("none") : out;
}

// Follows the visit through the scene's steps and ends the run with it.
class VisitRunner : public engine::Component {
public:
    // The scene setup fills these public members right after adding the component, and Start
    // already uses them for its first step.
    VisitCommandOptions options;
    VisitHooks hooks;
    // Null when stderr is not a terminal.
    std::shared_ptr<TerminalProgress> bar;
    // Null without --frames; Step and OnPatched then skip their picture work.
    std::shared_ptr<ScreenShots> shots;
    // Taken on entry to RunVisitCommand, so reported seconds and the timeout include loading the
    // handset file and the setup.
    std::chrono::steady_clock::time_point startTime;

protected:
    void Start() override {
        // OnDestroy removes the same event, object and method triples, so a handler added here
        // needs its counterpart there.
        EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &VisitRunner::OnPatched));
        EventManager::AddEvent(EventManagerType::ShowNoShopCanUse, EventCallback(this, &VisitRunner::OnNoShop));
        EventManager::AddEvent(EventManagerType::LoadModelAndNavigation,
                               EventCallback(this, &VisitRunner::OnLoadModelAndNavigation));
        RequestManager* requests = RequestManager::Instance();
        // This subscription is not dropped in OnDestroy, so the callback holds a Ref and tests it
        // before each use instead of capturing a bare this.
        engine::Ref<VisitRunner> self(this);
        requests->requestEnded.Subscribe([self](const NetRequestBase& r, RequestOutcome outcome) {
            if (self) self->OnRequestEnded(r, outcome);
        });
        Step("patch", "patching the content from " + options.shopServer);
    }

    void Update() override {
        if (m_done) return;
        // Follows the shell's convention of 128 plus the signal number: SIGINT is 2 and gives 130,
        // SIGTERM is 15 and gives 143.
        if (g_signal != 0) return End(128 + g_signal, "interrupted");
        // Patch progress and halts are polled only until OnPatched has run; after that the
        // requests' outcomes tell how the visit is going.
        if (!m_patched) {
            ShowPatchProgress();
            if (PatchHalt halt = PatchManager::Instance()->halt(); halt != PatchHalt::None) {
                return Fail("patching stopped: " + std::string(PatchHaltName(halt)));
            }
        }
        // The handset AR engine's session keeper quits the app on a fatal
        // error; the visit says why first.
        if (!m_session) m_session = engine::Ref<ar::SessionComponent>(engine::FindObjectOfType<ar::SessionComponent>());
        if (m_session && !m_session->errorMessage.empty()) return Fail("AR session: " + m_session->errorMessage);
        // From localization on, the hook is called each frame and the return below skips the
        // timeout check, so a hook has to limit its own time. The navigation hooks are given the
        // --timeout value for that.
        if (m_localized && hooks.afterLocalized) {
            if (std::optional<int> code = hooks.afterLocalized(m_state)) End(*code, "the visit ended");
            return;
        }
        // Covers everything up to localization. The message depends on whether the map was loaded
        // and quotes the last step, which shows where the visit got stuck.
        if (Elapsed() > options.timeout) {
            Fail(fmt::format("{} within {} s ({})", m_mapLoaded ? "never localized" : "did not get as far as localizing",
                             options.timeout, m_lastStep));
        }
    }

    void OnDestroy() override {
        EventManager::RemoveEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &VisitRunner::OnPatched));
        EventManager::RemoveEvent(EventManagerType::ShowNoShopCanUse, EventCallback(this, &VisitRunner::OnNoShop));
        EventManager::RemoveEvent(EventManagerType::LoadModelAndNavigation,
                                  EventCallback(this, &VisitRunner::OnLoadModelAndNavigation));
    }

private:
    // Uses the steady clock, so a change of the system time neither triggers nor delays the
    // timeout.
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    }

    // Reports one step on stdout, in the trace and, with --frames, as a picture. The keys "step",
    // "text" and "seconds" are written last and replace any a caller passes in fields.
    void Step(const std::string& step, const std::string& text, nlohmann::json fields = nlohmann::json::object()) {
        // Closes the progress bar first, so that the step's line does not run into it on a
        // terminal.
        if (bar) bar->Finish();
        m_lastStep = step + ": " + text;
        std::printf("[%6.2f s] %s\n", Elapsed(), text.c_str());
        // Flushed for each step so that a reader at the end of a pipe sees it at once rather than
        // when the buffer fills.
        std::fflush(stdout);
        fields["step"] = step;
        fields["text"] = text;
        fields["seconds"] = Elapsed();
        engine::Debug::Trace("visit.step", fields.dump());
        // The counter keeps the files in the order of the steps: the first is screen_01_patch.png.
        // The step name becomes part of a file name, also when a hook passes it through
        // VisitState::report, so it should hold no path separators.
        if (shots) shots->Request(fmt::format("screen_{:02d}_{}.png", ++m_shotCount, step));
    }

    // The loading panel's bar and text, on the terminal and in the trace.
    void ShowPatchProgress() {
        auto* hub = engine::FindObjectOfType<ar::SceneHub>();
        // The hub or its loading panel may not exist in a given frame; that frame then shows no
        // progress.
        if (!hub || !hub->m_load) return;
        const std::string text = hub->m_load->Text();
        const float value = hub->m_load->Value();
        if (bar) bar->Show(value, text);
        // The bar is refreshed on each call, but the trace gets an entry only when the text
        // changes, with the value of that moment. Otherwise it would grow by a line per frame.
        if (text == m_progressText) return;
        m_progressText = text;
        engine::Debug::Trace("visit.progress", nlohmann::json{{"text", text}, {"value", value}}.dump());
    }

    void OnPatched() {
        // One last look at the panel, because Update stops calling this once m_patched is set.
        ShowPatchProgress();
        m_patched = true;
        if (bar) bar->Finish();
        const size_t installed = DataManage::Instance().FileResInfoList().size();
        const size_t refused = PatchManager::Instance()->refusedPackages().size();
        std::string text = fmt::format("content up to date: {} package{} installed", installed, installed == 1 ? "" : "s");
        if (refused > 0) text += fmt::format(", {} not installed", refused);
        Step("patched", text, {{"installed", installed}, {"refused", refused}});
        Step("main", "main page open; asking the location service for a fix");
        // The AR objects are made by the scene hub after this handler.
        if (shots) Invoke([this] { ShowCameraOnScreen(); }, 0);
    }

    // The engine composes the screen from the cameras' targets through the
    // UI: the AR camera renders into a screen-sized texture shown behind the
    // panels, so saved screens show what the phone's display would.
    void ShowCameraOnScreen() {
        engine::Camera* camera = nullptr;
        // If several cameras carry the tag, the last one found is used.
        for (engine::Camera* c : engine::FindObjectsOfType<engine::Camera>()) {
            if (c->gameObject()->tag() == "MainCamera") camera = c;
        }
        auto* ui = engine::FindObjectOfType<engine::Canvas>();
        if (!camera || !ui) return;
        auto target = engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height());
        camera->SetTargetTexture(target);
        engine::RectTransform* view = engine::RectTransform::Create("CameraView", ui->transform());
        view->StretchToParent();
        // Siblings are drawn in order, so being first puts the picture under the panels added to
        // the same canvas.
        view->SetAsFirstSibling();
        view->gameObject()->AddComponent<engine::RawImage>()->SetTexture(target);
    }

    void OnNoShop() {
        if (m_done) return;
        Fail("no shop can be used here");
    }

    // Gets the end of whatever request the manager runs and sorts by actual type; types not named
    // here are ignored, as is anything after the visit has ended.
    void OnRequestEnded(const NetRequestBase& request, RequestOutcome outcome) {
        if (m_done) return;
        if (const auto* gps = dynamic_cast<const RequestGps*>(&request)) return OnGps(*gps, outcome);
        if (const auto* shops = dynamic_cast<const RequestShops*>(&request)) return OnShops(*shops, outcome);
        if (const auto* scene = dynamic_cast<const RequestShopInfo*>(&request)) return OnScene(*scene, outcome);
        if (const auto* map = dynamic_cast<const ar::RequestLoadMap*>(&request)) return OnMap(*map, outcome);
    }

    void OnGps(const RequestGps& gps, RequestOutcome outcome) {
        if (outcome == RequestOutcome::Succeeded) {
            Step("gps", fmt::format("GPS fix {:.6f}, {:.6f}", gps.latitude, gps.longitude),
                 {{"latitude", gps.latitude}, {"longitude", gps.longitude}});
            return;
        }
        // For a GPS request, Ended is read as location being switched off. The remaining outcomes
        // are told apart by the service's status: failed, or no fix in time.
        if (outcome == RequestOutcome::Ended) return Fail("location is switched off on the phone (请打开GPS服务)");
        if (platform::location::LocationService::status() == platform::location::LocationServiceStatus::Failed) {
            return Fail("the location service failed (启动位置服务失败)");
        }
        Fail(fmt::format("the location service gave no fix within {} s (初始化GPS超时)", RequestGps::kWaits));
    }

    void OnShops(const RequestShops& shops, RequestOutcome outcome) {
        if (outcome != RequestOutcome::Succeeded) return Fail("the shop list request failed (see the log)");
        Step("shops", "shops near the fix: " + (shops.result ? Describe(*shops.result) : std::string("none")));
        const ShopDataManager& data = ShopDataManager::Instance();
        if (data.m_defaultShopName.empty()) return;  // ShowNoShopCanUse ends the visit
        // With no --shop, or one that names the default, the target is settled at once. Otherwise
        // m_target stays empty until PickShop, and the scene and map handlers do not take the
        // default shop's results for the wanted ones.
        if (options.shop.empty() || options.shop == data.m_defaultShopName) {
            m_target = data.m_defaultShopName;
            Step("select", "selected " + m_target);
            return;
        }
        // Not finding the name and finding it with a limit other than 1 are separate failures, so
        // the message can say whether the shop is missing or merely out of reach.
        std::optional<int32_t> limit = data.m_ShopStatuDic.Find(options.shop);
        if (!limit) return Fail("no shop named \"" + options.shop + "\" near the fix");
        if (*limit != 1) return Fail("\"" + options.shop + "\" cannot be used at this position");
        // The default shop's scene is under way; the user picks the other
        // one from the list once it is set up.
        m_pickPending = true;
    }

    void OnScene(const RequestShopInfo& scene, RequestOutcome outcome) {
        if (outcome == RequestOutcome::Succeeded && scene.result) return;  // LoadModelAndNavigation or no shop
        // A failure for a shop other than the target does not end the visit. With a pick pending
        // the target is still empty, so the default shop's failure gets past this line and leads
        // to the pick.
        if (!m_target.empty() && scene.shopName != m_target) return;
        if (m_pickPending) return PickShop();
        Fail("the scene of " + scene.shopName + " could not be had (see the log)");
    }

    // A usable scene arrived: its content is being placed and its map is
    // about to be requested (the request may end within this very call when
    // the map is cached).
    void OnLoadModelAndNavigation() {
        if (m_done) return;
        const std::optional<ANSshopInfo>& scene = ShopDataManager::Instance().m_defaultShopInfo;
        // An empty target means the default shop's scene arrived while another shop is still to be
        // picked; it is not reported as a step.
        if (!scene || m_target.empty() || scene->shopName != m_target) return;
        const ANSshopInfo& info = *scene;
        // Stored before the step is reported and before the map request can end, because OnMap
        // drops results whose id differs from this one.
        m_mapId = info.mapId;
        Step("scene",
             fmt::format("scene of {}: map {}, {} placement{}, {} waypoint{}", info.shopName, info.mapId,
                         info.prefab.size(), info.prefab.size() == 1 ? "" : "s", info.waypointList.size(),
                         info.waypointList.size() == 1 ? "" : "s"),
             {{"shop", info.shopName}, {"mapId", info.mapId}, {"placements", info.prefab.size()}});
    }

    void PickShop() {
        // Flag and target are changed before the clicks, so that whatever they set off is already
        // judged against the new shop and cannot start a second pick.
        m_pickPending = false;
        m_target = options.shop;
        auto* page = engine::FindObjectOfType<MainPageView>();
        if (!page) return Fail("no main page to pick " + options.shop + " on");
        // Opens the list the way a user does; the cells are searched for only afterwards, by their
        // visible text, which must equal the --shop value exactly.
        page->OnClickShopBtn();
        for (ShopItemCell* cell : engine::FindObjectsOfType<ShopItemCell>()) {
            if (cell->m_shopName && cell->m_shopName->text() == options.shop) {
                Step("select", "selected " + options.shop + " from the shop list");
                cell->OnClickItem();
                return;
            }
        }
        Fail("\"" + options.shop + "\" is not in the shop list");
    }

    void OnMap(const ar::RequestLoadMap& map, RequestOutcome outcome) {
        // With a pick pending this is the default shop's map. Its outcome does not matter, since
        // it only signals that the default shop is done and the other one can be chosen.
        if (m_pickPending) return PickShop();
        // Ignores maps that do not belong to the target's scene; m_mapId is 0 until that scene has
        // arrived.
        if (m_target.empty() || m_mapId == 0 || map.id != m_mapId) return;
        if (outcome != RequestOutcome::Succeeded) {
            return Fail(fmt::format("map {}: {}", map.id, map.failure.empty() ? "not loaded" : map.failure));
        }
        RequestManager* requests = RequestManager::Instance();
        ARMap* arMap = requests->m_ARMap.get();
        // A request can succeed and still leave no usable map, so the map object and its handle
        // are checked as well; a negative handle counts as not loaded.
        if (!arMap || arMap->mapHandle() < 0) return Fail(fmt::format("map {} does not load", map.id));
        m_mapLoaded = true;
        Step("map",
             fmt::format("map {} {} ({} bytes), checked; localizing", map.id,
                         map.source == ar::MapSource::Cache ? "from the cache" : "downloaded", map.mapData.size()),
             {{"mapId", map.id},
              {"source", map.source == ar::MapSource::Cache ? "cache" : "download"},
              {"bytes", map.mapData.size()}});
        const std::string provider =
            VAZidoviroZavezODO::isHWAR ? std::string("handset AR engine") : std::string("AR framework");
        Step("session", "AR session on the " + provider);
        engine::Ref<VisitRunner> self(this);
        // Drops the subscription on the earlier map, if there is one, before adding the next, so
        // only one is held through the token.
        if (m_localizedToken) m_localizedMap->OnFirstLocalization.Unsubscribe(m_localizedToken);
        m_localizedMap = engine::Ref<ARMap>(arMap);
        m_localizedToken = arMap->OnFirstLocalization.Subscribe([self](std::int32_t) {
            if (self) self->OnLocalized();
        });
    }

    void OnLocalized() {
        // Only the first localization counts; later ones must not report the step again or
        // overwrite the recorded time.
        if (m_done || m_localized) return;
        m_localized = true;
        m_state.shopName = m_target;
        m_state.mapId = m_mapId;
        m_state.secondsToLocalized = Elapsed();
        engine::Ref<VisitRunner> self(this);
        // Hooks may keep the state, so report tests its Ref and does nothing once the runner is
        // gone.
        m_state.report = [self](const std::string& step, const std::string& text) {
            if (self) self->Step(step, text);
        };
        LocalizerBase* localizer = RequestManager::Instance()->m_ARLocalizer.get();
        const int attempts = localizer ? localizer->stats().localizationAttemptCount : 0;
        Step("localized", fmt::format("localized in {} after {:.2f} s ({} attempt{})", m_target, Elapsed(), attempts,
                                      attempts == 1 ? "" : "s"),
             {{"attempts", attempts}});
        // Without a hook the visit is over here. With one, Update starts calling it on a following
        // pass and its return value becomes the exit status.
        if (!hooks.afterLocalized) End(0, fmt::format("localized after {:.2f} s", Elapsed()));
    }

    void Fail(const std::string& why) { End(1, why); }

    // Ends the visit once: m_done makes later calls return, so a failure that follows from the
    // first one cannot replace its code or message. Success is printed on stdout, everything else
    // on stderr.
    void End(int code, const std::string& summary) {
        if (m_done) return;
        m_done = true;
        if (bar) bar->Finish();
        std::fprintf(code == 0 ? stdout : stderr, "veyla visit: %s\n", summary.c_str());
        std::fflush(stdout);
        engine::Debug::Trace("visit.result",
                             nlohmann::json{{"exitCode", code}, {"summary", summary}, {"seconds", Elapsed()}}.dump());
        // Screens asked for in this frame are still saved.
        Invoke([code] { engine::Application::Quit(code); }, 0);
    }

    bool m_done = false;
    bool m_patched = false;
    bool m_mapLoaded = false;
    bool m_localized = false;
    // Set while the default shop is being set up although --shop names another usable one; cleared
    // by PickShop.
    bool m_pickPending = false;
    // Name of the shop whose scene and map count for this visit; empty until it is settled.
    std::string m_target;
    int m_mapId = 0;
    int m_shotCount = 0;
    std::string m_lastStep = "starting";
    std::string m_progressText;
    // Filled in OnLocalized before m_localized lets Update hand it to the hook.
    VisitState m_state;
    engine::Ref<ARMap> m_localizedMap;
    engine::Ref<ar::SessionComponent> m_session;
    // Zero stands for no subscription yet.
    engine::SubscriptionToken m_localizedToken = 0;
};

}  // namespace

// The parser writes straight into options, so that object must live at least until parsing is
// done.
CLI::App* AddVisitCommand(CLI::App& app, VisitCommandOptions& options) {
    CLI::App* command = app.add_subcommand(
        "visit",
        "visit a shop on the simulated phone: patch the content, find the shops near the GPS fix, take the\n"
        "shop's map and localize against it");
    command->footer(platform::cli::ExitCodesFooter(
        {{0, "localized"},
         {1, "a step failed (no usable shop, GPS timed out, the map failed its check, never localized)"},
         {2, "bad command line"},
         {130, "interrupted by SIGINT (143: SIGTERM)"}}));
    command->add_option("--shop-server", options.shopServer, "base URL of the shop server's API, ending in \"api/\"")
        ->required();
    command->add_option("--data-dir", options.dataDir, "persistent data folder: installed packages, map cache")
        ->required();
    command->add_option("--cache-dir", options.cacheDir, "temporary cache folder: downloads")->required();
    // default_str only sets what the help shows. The option stays empty when not given, and
    // RunVisitCommand puts the default path in.
    command->add_option("--handset", options.handset, "handset file: the phone, its world and its walk")
        ->default_str(VEYLA_DEFAULT_HANDSET);
    command->add_option("--gps", options.gps, "put the phone's GPS fixes at LAT,LON (degrees)");
    command->add_option("--shop", options.shop, "pick this shop from the list (default: the one selected)");
    command->add_option("--trace", options.trace, "write JSON lines of what happened");
    command->add_option("--frames", options.frames, "save the phone's screen at each step as PNG in this folder");
    // The shown 120 is again help text; the value itself comes from the initializer in
    // VisitCommandOptions, so the two have to be changed together.
    command->add_option("--timeout", options.timeout, "seconds to get localized")
        ->default_str("120");
    command->add_flag("--verbose", options.verbose, "print every log line on stderr");
    command->add_option("--target", options.target,
                        "once localized, walk to the shop's navigation target of this name along the path ribbon\n"
                        "(exit 0 on arrival, 1 when it is unreachable or not reached within --timeout)");
    return command;
}

int RunVisitCommand(const VisitCommandOptions& options, VisitHooks hooks) {
    const auto startTime = std::chrono::steady_clock::now();
    if (options.shopServer.rfind("http://", 0) != 0 && options.shopServer.rfind("https://", 0) != 0) {
        return BadArgument("--shop-server must be an http:// or https:// URL: " + options.shopServer);
    }
    if (options.dataDir.empty() || options.cacheDir.empty()) return BadArgument("--data-dir and --cache-dir are needed");
    // The negated form refuses NaN along with zero and negative values.
    if (!(options.timeout > 0)) return BadArgument("--timeout must be positive");
    std::optional<std::pair<double, double>> gps;
    if (!options.gps.empty()) {
        gps = ParseGps(options.gps);
        if (!gps) return BadArgument("--gps takes LAT,LON in degrees: " + options.gps);
    }
    const std::string handsetFile = options.handset.empty() ? std::string(VEYLA_DEFAULT_HANDSET) : options.handset;
    auto handset = platform::sim::Handset::Load(handsetFile);
    if (!handset) return BadArgument(handsetFile + ": " + handset.error());

    engine::Application::SetAppName("veyla");
    engine::Application::SetPersistentDataPath(options.dataDir);
    engine::Application::SetTemporaryCachePath(options.cacheDir);
    for (const std::string& dir : {options.dataDir, options.cacheDir, options.frames}) {
        if (dir.empty()) continue;
        std::error_code ec;
        fs::create_directories(dir, ec);
        // The error code is tested, not the return value, because create_directories also returns
        // false for a folder that is already there.
        if (ec) {
            std::fprintf(stderr, "veyla visit: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetTargetFrameRate(30);
    engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    // A phone's portrait screen; pictures of it stay small.
    engine::Screen::SetResolution(720, 1280);
    platform::android::Permission::SetPolicy({.granted = {}, .grantOnRequest = true});
    UrlDefine::SetDomain(options.shopServer);

    platform::sim::Handset::Install(*handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();
    if (gps) {
        platform::location::LocationSource::Install(
            std::make_shared<FixedLocationSource>(*handset, gps->first, gps->second));
    } else {
        platform::location::SimLocationSource::UseForSimulatedHandset();
    }

    std::shared_ptr<TerminalProgress> bar;
    // Clears existing sinks so that stderr is written by the one chosen below and lines do not
    // appear twice.
    engine::Debug::RemoveAllSinks();
    // Asks about stderr because the bar is drawn there; stdout can be redirected to a file and the
    // bar still shows.
    if (::isatty(STDERR_FILENO) == 1) {
        bar = std::make_shared<TerminalProgress>(stderr);
        engine::Debug::AddSink(std::make_shared<TerminalLogSink>(bar, options.verbose));
    } else {
        engine::Debug::AddSink(std::make_shared<PlainLogSink>(options.verbose));
    }
    std::shared_ptr<engine::TraceFileSink> trace;
    if (!options.trace.empty()) {
        trace = std::make_shared<engine::TraceFileSink>(options.trace);
        if (!trace->ok()) {
            std::fprintf(stderr, "veyla visit: cannot write %s\n", options.trace.c_str());
            return 1;
        }
        engine::Debug::AddSink(trace);
    }
    std::shared_ptr<ScreenShots> shots;
    if (!options.frames.empty()) {
        shots = std::make_shared<ScreenShots>(options.frames);
        // The hook stays registered with the render system, so it holds a weak pointer; a strong
        // one would keep the ScreenShots object alive after the run.
        std::weak_ptr<ScreenShots> weak = shots;
        engine::RenderSystem::AddAfterRenderHook([weak] {
            if (auto s = weak.lock()) s->CapturePending();
        });
    }

    RegisterShopPanels();
    ar::RegisterShopSceneTemplates({}, !options.frames.empty());
    const bool handsetEngine = platform::ar::HandsetArEngine::IsArEngineAvailable();
    // options and hooks are captured by reference, which holds because the scene is loaded and run
    // before this function returns. It also means that the hooks assigned further down are the
    // ones the runner gets.
    engine::SceneManager::RegisterScene(kVisitScene, [&options, &hooks, bar, shots, startTime,
                                                      handsetEngine](engine::Scene&) {
        engine::GameObject* ui = engine::GameObject::Create("UI");
        engine::RectTransform::Require(ui);
        ui->AddComponent<engine::Canvas>();
        auto* runner = engine::GameObject::Create("VisitRunner")->AddComponent<VisitRunner>();
        runner->options = options;
        // The hooks are moved out, so this setup is good for a single load of the scene.
        runner->hooks = std::move(hooks);
        runner->bar = bar;
        runner->shots = shots;
        runner->startTime = startTime;
        // Created dormant so that the hub's settings are all in place before Resume lets it start;
        // an active object could start with them unset.
        engine::GameObject* hubObject = engine::GameObject::CreateDormant("SceneHub");
        auto* hub = hubObject->AddComponent<ar::SceneHub>();
        hub->isSupportAREngine = handsetEngine;
        hub->m_AREngineTemplates = ar::ArEngineTemplates();
        hub->m_ARFrameworkTemplates = ar::ArFrameworkTemplates();
        hub->m_UiParent = engine::Ref<engine::Transform>(ui->transform());
        hubObject->Resume();
    });
    InstallVisitContent();
    // A hook passed in by the caller wins over --target. The choice has to come before LoadScene,
    // since the scene setup takes the hooks.
    if (!options.target.empty() && !hooks.afterLocalized) {
        hooks = NavigationHooks({.target = options.target, .timeout = options.timeout});
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    engine::SceneManager::LoadScene(kVisitScene);
    const int code = engine::Engine::Get().Run();
    // Waits while the ScreenShots object still exists, since queued jobs refer to it and pictures
    // of the last steps may be unwritten.
    if (shots) shots->WaitWritten();
    engine::Engine::Get().Reset();
    // Removed only after Reset, so entries logged while the engine is torn down still reach the
    // trace.
    if (trace) engine::Debug::RemoveSink(trace);
    return code;
}

}  // namespace veyla
