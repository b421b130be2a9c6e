#pragma once
// MapConstructor: builds maps in the background, one at a time, in the
// order they were asked for.
//
// Each job turns a pending map of the workspace into a built one: it marks
// it "processing", decodes the map's captured images, builds the point
// cloud from them and their poses (platform::poseplugin::MapBuilder),
// georeferences it from the captures' GPS fixes when there are any, writes
// the map file and marks the map "done" (or "failed", with the reason in
// its record's detail).
//
// Thread rule: Enqueue and Stop are safe from any thread. Ownership: owns
// its worker thread; Stop (and the destructor) abandons the map being
// built, which the workspace reports as interrupted on the next start.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "servers/localization/workspace.h"

namespace servers::localization {

struct ConstructionSettings {
    std::int32_t featureCount = 0;  // per image; 0: the builder's default
    std::int32_t windowSize = 0;    // 0: match every pair of images
    bool preservePoses = true;
};

class MapConstructor {
  public:
    using Log = std::function<void(const std::string&)>;

    MapConstructor(Workspace& workspace, Log log);
    ~MapConstructor();
    MapConstructor(const MapConstructor&) = delete;
    MapConstructor& operator=(const MapConstructor&) = delete;

    void Start();
    void Stop();
    void Enqueue(std::int32_t mapId, ConstructionSettings settings);

    // Builds one map on the calling thread (what the worker runs).
    void Build(std::int32_t mapId, const ConstructionSettings& settings);

  private:
    struct Job {
        std::int32_t mapId;
        ConstructionSettings settings;
    };
    void Run();
    bool stopping() const;

    Workspace& m_workspace;
    Log m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job> m_queue;  // guarded by m_mutex
    bool m_stop = false;      // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace servers::localization
