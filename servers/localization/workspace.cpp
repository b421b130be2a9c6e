/*
 * Stores captures and maps as files under one root and keeps the map records in memory as well.
 * Captures are appended to a bank; CreateMap freezes a bank into a map's own folder, and
 * RestoreImages copies such a set back. A map's record is then read as a copy through FindMap and
 * replaced through UpdateMap, disk before memory. Open has to run first: it fills the records and
 * raises the next id above those already on disk, which would otherwise be handed out again from
 * 1.
 */
#include "servers/localization/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/files/atomic_write.h"
#include "platform/files/file_names.h"

namespace servers::localization {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using platform::files::Bytes;
using platform::files::Fail;
using platform::files::Ok;
using platform::files::Result;
using platform::files::Status;

namespace {

constexpr const char* kInterrupted = "interrupted: the service stopped while building";

Result<Bytes> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path.string());
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // is a success with no bytes.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + path.string());
    return bytes;
}

// The name is not written: it is taken from the file's own name on reading, so a copy under
// another number needs no change to its record.
Json CaptureToJson(const CaptureRecord& r) {
    Json j = Json::object();
    j["run"] = r.run;
    j["index"] = r.index;
    j["anchor"] = r.anchor;
    j["position"] = {r.position[0], r.position[1], r.position[2]};
    j["rotation"] = {r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w};
    j["intrinsics"] = {r.intrinsics[0], r.intrinsics[1], r.intrinsics[2], r.intrinsics[3]};
    j["latitude"] = r.latitude;
    j["longitude"] = r.longitude;
    j["altitude"] = r.altitude;
    return j;
}

// All or nothing: a missing key, a wrong type or too short an array throws, and the whole record
// is refused. A discarded parse result ends here the same way, so callers need not test for one.
std::optional<CaptureRecord> CaptureFromJson(const Json& j, std::string name) {
    try {
        CaptureRecord r;
        r.name = std::move(name);
        r.run = j.at("run").get<std::int32_t>();
        r.index = j.at("index").get<std::int32_t>();
        r.anchor = j.at("anchor").get<bool>();
        const auto p = j.at("position").get<std::array<double, 3>>();
        r.position = {p[0], p[1], p[2]};
        const auto q = j.at("rotation").get<std::array<double, 4>>();
        r.rotation = {q[0], q[1], q[2], q[3]};
        r.intrinsics = j.at("intrinsics").get<std::array<double, 4>>();
        r.latitude = j.at("latitude").get<double>();
        r.longitude = j.at("longitude").get<double>();
        r.altitude = j.at("altitude").get<double>();
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The ordered JSON type keeps the keys in the file in the order they are set here.
Json MapToJson(const MapRecord& r) {
    Json j = Json::object();
    j["id"] = r.id;
    j["size"] = r.size;
    j["bank"] = r.bank;
    j["status"] = r.status;
    j["name"] = r.name;
    j["detail"] = r.detail;
    j["latitude"] = r.latitude;
    j["longitude"] = r.longitude;
    j["altitude"] = r.altitude;
    j["created"] = r.created;
    j["modified"] = r.modified;
    j["mapToEcef"] = r.mapToEcef;
    return j;
}

// Every key is required. A field added here with at() would make records already on disk
// unreadable, and Open would leave those maps out.
std::optional<MapRecord> MapFromJson(const Json& j) {
    try {
        MapRecord r;
        r.id = j.at("id").get<std::int32_t>();
        r.size = j.at("size").get<std::int32_t>();
        r.bank = j.at("bank").get<std::int32_t>();
        r.status = j.at("status").get<std::string>();
        r.name = j.at("name").get<std::string>();
        r.detail = j.at("detail").get<std::string>();
        r.latitude = j.at("latitude").get<double>();
        r.longitude = j.at("longitude").get<double>();
        r.altitude = j.at("altitude").get<double>();
        r.created = j.at("created").get<std::string>();
        r.modified = j.at("modified").get<std::string>();
        r.mapToEcef = j.at("mapToEcef").get<std::array<double, 13>>();
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Captures of a folder, by name.
std::vector<CaptureRecord> ReadCaptures(const fs::path& folder) {
    std::vector<CaptureRecord> out;
    std::error_code ec;
    // A bank that never received a capture has no folder; that is an empty list, not an error.
    if (!fs::is_directory(folder, ec)) return out;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".json") continue;
        // Only complete pairs count, so an image or a record left alone by a broken write is
        // passed over.
        fs::path image = entry.path();
        image.replace_extension(".jpg");
        if (!fs::exists(image, ec)) continue;
        auto bytes = ReadAll(entry.path());
        if (!bytes) continue;
        // With exceptions switched off, broken text gives a discarded value, which CaptureFromJson
        // turns into no record.
        const Json j = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (auto r = CaptureFromJson(j, image.filename().string())) out.push_back(std::move(*r));
    }
    // Directory order is unspecified. Zero padding makes name order number order, "00000009.jpg"
    // before "00000010.jpg", for numbers of up to eight digits.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// Reads the leading digits and stops at the first other character: "00000042.jpg" gives 42, and a
// name that starts with no digit gives 0. It serves both capture files and map folders.
std::uint64_t SequenceOf(const std::string& name) {
    std::uint64_t seq = 0;
    for (char c : name) {
        if (c < '0' || c > '9') break;
        seq = seq * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return seq;
}

// Pads to at least eight digits, 42 to "00000042"; longer numbers are written in full and still
// fit the buffer.
std::string SequenceName(std::uint64_t seq) {
    char text[32];
    std::snprintf(text, sizeof(text), "%08llu", static_cast<unsigned long long>(seq));
    return text;
}

}  // namespace

Workspace::Workspace(fs::path root) : m_root(std::move(root)) {}

std::string Workspace::Timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // The reentrant form fills the local struct, so threads asking for the time do not share a
    // buffer.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

fs::path Workspace::BankFolder(std::int32_t bank) const {
    return m_root / "captures" / ("bank-" + std::to_string(bank));
}

fs::path Workspace::MapFolder(std::int32_t id) const { return m_root / "maps" / std::to_string(id); }

Status Workspace::Open() {
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    fs::create_directories(m_root / "captures", ec);
    fs::create_directories(m_root / "maps", ec);
    if (ec) return Fail("cannot create the workspace in " + m_root.string() + ": " + ec.message());
    // Opening again reloads the records from disk, while the next id is only ever raised.
    m_maps.clear();
    for (const auto& entry : fs::directory_iterator(m_root / "maps", ec)) {
        auto bytes = ReadAll(entry.path() / "job.json");
        if (!bytes) continue;
        const Json j = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
        auto record = MapFromJson(j);
        if (!record || record->id <= 0) continue;
        // A record with id 7 moves the next id to 8 at least, whatever order the folders are
        // listed in.
        m_nextMapId = std::max(m_nextMapId, record->id + 1);
        // The queue of builds lives only in memory, so a job found in either state has nobody left
        // to finish it.
        if (record->status == "pending" || record->status == "processing") {
            record->status = "failed";
            record->detail = kInterrupted;
            record->modified = Timestamp();
            if (auto saved = SaveRecord(*record); !saved) return saved;
        }
        m_maps[record->id] = std::move(*record);
    }
    // Map folders without a readable record still hold their id.
    for (const auto& entry : fs::directory_iterator(m_root / "maps", ec)) {
        const std::uint64_t id = SequenceOf(entry.path().filename().string());
        // The bound keeps the cast and the added one within 32 bits: the largest id accepted,
        // 2147483646, gives 2147483647.
        if (id > 0 && id < 0x7fffffff) m_nextMapId = std::max(m_nextMapId, static_cast<std::int32_t>(id) + 1);
    }
    return Ok();
}

// Takes no lock itself; its callers hold the mutex.
Status Workspace::SaveRecord(const MapRecord& record) const {
    return platform::files::WriteFileAtomic(MapFolder(record.id) / "job.json", MapToJson(record).dump(2));
}

// The caller must hold the mutex. This is split from AddCapture because RestoreImages adds many
// captures under one lock, and locking the mutex a second time on the same thread would not work.
Result<std::string> Workspace::AddCaptureLocked(std::int32_t bank, const CaptureRecord& record,
                                                platform::files::ByteView image) {
    const fs::path folder = BankFolder(bank);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Fail("cannot create " + folder.string() + ": " + ec.message());
    auto next = m_nextSeq.find(bank);
    // The folder is scanned once per bank, then the counter is kept in memory. The scan looks at
    // all files, including an image without a record, so a leftover is not overwritten: if 41 is
    // the highest number found, the next capture is 42. While this object lives, clearing the bank
    // does not bring old numbers back.
    if (next == m_nextSeq.end()) {
        std::uint64_t highest = 0;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            highest = std::max(highest, SequenceOf(entry.path().filename().string()));
        }
        next = m_nextSeq.emplace(bank, highest + 1).first;
    }
    // The number is spent before anything is written, so a failed write leaves a gap and not a
    // name used twice.
    const std::string stem = SequenceName(next->second++);
    if (auto written = platform::files::WriteFileAtomic(folder / (stem + ".jpg"), image); !written) {
        return Fail(written.error());
    }
    // The record last: a capture counts once both files are there.
    if (auto written = platform::files::WriteFileAtomic(folder / (stem + ".json"), CaptureToJson(record).dump(2));
        !written) {
        fs::remove(folder / (stem + ".jpg"), ec);
        return Fail(written.error());
    }
    return "bank-" + std::to_string(bank) + "/" + stem + ".jpg";
}

Result<std::string> Workspace::AddCapture(std::int32_t bank, CaptureRecord record, platform::files::ByteView image) {
    std::lock_guard lock(m_mutex);
    return AddCaptureLocked(bank, record, image);
}

std::size_t Workspace::CaptureCount(std::int32_t bank) const {
    // Counted without reading the records: the mapping tool asks every few
    // seconds.
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    std::error_code ec;
    // A missing folder sets the error code and gives an empty range, so the count is zero. Records
    // are not parsed, so an unreadable one is counted here though Captures leaves it out.
    for (const auto& entry : fs::directory_iterator(BankFolder(bank), ec)) {
        if (entry.path().extension() != ".json") continue;
        fs::path image = entry.path();
        if (fs::exists(image.replace_extension(".jpg"), ec)) ++count;
    }
    return count;
}

std::vector<CaptureRecord> Workspace::Captures(std::int32_t bank) const {
    std::lock_guard lock(m_mutex);
    return ReadCaptures(BankFolder(bank));
}

std::size_t Workspace::ClearCaptures(std::int32_t bank, bool includeAnchors) {
    std::lock_guard lock(m_mutex);
    std::size_t removed = 0;
    std::error_code ec;
    // The list is complete before the first removal, so the folder is not changed while it is
    // being walked.
    for (const CaptureRecord& r : ReadCaptures(BankFolder(bank))) {
        if (r.anchor && !includeAnchors) continue;
        fs::path image = BankFolder(bank) / r.name;
        fs::path meta = image;
        meta.replace_extension(".json");
        // The record goes before the image, the reverse of adding: a stop between the two leaves a
        // lone image, which no longer counts as a capture.
        fs::remove(meta, ec);
        fs::remove(image, ec);
        ++removed;
    }
    return removed;
}

Result<MapRecord> Workspace::CreateMap(std::int32_t bank, const std::string& name, std::size_t minImages) {
    std::lock_guard lock(m_mutex);
    // The lock is held from this listing to the end of the copying, so no capture can be added to
    // or cleared from the bank in between.
    const std::vector<CaptureRecord> captures = ReadCaptures(BankFolder(bank));
    if (captures.size() < minImages) {
        return Fail("not enough images: " + std::to_string(captures.size()) + " of at least " +
                    std::to_string(minImages));
    }
    MapRecord record;
    // The id is used up even if a later step fails.
    record.id = m_nextMapId++;
    record.size = static_cast<std::int32_t>(captures.size());
    record.bank = bank;
    record.status = "pending";
    record.name = name;
    record.created = record.modified = Timestamp();

    const fs::path images = MapFolder(record.id) / "images";
    std::error_code ec;
    fs::create_directories(images, ec);
    if (ec) return Fail("cannot create " + images.string() + ": " + ec.message());
    // Copies make the map independent of the bank, which can be cleared or extended while the
    // build waits. File names are kept, so the order of arrival survives.
    for (const CaptureRecord& r : captures) {
        fs::path meta = fs::path(r.name).replace_extension(".json");
        fs::copy_file(BankFolder(bank) / r.name, images / r.name, fs::copy_options::overwrite_existing, ec);
        // The record is copied only if the image was, and one error code covers both. A failure
        // removes the whole folder, so no partial map stays behind.
        if (!ec) fs::copy_file(BankFolder(bank) / meta, images / meta, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fs::remove_all(MapFolder(record.id), ec);
            return Fail("cannot copy " + r.name + " for the map");
        }
    }
    // Saved after the images, so a folder with a job record has its full set of captures. The map
    // becomes visible to FindMap only after that.
    if (auto saved = SaveRecord(record); !saved) {
        fs::remove_all(MapFolder(record.id), ec);
        return Fail(saved.error());
    }
    m_maps[record.id] = record;
    return record;
}

std::vector<CaptureRecord> Workspace::MapImages(std::int32_t id) const {
    std::lock_guard lock(m_mutex);
    return ReadCaptures(MapFolder(id) / "images");
}

Result<Bytes> Workspace::ReadMapImage(std::int32_t id, const std::string& name) const {
    // No lock is taken: a map's images are written once, in CreateMap, before the map is listed.
    // The name passes through ConfineName before it is used as a path.
    auto path = platform::files::ConfineName(MapFolder(id) / "images", name);
    if (!path) return Fail(path.error());
    return ReadAll(*path);
}

std::optional<MapRecord> Workspace::FindMap(std::int32_t id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_maps.find(id);
    if (it == m_maps.end()) return std::nullopt;
    // Hands out a copy. Changes to it have no effect until they are passed to UpdateMap.
    return it->second;
}

std::vector<MapRecord> Workspace::Maps() const {
    std::lock_guard lock(m_mutex);
    std::vector<MapRecord> out;
    for (const auto& [id, r] : m_maps) out.push_back(r);
    return out;
}

bool Workspace::UpdateMap(MapRecord record) {
    std::lock_guard lock(m_mutex);
    auto it = m_maps.find(record.id);
    if (it == m_maps.end()) return false;
    // The whole record is replaced, so the last writer wins on every field.
    record.modified = Timestamp();
    // Disk before memory: if the save fails, the old record stays in force and the caller gets
    // false, just as for a deleted map.
    if (!SaveRecord(record)) return false;
    it->second = std::move(record);
    return true;
}

Status Workspace::WriteMapFile(std::int32_t id, platform::files::ByteView bytes) {
    // Written outside the lock so that a large map does not hold up other calls; the atomic write
    // means a reader gets a whole file, old or new.
    return platform::files::WriteFileAtomic(MapFolder(id) / "map.bin", bytes);
}

Result<Bytes> Workspace::ReadMapFile(std::int32_t id) const { return ReadAll(MapFolder(id) / "map.bin"); }

Status Workspace::DeleteMap(std::int32_t id) {
    std::lock_guard lock(m_mutex);
    // Once the record is erased, UpdateMap refuses the map, which is how a build still running
    // learns that it is gone.
    if (m_maps.erase(id) == 0) return Fail("map " + std::to_string(id) + " not found");
    std::error_code ec;
    fs::remove_all(MapFolder(id), ec);
    if (ec) return Fail("cannot remove map " + std::to_string(id) + ": " + ec.message());
    return Ok();
}

Result<std::size_t> Workspace::RestoreImages(std::int32_t id, std::int32_t bank) {
    std::lock_guard lock(m_mutex);
    if (m_maps.count(id) == 0) return Fail("map " + std::to_string(id) + " not found");
    std::size_t restored = 0;
    for (const CaptureRecord& r : ReadCaptures(MapFolder(id) / "images")) {
        auto image = ReadAll(MapFolder(id) / "images" / r.name);
        if (!image) return Fail(image.error());
        // Pose, run, index, anchor flag and fix are carried over; only the name is new. On a
        // failure the captures already added stay in the bank.
        auto added = AddCaptureLocked(bank, r, *image);
        if (!added) return Fail(added.error());
        ++restored;
    }
    return restored;
}

}  // namespace servers::localization
