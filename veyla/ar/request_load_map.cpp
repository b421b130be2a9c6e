/*
 * Runs a map request as one coroutine that tries the cache first and the network second. Both ways
 * check the digest over the Base64 text before decoding it, and both leave the decoded map in
 * mapData and its origin in source before OnSuccess is emitted. Failures of the request pass
 * through Fail, which stores the reason before telling subscribers. The static helpers keep no
 * state, so they can be used without a request.
 */
#include "veyla/ar/request_load_map.h"

#include <fstream>
#include <iterator>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/files/atomic_write.h"
#include "platform/files/base64.h"
#include "platform/files/digest.h"
#include "platform/files/file_names.h"

namespace veyla::ar {

namespace fs = std::filesystem;
using engine::Debug;
using platform::files::Bytes;
using platform::files::ByteView;

// The empty last component makes the path end in a separator.
RequestLoadMap::RequestLoadMap()
    : androidPath((fs::path(engine::Application::persistentDataPath()) / "assets" / "mapData" / "").string()) {}

bool RequestLoadMap::IsCheckFileSignSHA256(const std::string& digest, ByteView bytes) {
    return platform::files::Sha256Hex(bytes, platform::files::HexCase::Upper) == digest;
}

platform::files::Result<fs::path> RequestLoadMap::CacheFile(std::int32_t id, const std::string& path) {
    return platform::files::ConfineName(path, "map_" + std::to_string(id));
}

platform::files::Status RequestLoadMap::SaveMapInLocal(ByteView bytes, std::int32_t id, const std::string& path) {
    auto file = CacheFile(id, path);
    if (!file) return platform::files::Fail(file.error());
    std::error_code ec;
    // A folder that already exists is not an error here; ec is set only when it cannot be created.
    fs::create_directories(path, ec);
    if (ec) return platform::files::Fail("cannot create " + path + ": " + ec.message());
    return platform::files::WriteFileAtomic(*file, bytes);
}

// Any miss, be it a bad name, an absent file, a read error, a wrong digest or undecodable text,
// gives nullopt, which DoRequest answers by downloading.
std::optional<Bytes> RequestLoadMap::LoadMapFromLocal(std::int32_t id, const std::string& path,
                                                      const std::string& digest) {
    auto file = CacheFile(id, path);
    std::error_code ec;
    if (!file || !fs::is_directory(path, ec) || !fs::is_regular_file(*file, ec)) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !IsCheckFileSignSHA256(digest, platform::files::AsBytes(text))) return std::nullopt;
    auto decoded = platform::files::Base64Decode(text);
    if (!decoded) {
        Debug::LogError("map_" + std::to_string(id) + " in the cache is not Base64: " + decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

void RequestLoadMap::Fail(std::string why) {
    failure = std::move(why);
    OnFailed.Emit(*this);
}

// Without an arMap the bytes simply stay in mapData, and the request still counts as a success.
void RequestLoadMap::LoadIntoMap() {
    if (arMap) arMap->LoadMap(std::span<const std::uint8_t>(mapData.data(), mapData.size()));
}

engine::Routine RequestLoadMap::DoRequest() {
    EndNotice ended(*this);
    // The name is checked before anything else, so an id that names no cache file fails without a
    // request being sent.
    auto file = CacheFile(id, androidPath);
    if (!file) {
        Debug::LogError("map id " + std::to_string(id) + " names no cache file: " + file.error());
        Fail("the map id names no cache file");
        co_return;
    }
    if (std::optional<Bytes> cached = LoadMapFromLocal(id, androidPath, md5)) {
        mapData = std::move(*cached);
        source = MapSource::Cache;
        LoadIntoMap();
        Debug::Log("地图资源从本地加载");
        // Here the map is already loaded when subscribers run; after a download they run before
        // LoadIntoMap. A subscriber that serves both ways must not rely on the map being loaded.
        OnSuccess.Emit(*this);
        co_return;
    }

    Debug::Log("*************************** CoroutineLoadMap ***************************");
    platform::net::HttpRequest request = platform::net::HttpRequest::Get(serverUrl);
    request.SetHeader("Content-Type", "application/json");
    request.SetHeader("Accept", "application/json");
    request.expect100 = false;
    // A map is large: allow it time, but not forever.
    request.timeout = std::chrono::seconds(300);
    // The limit is 512 MiB of Base64 text, which decodes to at most about 384 MiB.
    ShopExchange exchange(std::move(request), kMaxMapBytes);
    auto exchanged = exchange.Exchange();
    co_await exchanged;
    ShopAnswer answer = exchange.Answer();
    if (answer.error) {
        Debug::Log(*answer.error);
        Fail(*answer.error);
        co_return;
    }
    if (answer.statusCode != 200) {
        Fail("HTTP status " + std::to_string(answer.statusCode));
        co_return;
    }
    const ByteView bytes = platform::files::AsBytes(answer.text);
    if (!IsCheckFileSignSHA256(md5, bytes)) {
        Debug::Log("地图文件校验失败：mapId-" + std::to_string(id));
        Fail("the map failed its check");
        co_return;
    }
    auto decoded = platform::files::Base64Decode(answer.text);
    if (!decoded) {
        Debug::LogError("map " + std::to_string(id) + " is not Base64: " + decoded.error());
        Fail("the map is not Base64");
        co_return;
    }
    // The text is saved as received, not decoded, so that the same digest matches when the file is
    // read back. `bytes` only views answer.text, which must therefore stay unchanged until the
    // write is done.
    if (auto saved = SaveMapInLocal(bytes, id, androidPath); !saved) {
        // The map is good; only the next visit will have to fetch it again.
        Debug::LogError("map " + std::to_string(id) + " not cached: " + saved.error());
    }
    mapData = std::move(*decoded);
    source = MapSource::Download;
    OnSuccess.Emit(*this);
    LoadIntoMap();
}

}  // namespace veyla::ar
