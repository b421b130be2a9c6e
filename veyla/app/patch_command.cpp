/*
 * Runs the package update without a user interface and turns its outcome into a process exit
 * status. RunPatchCommand settles the shop server URL, sets up paths, permissions and log sinks,
 * then registers a scene whose single PatchRunner starts the patch manager and polls it every
 * frame. Request failures reach the runner through the log: RequestFailureSink recognises them and
 * counts them, and Update notices the count rising. Outcomes decided while the engine runs go
 * through PatchRunner::End, which reports and asks the engine to quit with the code that Run then
 * returns. Sinks and scene must be in place before the engine starts.
 */
#include "veyla/app/patch_command.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/android/permissions.h"
#include "platform/cli/terminal_log.h"
#include "platform/engine/application.h"
#include "platform/engine/component.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/file_io.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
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

// The handler only stores the number, since little else is allowed inside a signal handler.
// PatchRunner::Update polls it, so an interrupt takes effect at the next frame.
volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int signal) { g_signal = signal; }

// Status 3 is kept for setup errors found before the engine runs. The running session uses 0 for
// up to date, 1 for a download given up, 2 for another halt or a 404, 4 for refused packages, 5
// for a timeout and 128 plus the number for a signal.
int Fail(const std::string& message) {
    std::fprintf(stderr, "veyla patch: %s\n", message.c_str());
    return 3;
}

// Watches the log for the request steps' failures ("404网络", "0网络").
class RequestFailureSink : public engine::LogSink {
public:
    // Accepts only a text made of one to three digits followed by the suffix. "404网络" leaves "404"
    // and is counted; the bare suffix, or any other words before it, is ignored. The three-digit
    // limit also means std::stoi cannot overflow or throw.
    void Write(const engine::LogEntry& entry) override {
        const std::string& t = entry.text;
        static const std::string kSuffix = "网络";
        if (t.size() <= kSuffix.size() || t.compare(t.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return;
        const std::string digits = t.substr(0, t.size() - kSuffix.size());
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return;
        // The status is stored before the counter rises, and Update reads them in the opposite
        // order. A reader that sees the new count therefore never gets the status of an earlier
        // failure.
        m_status = std::stoi(digits);
        ++m_failures;
    }
    int failures() const { return m_failures; }
    int status() const { return m_status; }

private:
    std::atomic<int> m_failures{0};
    std::atomic<int> m_status{0};
};

// Why nothing answers at the URL's host and port: "connection refused by
// 127.0.0.1:9", "cannot resolve ...", "no answer from ... within 2 s", or
// empty when a connection could be made.
std::string ProbeAddress(const std::string& url) {
    // The URL must contain "://". The rest is cut at the first slash, question mark or hash before
    // the search for '@', so an '@' in the path is not taken for the end of user information.
    std::string rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    std::string host = rest, port = url.rfind("https://", 0) == 0 ? "443" : "80";
    // An IPv6 literal has colons of its own, so the brackets are handled before the plain
    // host:port split. "[::1]:8080" has its bracket at index 4, giving host "::1" and port "8080";
    // without a port the scheme's default stays.
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
    } else if (size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    const std::string where = host + ":" + port;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return "cannot resolve " + host + ": " + ::gai_strerror(rc);
    }
    std::string reason = "no answer from " + where + " within 2 s";
    // A name can resolve to several addresses, tried in turn until one accepts. If none does, the
    // reason left is that of the last address for which a socket could be opened.
    for (addrinfo* a = found; a; a = a->ai_next) {
        // A non-blocking socket makes connect return at once with EINPROGRESS, so that poll can
        // limit the wait to 2 s per address instead of the system's much longer connect timeout.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        int error = rc == 0 ? 0 : errno;
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // Poll also wakes when the connection fails, so readiness alone proves nothing.
            // SO_ERROR holds the real result, with 0 meaning connected.
            if (::poll(&p, 1, 2000) == 1) {
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            } else {
                error = ETIMEDOUT;
            }
        }
        ::close(fd);
        if (error == 0) {
            reason.clear();
            break;
        }
        reason = error == ECONNREFUSED ? "connection refused by " + where
                                       : std::string(std::strerror(error)) + " (" + where + ")";
    }
    ::freeaddrinfo(found);
    return reason;
}

// Drives the chain and ends the run with it.
class PatchRunner : public engine::Component {
public:
    std::shared_ptr<TerminalProgress> bar;
    PatchLimits limits;
    std::shared_ptr<RequestFailureSink> failures;
    std::string shopServer;
    double timeoutSeconds = 120;

protected:
    // Listeners are attached and the limits handed over before LoadAssetList, so nothing the chain
    // reports from its first step on is missed. The clock for the timeout also starts here, not at
    // process start.
    void Start() override {
        m_started = engine::Time::realtimeSinceStartup();
        PatchManager::intEvent.Add([this](int32_t have, int32_t need) { m_progress.OnDownload(have, need); });
        PatchManager::inUnzip.Add([this](int32_t have, int32_t need) { m_progress.OnUnzip(have, need); });
        EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &PatchRunner::OnComplete));
        PatchManager* manager = PatchManager::Instance();
        manager->limits = limits;
        manager->OnInitialize(false);
        manager->LoadAssetList("");
    }

    // The order of the checks sets which outcome wins: a signal comes before a failed request,
    // then the timeout, then a halt of the patch manager. Each End returns at once, and m_done
    // keeps later frames from ending the run again.
    void Update() override {
        ShowProgress();
        if (m_done) return;
        if (g_signal != 0) return End(128 + g_signal, "interrupted");
        // Several failures logged between two frames are handled as one, using the newest status.
        if (failures && failures->failures() > m_failuresSeen) {
            m_failuresSeen = failures->failures();
            const int status = failures->status();
            // Besides limiting the messages, this keeps ProbeAddress from running on each retry.
            // The probe blocks the frame while it waits, and is made only for status 0, where no
            // HTTP answer explains the failure.
            if (status != m_lastStatus) {
                // Said once for each kind of failure, not at every repeat.
                m_lastStatus = status;
                BaseProcedure* step = PatchManager::Instance()->GetCurrentProceduer();
                const std::string url = step ? step->url : shopServer;
                m_diagnosis = DescribeRequestFailure(shopServer, url, status, status == 0 ? ProbeAddress(url) : "");
                if (bar) bar->Finish();
                // A 404 means a server did answer but has no such page, so asking again would not
                // help and the run ends. Other statuses leave the chain retrying until the
                // timeout.
                if (status == 404) {
                    std::fprintf(stderr, "veyla patch: %s\n", m_diagnosis.c_str());
                    return End(2, "stopped: the shop server has no such API (HTTP 404)");
                }
                std::fprintf(stderr, "veyla patch: %s; asking again until --timeout\n", m_diagnosis.c_str());
            }
        }
        // The last diagnosis, if there was one, is added to the message so that a timeout caused
        // by failing requests names its cause.
        if (engine::Time::realtimeSinceStartup() - m_started > timeoutSeconds) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            return End(5, std::string("timed out after ") + seconds + " s (raise --timeout for a slow server)" +
                              (m_diagnosis.empty() ? "" : "; last: " + m_diagnosis));
        }
        PatchHalt halt = PatchManager::Instance()->halt();
        if (halt == PatchHalt::DownloadGaveUp) return End(1, "stopped: " + std::string(PatchHaltName(halt)));
        if (halt != PatchHalt::None) return End(2, "stopped: " + std::string(PatchHaltName(halt)));
    }

    void OnDestroy() override {
        EventManager::RemoveEvent(EventManagerType::LoadAssetComplete, EventCallback(this, &PatchRunner::OnComplete));
    }

private:
    // Runs when the chain announces completion. Completion alone is not success: a package the
    // manager refused turns the result into status 4, and End lists the reasons. Progress is drawn
    // first so the final state is shown before the bar closes.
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
        // A delay above its first value is taken as the sign that the current step has already
        // failed and backed off.
        bool retrying = step && step->retryDelay() > BaseProcedure::kFirstRetryDelay;
        const bool downloading = step && step->GetType() == PatchProcess::LoadNetWorkProcess;
        const double now = engine::Time::realtimeSinceStartup();
        // Measuring asks the file system about each package, so it is done at most about four
        // times a second, plus whenever the text changes. Between samples the earlier byte counts
        // are shown again.
        if (downloading && (now - m_lastSample >= 0.25 || text != m_lastText)) {
            m_lastSample = now;
            MeasureDownloads();
            m_rate.Add(now, m_bytesDone);
        }
        std::string figures = downloading && m_bytesTotal > 0
                                  ? FormatTransfer(m_bytesDone, m_bytesTotal, m_rate.BytesPerSecond())
                                  : "";
        // Nothing is redrawn unless the text, the retry state or the byte figures changed; a
        // change of the bar's value alone does not count.
        if (text == m_lastText && retrying == m_lastRetrying && figures == m_lastFigures) return;
        // Byte figures change several times a second, so they update the bar but produce no trace
        // event. Only a new text or retry state is traced.
        const bool traced = text != m_lastText || retrying != m_lastRetrying;
        m_lastText = text;
        m_lastRetrying = retrying;
        m_lastFigures = figures;
        std::string shown = figures.empty() ? text : text + "  " + figures;
        if (bar) bar->Show(value, retrying ? shown + "  (the shop server does not answer; retrying)" : shown);
        if (!traced) return;
        nlohmann::json event{{"text", text}, {"value", value}, {"retrying", retrying}};
        if (downloading) {
            event["bytes"] = m_bytesDone;
            event["totalBytes"] = m_bytesTotal;
        }
        engine::Debug::Trace("patch.progress", event.dump());
    }

    // The bytes on disk of the packages being downloaded (each up to its
    // record's size) and their records' total.
    void MeasureDownloads() {
        PatchManager* manager = PatchManager::Instance();
        uint64_t done = 0, total = 0;
        // The file name is the part of the package name before its first dot, in lower case:
        // "Maps.v2.ab" is looked up as "maps.zip" in the storage folder. A file that does not
        // exist yet sets the error code and adds nothing.
        for (const std::string& name : manager->differRes) {
            auto record = DataManage::Instance().FindResourceInfo(name);
            // A missing record or a size of zero or less counts as 0. Such a package adds nothing
            // to the total, while its bytes on disk still count as done without a cap.
            const uint64_t size = record && record->size > 0 ? static_cast<uint64_t>(record->size) : 0;
            total += size;
            std::string file = name.substr(0, name.find('.'));
            for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::error_code ec;
            uint64_t onDisk = std::filesystem::file_size(manager->S_filestoragepath + "/" + file + ".zip", ec);
            if (!ec) done += size > 0 ? std::min(onDisk, size) : onDisk;
        }
        // The count never goes down, even if a zip disappears between two samples, so the rate
        // meter is never given a falling figure.
        m_bytesDone = std::max(m_bytesDone, done);
        m_bytesTotal = total;
    }

    // The bar is closed first so that the following lines do not land in the middle of it. The
    // trace event is written before Quit, while the sinks are still attached.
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
    std::string m_lastFigures;
    bool m_lastRetrying = false;
    bool m_done = false;
    double m_started = 0;
    int m_failuresSeen = 0;
    // No status equals -1, so even a first failure with status 0 counts as new and is reported.
    int m_lastStatus = -1;
    std::string m_diagnosis;
    double m_lastSample = -1;
    uint64_t m_bytesDone = 0, m_bytesTotal = 0;
    RateMeter m_rate;
};

}  // namespace

// Update passes a reason only for status 0, where it comes from ProbeAddress and may be empty if a
// connection succeeded by then.
std::string DescribeRequestFailure(const std::string& shopServer, const std::string& url, int status,
                                   const std::string& reason) {
    const bool endsInApi = shopServer.size() >= 4 && shopServer.compare(shopServer.size() - 4, 4, "api/") == 0;
    if (status == 0) {
        return "no answer from the shop server at " + url + (reason.empty() ? "" : ": " + reason) +
               (reason.rfind("connection refused", 0) == 0 ? " (is shop-server running there?)" : "");
    }
    if (status == 404) {
        std::string hint = endsInApi ? "is " + shopServer + " the shop server's API?"
                                     : "the --shop-server URL must end in \"api/\" (shop-server prints it: "
                                       "\"listening on http://HOST:PORT/api/\"), not " + shopServer;
        return "the shop server answered HTTP 404 (no such page) for " + url + ": " + hint;
    }
    return "the shop server answered HTTP " + std::to_string(status) + " for " + url;
}

// The shop server is taken from the option first, then the environment, then the config file; a
// later source is read only while the URL is still empty. An empty environment variable counts as
// unset.
int RunPatchCommand(PatchCommandOptions options) {
    if (options.shopServer.empty()) {
        if (const char* env = std::getenv("VEYLA_SHOP_SERVER"); env && *env) options.shopServer = env;
    }
    if (options.shopServer.empty() && !options.configFile.empty()) {
        auto text = engine::io::ReadFile(options.configFile);
        if (!text) return Fail("cannot read " + options.configFile);
        // With exceptions turned off, malformed JSON comes back as a discarded value, which the
        // next check turns into an ordinary error message.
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
    // Runs after the overrides above, so it creates whichever folders are really in use. A folder
    // that already exists is not an error.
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
        // Existing sinks go first so that log lines reach the terminal only through the sink that
        // shares the bar. This has to stay ahead of adding the failure and trace sinks, which it
        // would otherwise remove.
        engine::Debug::RemoveAllSinks();
        engine::Debug::AddSink(std::make_shared<TerminalLogSink>(bar, options.verbose));
    } else {
        platform::cli::UseTerminalLog();
    }
    auto failures = std::make_shared<RequestFailureSink>();
    engine::Debug::AddSink(failures);
    if (!options.traceFile.empty()) {
        auto sink = std::make_shared<engine::TraceFileSink>(options.traceFile);
        if (!sink->ok()) return Fail("cannot write " + options.traceFile);
        engine::Debug::AddSink(sink);
    }

    PatchLimits limits;
    // Converts MiB to bytes, so 512 becomes 536870912. The cast comes before the shift so that
    // 4096 MiB and more do not overflow 32 bits.
    limits.maxUnpackedBytes = static_cast<uint64_t>(options.maxUnpackedMiB) << 20;
    limits.maxUnpackRatio = options.maxUnpackRatio;
    const double timeout = options.timeoutSeconds;
    const std::string shopServer = options.shopServer;
    // Everything is captured by value because the scene is built later. The runner's Start and
    // Update use these fields, so they are filled in as soon as the component exists.
    engine::SceneManager::RegisterScene(kPatchScene, [bar, limits, failures, timeout, shopServer](engine::Scene&) {
        engine::GameObject* go = engine::GameObject::Create("PatchRunner");
        auto* runner = go->AddComponent<PatchRunner>();
        runner->bar = bar;
        runner->limits = limits;
        runner->failures = failures;
        runner->timeoutSeconds = timeout;
        runner->shopServer = shopServer;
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
