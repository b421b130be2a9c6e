#pragma once
// Workspace: what the localization service keeps on disk.
//
//   <root>/captures/bank-<b>/<seq>.jpg   captured images of bank b, as sent
//   <root>/captures/bank-<b>/<seq>.json  their pose (engine frame), intrinsics,
//                                        run, index, anchor flag and GPS fix
//   <root>/maps/<id>/job.json            the map's job record
//   <root>/maps/<id>/map.bin             the built map, once done
//   <root>/maps/<id>/images/             the captures the map was built from
//
// Capture names are eight-digit sequence numbers, rising per bank. Map ids
// are positive and never reused. Every file that matters is written
// atomically, so a crash leaves either the old or the new record. On open,
// jobs that were pending or processing when the service stopped are marked
// failed ("interrupted").
//
// Thread rule: safe from any thread; one mutex guards the records and the
// folders (file I/O of a single record runs under it, map files are read
// and written outside it).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/bytes.h"
#include "platform/files/result.h"
#include "platform/poseplugin/pose_math.h"

namespace servers::localization {

struct CaptureRecord {
    std::string name;  // "<seq>.jpg"
    std::int32_t run = 0;
    std::int32_t index = 0;
    bool anchor = false;
    cv::Vec3d position{0, 0, 0};                 // camera in map space, engine frame
    platform::poseplugin::Quat rotation{};       // engine frame
    std::array<double, 4> intrinsics{};          // fx, fy, ox, oy
    double latitude = 0, longitude = 0, altitude = 0;

    bool HasGps() const { return latitude != 0 || longitude != 0; }
};

struct MapRecord {
    std::int32_t id = 0;
    std::int32_t size = 0;  // images it is built from
    std::int32_t bank = 0;
    std::string status;     // "pending", "processing", "done", "failed"
    std::string name;
    std::string detail;     // why it failed, or what the build found
    double latitude = 0, longitude = 0, altitude = 0;  // map origin; zeros: not georeferenced
    std::string created, modified;                      // ISO 8601, UTC
    std::array<double, 13> mapToEcef{};
};

class Workspace {
  public:
    explicit Workspace(std::filesystem::path root);

    // Creates the folders, loads the map records and fails interrupted jobs.
    platform::files::Status Open();
    const std::filesystem::path& root() const { return m_root; }

    // Stores one capture; returns its path relative to the captures folder.
    platform::files::Result<std::string> AddCapture(std::int32_t bank, CaptureRecord record,
                                                    platform::files::ByteView image);
    std::size_t CaptureCount(std::int32_t bank) const;
    // By name (= order of arrival).
    std::vector<CaptureRecord> Captures(std::int32_t bank) const;
    // Removes the bank's captures (all, or only those without the anchor
    // flag); returns how many went.
    std::size_t ClearCaptures(std::int32_t bank, bool includeAnchors);

    // A new pending map of the bank's current captures, which are copied
    // into the map's own folder. Fails when the bank holds fewer than
    // `minImages` captures.
    platform::files::Result<MapRecord> CreateMap(std::int32_t bank, const std::string& name,
                                                 std::size_t minImages);
    // The captures a map is built from.
    std::vector<CaptureRecord> MapImages(std::int32_t id) const;
    platform::files::Result<platform::files::Bytes> ReadMapImage(std::int32_t id, const std::string& name) const;

    std::optional<MapRecord> FindMap(std::int32_t id) const;
    std::vector<MapRecord> Maps() const;  // by id
    // Stores the record (stamping `modified`); false when the map is gone.
    bool UpdateMap(MapRecord record);
    platform::files::Status WriteMapFile(std::int32_t id, platform::files::ByteView bytes);
    platform::files::Result<platform::files::Bytes> ReadMapFile(std::int32_t id) const;
    platform::files::Status DeleteMap(std::int32_t id);
    // Copies a map's images back into the bank's captures (new names);
    // returns how many.
    platform::files::Result<std::size_t> RestoreImages(std::int32_t id, std::int32_t bank);

    // "2024-05-01T12:00:00Z" for now.
    static std::string Timestamp();

  private:
    std::filesystem::path BankFolder(std::int32_t bank) const;
    std::filesystem::path MapFolder(std::int32_t id) const;
    platform::files::Status SaveRecord(const MapRecord& record) const;
    platform::files::Result<std::string> AddCaptureLocked(std::int32_t bank, const CaptureRecord& record,
                                                           platform::files::ByteView image);

    std::filesystem::path m_root;
    mutable std::mutex m_mutex;
    std::map<std::int32_t, MapRecord> m_maps;      // guarded by m_mutex
    std::int32_t m_nextMapId = 1;                  // guarded by m_mutex
    std::map<std::int32_t, std::uint64_t> m_nextSeq;  // guarded by m_mutex
};

}  // namespace servers::localization
