#pragma once
// MapperBase: the mapping tool's workflow. An operator walks through a
// place capturing posed camera images, has the localization service build
// a map of them, loads maps into the native library to see their point
// clouds and tests localization against them (Mapper, mapper.h).
//
// Job queue: every service job starts the moment it is queued; once per
// frame the oldest one is awaited (one at a time, m_JobLock) and removed
// when it ends, with success or failure, so jobs are reaped in the order
// they were started and a failed one never stalls the queue.
// stats.queueLen is the number of queued jobs.
//
// Status polling, outside the queue: a status job every 3000 ms; an
// answer whose "error" is "none" sets stats.imageCount.
//
// Captures (Mapper::Capture): the picture, its pose in the service's frame
// (z mirrored: position (x, y, −z), rotation of (x, y, −z, −w)), the
// intrinsics and, with useGps, the last GPS fix, sent with the run number
// (bit 28 cleared) and the running image index. The picture is encoded on
// a worker into a new file in "<persistent data>/Images", whose contents
// are dropped each time the mapper is enabled. The library says whether
// the picture links to earlier ones; after the first capture of a sequence
// that fires onConnect or onFailedToConnect (through Dispatch). A sequence
// starts at creation, after a workspace clear or image restore and after a
// bank switch.
//
// Run number: m_ImageRun = (high ^ low 32 bits of the local date-time ^
// m_ImageRun) × 16777619 mod 2³², on creation and on every AR session state
// change.
//
// LoadMap(id) toggles a service map: not shown, it is fetched ("mapb64"),
// logged as "Load map {0} ({1} bytes) ({2}/{3})" (id, size, our SHA-256,
// the service's "sha256_al"), loaded into the library on a worker and its
// points (at most 65535) shown by a new PointCloudRenderer entered in
// `pcr`; shown, the library frees it and the cloud goes only when the
// library answers 1. Loading or unloading zeroes locSucc and locFail.
//
// GPS goes through NativeBindings (the location plugin): StartGPS asks for
// the fine-location permission, starts the plugin and polls it once a
// second up to 20 times, setting the useGps setting by the outcome and
// telling the operator ("Tracking geolocation", "Location services timed
// out", ...). While the plugin reports fixes, they are read every frame.
//
// Thread rule: main thread only. Image encoding, map loading, point
// fetching and freeing run on workers; their results come back to the
// main thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/task.h"
#include "platform/poseplugin/pose_plugin.h"
#include "veyla/ar/localizer_pose.h"
#include "veyla/mapping/dispatch.h"
#include "veyla/mapping/mapper_stats.h"

namespace veyla {

class JobAsync;
class MapperSettings;
class PointCloudRenderer;
class VAZidoviroZavezODO;

// What one capture's worker made: the library's answer and the file.
struct CaptureFile {
    icvCaptureInfo info{0, 0};
    std::filesystem::path path;
    std::string error;  // the file could not be written
};

// The last map fetched for showing, as its load line tells it.
struct LoadedMapInfo {
    std::int32_t id = -1;
    std::size_t bytes = 0;
    std::string sha256;     // ours, of the bytes
    std::string sha256_al;  // the service's
    std::int32_t handle = -1;
    bool finished = false;  // the library has answered
};

class MapperBase : public engine::Component {
  public:
    static constexpr double DefaultRadius = 200;
    static constexpr double kStatusIntervalSeconds = 3.0;
    static constexpr int kMaxPoints = 65535;

    engine::Signal<> onConnect, onFailedToConnect;
    MapperStats stats;
    std::map<std::int32_t, engine::Ref<PointCloudRenderer>> pcr;
    engine::Ref<MapperSettings> mapperSettings;
    LocalizerPose lastLocalizedPose;

    // The main-thread dispatcher, made when a mapper is created.
    static std::shared_ptr<IDispatch> Dispatch;

    MapperBase();
    ~MapperBase() override;

    // Operations of the user interface.
    void Anchor();
    virtual void Localize() = 0;
    virtual void LocalizeServer() = 0;
    virtual void TryLocalize() = 0;
    void Construct();
    void ResetMapperPictures(bool deleteAnchor);
    void LoadMap(std::int32_t jobId);
    void DeleteMap(std::int32_t jobId);
    void RestoreMapImages(std::int32_t jobId);
    void Jobs();
    void StartGPS();
    void StopGPS();
    void OnGPSToggleChanged(bool value);
    std::int32_t SwitchBank(std::int32_t max_banks);
    std::int32_t currentBank() const { return m_Bank; }
    void ToggleRGBCapture(bool on) { m_RgbCapture = on; }
    void ToggleVisualization(bool on);

    // Queries.
    const MapperStats& Stats() const { return stats; }
    bool gpsOn() const;
    std::filesystem::path tempImagePath() const;
    engine::Camera* mainCamera();
    bool captureRunning() const { return m_bCaptureRunning; }
    // A capture asked for and not finished yet (the 250 ms wait included).
    bool captureBusy() const { return m_CaptureRoutine.IsRunning(); }
    std::size_t jobCount() const { return m_Jobs.size(); }
    std::uint32_t imageRun() const { return m_ImageRun; }
    bool sessionFirstImage() const { return m_SessionFirstImage; }
    int imageIndex() const { return m_ImageIndex; }
    // The id of the last map the service started constructing (-1: none).
    std::int32_t lastConstructedMap() const { return m_LastConstructed; }
    const LoadedMapInfo& lastLoad() const { return m_LastLoad; }
    double latitude() const { return m_Latitude; }
    double longitude() const { return m_Longitude; }
    double altitude() const { return m_Altitude; }

    // Appends a job; its task starts at once.
    void QueueJob(std::shared_ptr<JobAsync> job);

    // The run-number step for a 64-bit date-time t.
    static std::uint32_t NextImageRun(std::uint32_t run, std::uint64_t t);
    void UpdateImageRun();
    // Fires onConnect / onFailedToConnect for a capture, unless it is the
    // first of its sequence.
    void NotifyIfConnected(icvCaptureInfo info);

    // Encodes pixels (compact rows, 1 or 3 channels) with the library into
    // a buffer of channels × width × height + 1024 bytes and writes the
    // encoded bytes to a new file in `folder`. Safe from any thread.
    static CaptureFile EncodeCaptureToFile(std::span<const std::uint8_t> pixels, int width, int height,
                                           int channels, const std::filesystem::path& folder);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  protected:
    // The capture itself (Mapper): an asynchronous routine.
    virtual engine::Routine Capture(bool anchor) = 0;
    // The camera's pose now, in the session (false without a camera).
    bool CameraPose(engine::Vector3& pos, engine::Quaternion& rot);
    void Notify(const std::string& text);

    bool m_RgbCapture = false;
    int m_ImageIndex = 0;
    std::uint32_t m_ImageRun = 0;
    bool m_SessionFirstImage = true;
    struct QueuedJob {
        std::shared_ptr<JobAsync> job;
        engine::Task<void> task;
    };
    std::vector<QueuedJob> m_Jobs;
    int m_JobLock = 0;
    engine::Ref<VAZidoviroZavezODO> m_Sdk;
    double m_Latitude = 0, m_Longitude = 0, m_Altitude = 0, m_Haccuracy = 0, m_Vaccuracy = 0;
    bool m_bCaptureRunning = false;
    const void* m_PixelBuffer = nullptr;
    std::int32_t m_Bank = 0;
    engine::Ref<engine::Camera> m_MainCamera;
    engine::Coroutine m_CaptureRoutine;

  private:
    engine::Routine ReapOldest();
    engine::Routine PollStatus();
    engine::Routine WaitForLocationPermission();
    engine::Routine EnableLocationServices();
    engine::Routine CompleteLoad(std::int32_t id, std::shared_ptr<std::vector<std::uint8_t>> bytes);
    engine::Routine Unload(std::int32_t id);
    void UpdateLocation();
    void RefreshLastPose();

    bool m_LocationWarned = false;
    std::int32_t m_LastConstructed = -1;
    LoadedMapInfo m_LastLoad;
};

}  // namespace veyla
