#pragma once
// RequestLoadMap: loads a shop's point-cloud map into its ARMap, from the
// map cache or from the map's download URL, and checks it against the
// scene's digest (`md5`: the upper-case hexadecimal SHA-256 of the map text,
// compared exactly).
//
// The cache holds one file per map, androidPath + "map_" + id, with the map
// exactly as the server sent it (Base64 text); androidPath is the data
// folder's "assets/mapData/". A cached file whose digest matches is loaded
// without a request ("地图资源从本地加载", then OnSuccess). Otherwise the map
// is downloaded ("*************************** CoroutineLoadMap
// ***************************"). A download is used only once its digest
// matches and it decodes: it is then written to the cache (through a
// temporary file renamed into place, replacing a cached file that failed
// its check), OnSuccess runs and the map goes to the ARMap. A download whose
// digest differs logs "地图文件校验失败：mapId-" + id and is neither cached
// nor loaded. Every failure (no answer, an HTTP error, another status, the
// digest, text that is not Base64, an id that names no plain file) calls
// OnFailed; OnSuccess then does not run.
//
// Thread rule: main thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/files/bytes.h"
#include "platform/files/result.h"
#include "veyla/ar/ar_map.h"
#include "veyla/shop/net_request_base.h"

namespace veyla::ar {

// Where a loaded map came from, for whoever reports the visit.
enum class MapSource { None, Cache, Download };

class RequestLoadMap : public NetRequestBase {
public:
    RequestLoadMap();

    std::int32_t id = 0;
    std::string md5;
    engine::Ref<ARMap> arMap;
    platform::files::Bytes mapData;
    std::string androidPath;

    // After the routine: where the map came from, and why it failed.
    MapSource source = MapSource::None;
    std::string failure;

    // Maps are larger than records; a download beyond this is refused.
    static constexpr std::size_t kMaxMapBytes = std::size_t{512} << 20;

    engine::Routine DoRequest() override;

    // Writes `bytes` as the cache file of map `id` in `path` (created when
    // missing), atomically; an earlier file of that name is replaced.
    static platform::files::Status SaveMapInLocal(platform::files::ByteView bytes, std::int32_t id,
                                                  const std::string& path);
    // The decoded cached map of `id` when its file's digest is `digest`.
    static std::optional<platform::files::Bytes> LoadMapFromLocal(std::int32_t id, const std::string& path,
                                                                   const std::string& digest);
    // Whether the upper-case hexadecimal SHA-256 of `bytes` is `digest`,
    // exactly.
    static bool IsCheckFileSignSHA256(const std::string& digest, platform::files::ByteView bytes);
    // The cache file of map `id` in `path`: "map_" + id, refused unless it
    // is a plain file name.
    static platform::files::Result<std::filesystem::path> CacheFile(std::int32_t id, const std::string& path);

private:
    void Fail(std::string why);
    void LoadIntoMap();
};

}  // namespace veyla::ar
