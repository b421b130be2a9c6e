#pragma once
// A clean engine with the reference shop server on loopback, its content
// folder in the test's temporary folder, and the client's shop URL pointing
// at it. Records the patch chain's progress notifications and completion.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/engine.h"
#include "platform/engine/time.h"
#include "platform/files/digest.h"
#include "servers/shop/shop_server.h"
#include "testing/engine_fixture.h"
#include "veyla/content/package_writer.h"
#include "veyla/content/zip_writer.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/url_define.h"

namespace veyla::testing_patch {

namespace fs = std::filesystem;

class PatchTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        m_shopDir = tempDir() / "shop";
        fs::create_directories(m_shopDir / "packages");
        WriteFile(m_shopDir / "shops.json",
                  R"({"shops": [{"shopName": "X", "longitude": 116.5, "latitude": 39.25, "resources": ["Chair", "Desk"]}]})");
        server = std::make_unique<servers::shop::ShopServer>(
            servers::shop::ShopServerOptions{m_shopDir, "127.0.0.1", 0, false}, [](const std::string&) {});
        ASSERT_TRUE(server->Start());
        Hook();
    }

    // A new start of the app in the same folders: a clean engine, the files kept.
    void Restart() {
        engine::Engine::Get().Reset();
        engine::Application::SetPersistentDataPath(dataDir().string());
        engine::Application::SetTemporaryCachePath(cacheDir().string());
        completed = 0;
        completedAt = -1;
        std::lock_guard lock(m_mutex);
        m_downloads.clear();
        m_unzips.clear();
        Hook();
    }

    // Points the client at the server and listens to the chain.
    void Hook() {
        UrlDefine::SetDomain(server->BaseUrl());
        EventManager::AddEvent(EventManagerType::LoadAssetComplete, EventCallback(this, "complete", [this] {
                                   ++completed;
                                   completedAt = engine::Time::time();
                               }));
        PatchManager::intEvent.Add([this](int32_t have, int32_t need) {
            std::lock_guard lock(m_mutex);
            m_downloads.emplace_back(have, need);
        });
        PatchManager::inUnzip.Add([this](int32_t have, int32_t need) {
            std::lock_guard lock(m_mutex);
            m_unzips.emplace_back(have, need);
        });
    }

    void TearDown() override {
        // The client goes first, so that the server has no open connection
        // to wait for when it stops.
        engine::Engine::Get().Reset();
        server.reset();
        EngineFixture::TearDown();
    }

    fs::path dataDir() const { return tempDir() / "data"; }
    fs::path cacheDir() const { return tempDir() / "cache"; }
    const fs::path& shopDir() const { return m_shopDir; }

public:
    static void WriteFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::string Sha(const std::string& bytes) {
        return platform::files::Sha256Hex(bytes, platform::files::HexCase::Upper);
    }
    // Bytes that deflate does not shrink.
    static std::string Noise(size_t n, uint32_t seed) {
        std::string out(n, '\0');
        for (char& c : out) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return out;
    }

protected:
    // A package on the server holding `entries`; returns its SHA-256.
    std::string AddZip(const std::string& name, const std::vector<content::ZipWriteEntry>& entries) {
        fs::path path = m_shopDir / "packages" / name;
        EXPECT_TRUE(content::WriteZip(path, entries));
        return Sha(ReadFile(path));
    }
    // A package with one entry of `bytes` noise bytes.
    std::string AddPackage(const std::string& name, size_t bytes = 2000, uint32_t seed = 1) {
        return AddZip(name, {{"payload.bin", platform::files::ToBytes(Noise(bytes, seed))}});
    }
    // A package made from a sample content description.
    std::string AddSamplePackage(const std::string& description) {
        auto d = content::ReadPackageDescription(fs::path(VEYLA_SAMPLE_SOURCE) / description);
        EXPECT_TRUE(d) << (d ? "" : d.error());
        auto packed = content::WritePackage(*d, m_shopDir / "packages" / content::PackageFileName(d->name));
        EXPECT_TRUE(packed) << (packed ? "" : packed.error());
        return packed ? packed->signature : std::string();
    }

    PatchManager* StartPatch(const std::string& shop = "") {
        PatchManager* manager = PatchManager::Instance();
        manager->OnInitialize(false);
        manager->LoadAssetList(shop);
        return manager;
    }
    // Steps frames until the chain finished or stopped.
    bool RunUntilDone(PatchManager* manager, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return RunUntilReal([&] { return completed > 0 || manager->halt() != PatchHalt::None; }, timeout);
    }

    // Frames for `ms` of real time, giving real threads a chance to act.
    void RunRealFor(std::chrono::milliseconds ms) {
        RunUntilReal([] { return false; }, ms);
    }

    std::vector<std::pair<int, int>> downloadProgress() {
        std::lock_guard lock(m_mutex);
        return m_downloads;
    }
    std::vector<std::pair<int, int>> unzipProgress() {
        std::lock_guard lock(m_mutex);
        return m_unzips;
    }

    // Log lines containing `part`, in order.
    std::vector<std::string> LinesWith(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& text : logs().Texts()) {
            if (text.find(part) != std::string::npos) out.push_back(text);
        }
        return out;
    }
    // The simulated time of the first log line containing `part` (-1: none).
    double TimeOf(const std::string& part, size_t nth = 0) {
        for (const auto& e : logs().Entries()) {
            if (e.text.find(part) != std::string::npos && nth-- == 0) return e.time;
        }
        return -1;
    }

    std::unique_ptr<servers::shop::ShopServer> server;
    int completed = 0;
    double completedAt = -1;

private:
    fs::path m_shopDir;
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_downloads;  // guarded by m_mutex
    std::vector<std::pair<int, int>> m_unzips;     // guarded by m_mutex
};

}  // namespace veyla::testing_patch
