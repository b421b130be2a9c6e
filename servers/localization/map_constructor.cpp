/*
 * Runs map builds on one worker thread fed by a queue. Enqueue adds a job and wakes Run, which
 * takes jobs from the front and hands them to Build; Build pulls the images from the Workspace,
 * feeds them to the builder and reports its outcome through the map's record and the log. The
 * mutex covers only the queue and the stop flag and is not held across a build, so new jobs can
 * arrive meanwhile. Jobs queued before Start wait until it is called.
 */
#include "servers/localization/map_constructor.h"

#include <algorithm>
#include <stdexcept>

#include "platform/poseplugin/capture_encoder.h"
#include "platform/poseplugin/map_builder.h"
#include "platform/poseplugin/map_format.h"
#include "servers/localization/georeference.h"

namespace servers::localization {

namespace pp = platform::poseplugin;

namespace {

// Carries a stop request out of Build, even from inside the builder's progress callback, which has
// no return value to signal with. Build does not catch it, so the record stays "processing" and
// Workspace::Open later marks it as interrupted.
struct Abandoned : std::runtime_error {
    Abandoned() : std::runtime_error("abandoned") {}
};

}  // namespace

MapConstructor::MapConstructor(Workspace& workspace, Log log) : m_workspace(workspace), m_log(std::move(log)) {}

MapConstructor::~MapConstructor() { Stop(); }

void MapConstructor::Start() {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void MapConstructor::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The lock is released before joining: the worker needs the same mutex to wake up and to read
    // the flag in stopping(), so joining under it would deadlock.
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool MapConstructor::stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

void MapConstructor::Enqueue(std::int32_t mapId, ConstructionSettings settings) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Job{mapId, settings});
    }
    m_cv.notify_all();
}

void MapConstructor::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Stop wins over waiting jobs, which stay in the queue.
            if (m_stop) return;
            job = m_queue.front();
            m_queue.pop_front();
        }
        try {
            Build(job.mapId, job.settings);
        } catch (const Abandoned&) {
            return;
        }
    }
}

void MapConstructor::Build(std::int32_t mapId, const ConstructionSettings& settings) {
    std::optional<MapRecord> record = m_workspace.FindMap(mapId);
    if (!record) return;  // deleted while it waited
    record->status = "processing";
    if (!m_workspace.UpdateMap(*record)) return;

    auto fail = [&](const std::string& why) {
        record->status = "failed";
        record->detail = why;
        m_workspace.UpdateMap(*record);
        m_log("map " + std::to_string(mapId) + " failed: " + why);
    };

    pp::MapBuildOptions options;
    // Zero or less keeps the builder's default; other values are pulled into range, so 50 becomes
    // 100 and 20000 becomes 10000.
    if (settings.featureCount > 0) options.featuresPerImage = std::clamp(settings.featureCount, 100, 10000);
    options.matchWindow = std::max(settings.windowSize, 0);

    const std::vector<CaptureRecord> captures = m_workspace.MapImages(mapId);
    std::vector<GeoSample> geo;
    pp::MapBuilder builder(options);
    for (const CaptureRecord& c : captures) {
        if (stopping()) throw Abandoned();
        auto bytes = m_workspace.ReadMapImage(mapId, c.name);
        if (!bytes) return fail(bytes.error());
        auto image = pp::DecodeCapture(*bytes);
        if (!image) return fail(c.name + " is not a readable image");
        pp::PosedImage posed;
        posed.pixels = image->pixels.data();
        posed.width = image->width;
        posed.height = image->height;
        posed.channels = image->channels;
        posed.intrinsics = c.intrinsics;
        posed.position = {c.position[0], c.position[1], c.position[2]};
        posed.rotation = {c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w};
        std::string error;
        if (!builder.AddImage(posed, &error)) return fail(c.name + ": " + error);
        // Captures without a fix still add to the point cloud; they are only left out of the
        // georeference.
        if (c.HasGps()) geo.push_back(GeoSample{c.position, {c.latitude, c.longitude, c.altitude}});
    }

    const std::optional<Georeference> georeference = FitGeoreference(geo);
    pp::MapBuildReport report;
    std::optional<pp::MapData> map = builder.Build(&report, [this](double) {
        if (stopping()) throw Abandoned();
    });
    if (!map) return fail("no map points could be built from " + std::to_string(captures.size()) + " images");
    if (georeference) map->mapToEcef = georeference->mapToEcef;

    // The file goes first, so a record that says "done" has its map on disk.
    if (auto written = m_workspace.WriteMapFile(mapId, pp::SerializeMap(*map)); !written) {
        return fail(written.error());
    }
    record->status = "done";
    record->detail = std::to_string(report.points) + " points from " + std::to_string(report.images) + " images";
    record->mapToEcef = map->mapToEcef;
    if (georeference) {
        record->latitude = georeference->origin[0];
        record->longitude = georeference->origin[1];
        record->altitude = georeference->origin[2];
    }
    // A map deleted during the build is refused here, and nothing is logged as done.
    if (m_workspace.UpdateMap(*record)) m_log("map " + std::to_string(mapId) + " done: " + record->detail);
}

}  // namespace servers::localization
