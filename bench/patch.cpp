// The content patch chain against a shell doing the same job, in the same
// run: eight packages of 8 MiB from the reference shop server on loopback,
// downloaded, checked by SHA-256 and unzipped.
//
//   ours:  PatchManager's whole chain (names and records requests, five
//          downloads at a time written and checked on workers, unzip on one
//          worker into the install folder, "ResourceInfo.txt").
//   tool:  sh: `curl` five at a time (xargs -P5), `sha256sum -c`, `unzip -q`
//          of each package, from the same server.
//
// BM_PatchChain steps the engine's frames back to back on a manual clock, so
// the chain's fixed pause of one second before unzipping (and the wait for
// the next frame between steps) costs frames, not wall time: it measures the
// chain's own work. BM_PatchChainAt60fps runs the same chain on the real
// clock at 60 frames a second, as the app does, pause included.
//
// Each reports ours_ms, tool_ms and ratio = ours / tool (goal: at most 1.0
// for BM_PatchChain). Every iteration starts from empty folders.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/time.h"
#include "platform/files/digest.h"
#include "servers/shop/shop_server.h"
#include "veyla/content/zip_writer.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/url_define.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPackages = 8;
constexpr std::size_t kPackageBytes = std::size_t{8} << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `sh -c script`; its wall-clock time in seconds, or -1 when it failed.
double RunShell(const std::string& script) {
    std::vector<char*> args{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                            nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// The packages, the shop server and the shell script, made once.
class Workspace {
public:
    static Workspace& Get() {
        static Workspace ws;
        return ws;
    }
    const fs::path& folder() const { return m_folder; }
    servers::shop::ShopServer& server() { return *m_server; }
    const std::string& script() const { return m_script; }
    bool ok() const { return m_ok; }

    ~Workspace() {
        m_server.reset();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

private:
    Workspace() {
        m_folder = fs::temp_directory_path() / ("orvel_bench_patch_" + std::to_string(::getpid()));
        fs::create_directories(m_folder / "content" / "packages");
        std::string sums, urls;
        uint32_t seed = 7;
        for (int i = 0; i < kPackages; ++i) {
            // Noise, so the zip stays as large as its content.
            platform::files::Bytes payload(kPackageBytes);
            for (auto& b : payload) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<uint8_t>(seed >> 24);
            }
            const std::string name = "pack" + std::to_string(i) + ".zip";
            const fs::path zip = m_folder / "content" / "packages" / name;
            if (!veyla::content::WriteZip(zip, {{"payload.bin", std::move(payload)}})) return;
            auto digest = platform::files::FileDigestHex(zip, platform::files::DigestAlgorithm::Sha256,
                                                         platform::files::HexCase::Lower);
            if (!digest) return;
            sums += *digest + "  " + name + "\n";
        }
        std::ofstream(m_folder / "sums.txt") << sums;
        m_server = std::make_unique<servers::shop::ShopServer>(
            servers::shop::ShopServerOptions{m_folder / "content", "127.0.0.1", 0, false}, [](const std::string&) {});
        if (!m_server->Start()) return;
        for (int i = 0; i < kPackages; ++i) urls += m_server->Url("files/packages/pack" + std::to_string(i) + ".zip") + " ";
        const std::string tool = (m_folder / "tool").string();
        m_script = "set -e; rm -rf '" + tool + "'; mkdir -p '" + tool + "'; cd '" + tool + "'; " +
                   "printf '%s\\n' " + urls + "| xargs -P5 -n1 curl -sfSO; " + "sha256sum -c --quiet '" +
                   (m_folder / "sums.txt").string() + "'; " +
                   "mkdir installed; for f in *.zip; do unzip -q -o \"$f\" -d \"installed/$f\"; done";
        m_ok = true;
    }

    fs::path m_folder;
    std::unique_ptr<servers::shop::ShopServer> m_server;
    std::string m_script;
    bool m_ok = false;
};

// One whole patch run from empty folders; its wall-clock time, or -1.
double RunChain(bool realClock) {
    Workspace& ws = Workspace::Get();
    const fs::path data = ws.folder() / "ours" / "data";
    const fs::path cache = ws.folder() / "ours" / "cache";
    fs::remove_all(ws.folder() / "ours");
    fs::create_directories(data);
    fs::create_directories(cache);

    engine::Engine& e = engine::Engine::Get();
    if (realClock) {
        e.SetClock(std::make_unique<engine::RealClock>());
    } else {
        e.SetClock(std::make_unique<engine::ManualClock>());
    }
    e.Reset();
    engine::Debug::RemoveAllSinks();
    engine::Application::SetPersistentDataPath(data.string());
    engine::Application::SetTemporaryCachePath(cache.string());
    engine::Application::SetTargetFrameRate(60);
    veyla::UrlDefine::SetDomain(ws.server().BaseUrl());
    bool done = false;
    int owner = 0;
    veyla::EventManager::AddEvent(veyla::EventManagerType::LoadAssetComplete,
                                  veyla::EventCallback(&owner, "bench", [&] { done = true; }));

    const auto start = Clock::now();
    veyla::PatchManager* manager = veyla::PatchManager::Instance();
    manager->OnInitialize(false);
    manager->LoadAssetList("");
    const auto deadline = start + std::chrono::seconds(120);
    while (!done && manager->halt() == veyla::PatchHalt::None && Clock::now() < deadline) e.Frame();
    const double elapsed = Seconds(Clock::now() - start);
    const bool installed = done && fs::exists(data / ("pack" + std::to_string(kPackages - 1) + ".zip") / "payload.bin");
    e.Reset();
    return installed ? elapsed : -1;
}

void Measure(benchmark::State& state, bool realClock) {
    Workspace& ws = Workspace::Get();
    if (!ws.ok()) {
        state.SkipWithError("cannot prepare the packages or start the shop server");
        return;
    }
    for (const char* tool : {"/usr/bin/curl", "/usr/bin/sha256sum", "/usr/bin/unzip", "/usr/bin/xargs"}) {
        if (access(tool, X_OK) != 0) {
            state.SkipWithError("curl, sha256sum, unzip and xargs are needed for the baseline");
            return;
        }
    }
    double ours = 0, tool = 0;
    for (auto _ : state) {
        const double elapsed = RunChain(realClock);
        const double toolElapsed = RunShell(ws.script());
        if (elapsed < 0 || toolElapsed < 0) {
            state.SkipWithError(elapsed < 0 ? "the patch chain did not finish" : "the shell baseline failed");
            return;
        }
        ours += elapsed;
        tool += toolElapsed;
        state.SetIterationTime(elapsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["tool_ms"] = tool / n * 1e3;
    state.counters["ratio"] = tool > 0 ? ours / tool : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackages * static_cast<int64_t>(kPackageBytes));
}

void BM_PatchChain(benchmark::State& state) { Measure(state, false); }
void BM_PatchChainAt60fps(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_PatchChain)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchChainAt60fps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
