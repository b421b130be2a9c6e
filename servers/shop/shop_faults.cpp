/*
 * Keeps tables of faults to act out, keyed by package or endpoint name, with "*" as the entry for
 * names that have none of their own. Apply() fills them from JSON through the same setters that
 * code can call directly. The Take functions use up a counted fault, while WrongBytes(),
 * StallPoint() and ClaimedSize() only look. A stalled thread sleeps in WaitWhileStalled() until
 * ReleaseStalls(), Clear(), or a stop flag followed by WakeAll(). The tables and both stall
 * counters are guarded by m_mutex.
 */
#include "servers/shop/shop_faults.h"

#include <cctype>

namespace servers::shop {

using platform::files::Fail;
using platform::files::Ok;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Replaces any earlier entry for the package, including what was left of its count. Packages are
// keyed in lower case here and in the lookups, whereas endpoint names are matched as given.
void ShopFaults::FailDownloads(const std::string& package, int count, int status) {
    std::lock_guard lock(m_mutex);
    m_downloadFailures[Lower(package)] = Counted{status, count};
}

void ShopFaults::ServeWrongBytes(const std::string& package, bool on) {
    std::lock_guard lock(m_mutex);
    if (on) {
        m_wrongBytes.insert(Lower(package));
    } else {
        m_wrongBytes.erase(Lower(package));
    }
}

void ShopFaults::StallDownloads(const std::string& package, std::int64_t afterBytes) {
    std::lock_guard lock(m_mutex);
    // A negative offset is stored as 0, so a stall point is never before the first byte.
    m_stalls[Lower(package)] = afterBytes < 0 ? 0 : afterBytes;
}

void ShopFaults::PadDownloads(const std::string& package, std::int64_t extraBytes, int count) {
    std::lock_guard lock(m_mutex);
    m_padding[Lower(package)] = {extraBytes < 0 ? 0 : extraBytes, count};
}

void ShopFaults::ClaimSize(const std::string& package, std::int64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_claimedSizes[Lower(package)] = bytes;
}

// Follows the same counting rule as Take(), but on pairs of a 64-bit byte count and the uses left.
std::optional<std::int64_t> ShopFaults::TakePadding(const std::string& package) {
    std::lock_guard lock(m_mutex);
    for (const std::string& k : {Lower(package), std::string("*")}) {
        auto it = m_padding.find(k);
        if (it == m_padding.end() || it->second.second == 0) continue;
        const std::int64_t bytes = it->second.first;
        // A count of 2 drops to 1, then to 0, which erases the entry, so a third call finds
        // nothing under that key. A negative count is never lowered and lasts until replaced or
        // cleared. The bytes are copied first because erase() invalidates the iterator.
        if (it->second.second > 0 && --it->second.second == 0) m_padding.erase(it);
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::int64_t> ShopFaults::ClaimedSize(const std::string& package) const {
    std::lock_guard lock(m_mutex);
    // The package's own entry wins over "*", and reading it does not use it up.
    for (const std::string& k : {Lower(package), std::string("*")}) {
        auto it = m_claimedSizes.find(k);
        if (it != m_claimedSizes.end()) return it->second;
    }
    return std::nullopt;
}

void ShopFaults::ReleaseStalls() {
    {
        std::lock_guard lock(m_mutex);
        // Clearing the table keeps later downloads from stalling; raising m_releases frees the
        // threads already waiting. Both are needed.
        m_stalls.clear();
        ++m_releases;
    }
    // Notified after the lock is dropped, so that woken threads need not wait for this one to let
    // go of it.
    m_cv.notify_all();
}

void ShopFaults::AnswerStatus(const std::string& endpoint, int httpStatus, int count) {
    std::lock_guard lock(m_mutex);
    m_status[endpoint] = Counted{httpStatus, count};
}

void ShopFaults::AnswerResultCode(const std::string& endpoint, int resultCode, int count) {
    std::lock_guard lock(m_mutex);
    m_resultCodes[endpoint] = Counted{resultCode, count};
}

void ShopFaults::Clear() {
    {
        std::lock_guard lock(m_mutex);
        m_downloadFailures.clear();
        m_wrongBytes.clear();
        m_stalls.clear();
        m_padding.clear();
        m_claimedSizes.clear();
        m_status.clear();
        m_resultCodes.clear();
        // Threads already asleep watch this counter and not the tables, so without the increment
        // they would sleep on.
        ++m_releases;
    }
    m_cv.notify_all();
}

// Takes no lock, so the caller must hold m_mutex. With "getResource" set to 500 once and "*" to
// 403 without limit, the first call for getResource returns 500 and erases that entry, and the
// next returns 403.
std::optional<int> ShopFaults::Take(std::map<std::string, Counted>& table, const std::string& key) {
    for (const std::string& k : {key, std::string("*")}) {
        auto it = table.find(k);
        // An entry with count 0 is passed over, and "*" still gets its turn.
        if (it == table.end() || it->second.count == 0) continue;
        int value = it->second.value;
        if (it->second.count > 0 && --it->second.count == 0) table.erase(it);
        return value;
    }
    return std::nullopt;
}

std::optional<int> ShopFaults::TakeDownloadFailure(const std::string& package) {
    std::lock_guard lock(m_mutex);
    return Take(m_downloadFailures, Lower(package));
}

bool ShopFaults::WrongBytes(const std::string& package) const {
    std::lock_guard lock(m_mutex);
    return m_wrongBytes.count(Lower(package)) > 0 || m_wrongBytes.count("*") > 0;
}

std::optional<std::int64_t> ShopFaults::StallPoint(const std::string& package) const {
    std::lock_guard lock(m_mutex);
    for (const std::string& k : {Lower(package), std::string("*")}) {
        auto it = m_stalls.find(k);
        if (it != m_stalls.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<int> ShopFaults::TakeStatus(const std::string& endpoint) {
    std::lock_guard lock(m_mutex);
    return Take(m_status, endpoint);
}

std::optional<int> ShopFaults::TakeResultCode(const std::string& endpoint) {
    std::lock_guard lock(m_mutex);
    return Take(m_resultCodes, endpoint);
}

bool ShopFaults::WaitWhileStalled(const std::atomic<bool>& stopping) {
    std::unique_lock lock(m_mutex);
    // Waiting for a change from this snapshot makes a release count only for waits that began
    // before it: a thread that saw 3 wakes at 4, while one arriving later notes 4 and waits for 5.
    const std::uint64_t releases = m_releases;
    ++m_stalledNow;
    // wait() gives up the mutex while asleep, so the setters and StalledNow() keep working. The
    // condition is tested again on every wake, which covers spurious ones.
    m_cv.wait(lock, [&] { return stopping.load() || m_releases != releases; });
    --m_stalledNow;
    // False means the server is stopping, even if a release came at the same time.
    return !stopping.load();
}

int ShopFaults::StalledNow() const {
    std::lock_guard lock(m_mutex);
    return m_stalledNow;
}

void ShopFaults::WakeAll() {
    // Taking the lock orders the caller's `stopping` write before the wake.
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
}

// Members take effect one by one, each setter locking for itself, so when a later member fails the
// earlier ones stay applied.
platform::files::Status ShopFaults::Apply(const nlohmann::json& j) {
    if (!j.is_object()) return Fail("faults: expected a JSON object");
    try {
        // nlohmann::json iterates in key order, not document order, so "release" runs before
        // "stall": one object can free the waiting downloads and set a new stall point.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            const auto& v = it.value();
            if (key == "failDownloads") {
                // {"chair.zip": 4} or {"chair.zip": {"count": 4, "status": 404}}
                for (auto p = v.begin(); p != v.end(); ++p) {
                    const auto& e = p.value();
                    if (e.is_number_integer()) {
                        FailDownloads(p.key(), e.get<int>());
                    } else {
                        // The object form without members fails one download with status 500.
                        FailDownloads(p.key(), e.value("count", 1), e.value("status", 500));
                    }
                }
            } else if (key == "wrongBytes") {
                // The list only switches packages on; leaving one out does not switch it off.
                for (const auto& p : v) ServeWrongBytes(p.get<std::string>());
            } else if (key == "stall") {
                for (auto p = v.begin(); p != v.end(); ++p) StallDownloads(p.key(), p.value().get<std::int64_t>());
            } else if (key == "pad") {
                // {"chair.zip": 1048576} or {"chair.zip": {"bytes": 1048576, "count": 1}}
                for (auto p = v.begin(); p != v.end(); ++p) {
                    const auto& e = p.value();
                    if (e.is_number_integer()) {
                        PadDownloads(p.key(), e.get<std::int64_t>());
                    } else {
                        PadDownloads(p.key(), e.at("bytes").get<std::int64_t>(), e.value("count", -1));
                    }
                }
            } else if (key == "claimSize") {
                for (auto p = v.begin(); p != v.end(); ++p) ClaimSize(p.key(), p.value().get<std::int64_t>());
            } else if (key == "answerStatus" || key == "resultCode") {
                // {"getResource": 403} or {"getResource": {"status": 500, "count": 2}}
                const char* valueKey = key == "answerStatus" ? "status" : "code";
                for (auto p = v.begin(); p != v.end(); ++p) {
                    const auto& e = p.value();
                    int value = e.is_number_integer() ? e.get<int>() : e.at(valueKey).get<int>();
                    // A bare number has no limit: {"getResource": 403} gives count -1 and answers
                    // 403 until replaced or cleared.
                    int count = e.is_number_integer() ? -1 : e.value("count", -1);
                    if (key == "answerStatus") {
                        AnswerStatus(p.key(), value, count);
                    } else {
                        AnswerResultCode(p.key(), value, count);
                    }
                }
            } else if (key == "release") {
                // A value of false is accepted and does nothing.
                if (v.get<bool>()) ReleaseStalls();
            } else if (key == "clear") {
                if (v.get<bool>()) Clear();
            } else {
                return Fail("faults: unknown member \"" + key + "\"");
            }
        }
    } catch (const std::exception& e) {
        // Wrong types and missing required members arrive here as exceptions from the JSON
        // library.
        return Fail(std::string("faults: ") + e.what());
    }
    return Ok();
}

}  // namespace servers::shop
