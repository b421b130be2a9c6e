#pragma once
// ShopFaults: switches that make the reference shop server misbehave on
// purpose, for tests of the patch chain.
//
// Download faults name a package file ("chair.zip", compared without regard
// to case) or "*" for every package:
//   FailDownloads      the next `count` downloads answer `status` (500)
//   ServeWrongBytes    downloads send bytes of the right length but the
//                      wrong content (one byte changed)
//   StallDownloads     each download sends `afterBytes` bytes, then waits
//                      until ReleaseStalls (then goes on) or the server stops
//                      (then the connection is dropped)
//   PadDownloads       the next `count` downloads (-1: all) send the package
//                      and then `extraBytes` zero bytes, chunked, without
//                      announcing a length
//   ClaimSize          records give `bytes` as the package's size
// API faults name an endpoint ("getShopNames", "getScene",
// "queryResourceName", "getResource", "getModelResourceByRegion") or "*":
//   AnswerStatus       the next `count` requests (-1: all) get that HTTP
//                      status and an empty body
//   AnswerResultCode   ... get an envelope with that resultCode and no data
//
// Apply takes the same as JSON (the --faults file and the admin endpoint):
//   {"failDownloads": {"chair.zip": 4, "desk.zip": {"count": 1, "status": 404}},
//    "wrongBytes": ["chair.zip"], "stall": {"chair.zip": 4096},
//    "pad": {"chair.zip": 1048576, "desk.zip": {"bytes": 1048576, "count": 1}}, "claimSize": {"chair.zip": 9999},
//    "answerStatus": {"queryResourceName": 403, "*": {"status": 500, "count": 2}},
//    "resultCode": {"getResource": 400, "getScene": {"code": 500, "count": 1}}, "release": true, "clear": true}
//
// Thread rule: safe from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace servers::shop {

class ShopFaults {
public:
    void FailDownloads(const std::string& package, int count, int status = 500);
    void ServeWrongBytes(const std::string& package, bool on = true);
    void StallDownloads(const std::string& package, std::int64_t afterBytes);
    void PadDownloads(const std::string& package, std::int64_t extraBytes, int count = -1);
    void ClaimSize(const std::string& package, std::int64_t bytes);
    // Lets waiting downloads go on; later downloads are no longer stalled.
    void ReleaseStalls();
    void AnswerStatus(const std::string& endpoint, int httpStatus, int count = -1);
    void AnswerResultCode(const std::string& endpoint, int resultCode, int count = -1);
    void Clear();
    platform::files::Status Apply(const nlohmann::json& faults);

    // Decisions, each taking one use of a counted fault.
    std::optional<int> TakeDownloadFailure(const std::string& package);
    bool WrongBytes(const std::string& package) const;
    std::optional<std::int64_t> StallPoint(const std::string& package) const;
    std::optional<std::int64_t> TakePadding(const std::string& package);
    std::optional<std::int64_t> ClaimedSize(const std::string& package) const;
    std::optional<int> TakeStatus(const std::string& endpoint);
    std::optional<int> TakeResultCode(const std::string& endpoint);

    // Blocks a stalled download until released or `stopping` is set (then
    // returns false). Counts the downloads waiting meanwhile.
    bool WaitWhileStalled(const std::atomic<bool>& stopping);
    int StalledNow() const;
    // Wakes every waiting download (the server is stopping).
    void WakeAll();

private:
    struct Counted {
        int value = 0;
        int count = -1;  // -1: until cleared
    };
    static std::optional<int> Take(std::map<std::string, Counted>& table, const std::string& key);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::string, Counted> m_downloadFailures;  // guarded by m_mutex
    std::set<std::string> m_wrongBytes;                 // guarded by m_mutex
    std::map<std::string, std::int64_t> m_stalls;       // guarded by m_mutex
    std::map<std::string, std::pair<std::int64_t, int>> m_padding;  // guarded by m_mutex: bytes, count
    std::map<std::string, std::int64_t> m_claimedSizes;  // guarded by m_mutex
    std::uint64_t m_releases = 0;                       // guarded by m_mutex
    int m_stalledNow = 0;                               // guarded by m_mutex
    std::map<std::string, Counted> m_status;            // guarded by m_mutex
    std::map<std::string, Counted> m_resultCodes;       // guarded by m_mutex
};

}  // namespace servers::shop
