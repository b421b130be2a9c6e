/*
 * Runs the operator's side of mapping: service jobs, maps loaded into the native library, the GPS
 * plugin and the pose derived from the last localization. User operations build a job, set its
 * OnResult and hand it to QueueJob, while Update reaps finished jobs one at a time. Long native
 * calls go to workers, and the coroutines that await them change `pcr`, the counters and
 * m_LastLoad once they resume. Because other operations can run during each wait, those coroutines
 * look their state up again afterwards. The settings component is optional, so each use of it is
 * guarded.
 */
#include "veyla/mapping/mapper_base.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "platform/android/java_bridge.h"
#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player_prefs.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/workers.h"
#include "platform/files/base64.h"
#include "platform/location/location_service.h"
#include "platform/poseplugin/core.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/mapping/crypto_util.h"
#include "veyla/mapping/mapper_settings.h"
#include "veyla/mapping/native_bindings.h"
#include "veyla/mapping/notification_manager.h"
#include "veyla/mapping/point_cloud_renderer.h"
#include "veyla/rest/localization_jobs.h"

namespace veyla {

namespace fs = std::filesystem;
using platform::poseplugin::Core;

std::shared_ptr<IDispatch> MapperBase::Dispatch;

namespace {

// The registered function drops the shared dispatcher, after which the next Awake makes a new one.
const bool kRegistered = engine::Statics::Register("MapperBase::Dispatch", [] { MapperBase::Dispatch.reset(); });

constexpr int kLocationPolls = 20;


// A new random GUID in its usual text form.
std::string NewGuid() {
    // One generator per thread, because EncodeCaptureToFile asks for names from worker threads and
    // a shared generator would need a lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::array<std::uint8_t, 16> b{};
    for (std::size_t i = 0; i < b.size(); i += 8) {
        const std::uint64_t v = random();
        for (std::size_t k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    // Marks the value as a random (version 4) GUID: the high four bits of byte 6 become 4, so 0xab
    // turns into 0x4b. The next line forces the top two bits of byte 8 to binary 10, so 0xff turns
    // into 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

// The local date and time as one 64-bit value: 100-nanosecond ticks of the
// local wall clock.
std::uint64_t LocalDateTimeBinary() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    // The clock counts in UTC, so the zone's offset in seconds is added as ticks, 10000000 to the
    // second. Two hours east of UTC adds 7200 × 10000000 = 72000000000.
    return static_cast<std::uint64_t>(ticks + static_cast<std::int64_t>(local.tm_gmtoff) * 10000000);
}

// Gives the result as an R only when it really is one and reports success; a wrong type and a
// failed answer both come back as null, so callers need a single test. The pointer refers into r
// and must not be kept after the callback.
template <typename R>
const R* As(const SDKResultBase& r) {
    const auto* typed = dynamic_cast<const R*>(&r);
    return typed != nullptr && typed->Succeeded() ? typed : nullptr;
}

}  // namespace

MapperBase::MapperBase() { (void)kRegistered; }
MapperBase::~MapperBase() = default;

// Folds both halves of t into the previous number. With run 0 and t = 0x0000000100000003 the
// halves 1 and 3 give 2, and the result is 2 × 16777619 = 33554438. Larger products wrap modulo
// 2³², which is well defined for unsigned values; as the factor is odd, different folded values
// never end in the same result.
std::uint32_t MapperBase::NextImageRun(std::uint32_t run, std::uint64_t t) {
    const auto high = static_cast<std::uint32_t>(t >> 32);
    const auto low = static_cast<std::uint32_t>(t & 0xffffffffu);
    return (high ^ low ^ run) * 16777619u;
}

// The old number goes into the new one, so the result depends on the earlier steps as well as on
// the time.
void MapperBase::UpdateImageRun() { m_ImageRun = NextImageRun(m_ImageRun, LocalDateTimeBinary()); }

void MapperBase::Awake() {
    if (!Dispatch) Dispatch = std::make_shared<MainThreadDispatch>();
    // Settings assigned beforehand win, then a component on the same object, then one found
    // elsewhere in the scene. If none exists the reference stays empty and jobs keep their own
    // defaults.
    if (!mapperSettings) mapperSettings = engine::Ref<MapperSettings>(GetComponent<MapperSettings>());
    if (!mapperSettings) {
        if (auto* found = engine::FindObjectOfType<MapperSettings>()) {
            mapperSettings = engine::Ref<MapperSettings>(found);
        }
    }
    UpdateImageRun();
}

fs::path MapperBase::tempImagePath() const {
    return fs::path(engine::Application::persistentDataPath()) / "Images";
}

void MapperBase::OnEnable() {
    stats.queueLen = 0;
    stats.imageCount = 0;
    stats.locFail = 0;
    stats.locSucc = 0;
    std::error_code ec;
    const fs::path folder = tempImagePath();
    if (fs::exists(folder, ec)) fs::remove_all(folder, ec);
    // Each call overwrites ec, so the test below reports whether the folder could be made, not
    // whether the old one could be removed.
    fs::create_directories(folder, ec);
    if (ec) engine::Debug::LogError("Cannot make " + folder.string() + ": " + ec.message());
}

void MapperBase::Start() {
    m_Sdk = engine::Ref<VAZidoviroZavezODO>(VAZidoviroZavezODO::Instance());
    // Read once, here: changing the setting later does not reach the library through this code.
    if (mapperSettings && mapperSettings->downsampleWhenLocalizing()) {
        Core::SetInteger("LocalizationMaxPixels", MapperSettings::kDownsamplePixels);
    }
    Invoke([this] { StartGPS(); }, 0.1);
    StartCoroutine(PollStatus());
    Jobs();
}

void MapperBase::OnDestroy() {
    // A map left shown stays loaded in the library otherwise.
    for (auto& [id, renderer] : pcr) {
        // Freed directly instead of through Unload, whose coroutine would need this component to
        // live on until the worker answers.
        if (renderer && renderer->mapHandle >= 0) Core::FreeMap(renderer->mapHandle);
    }
    pcr.clear();
}

engine::Camera* MapperBase::mainCamera() {
    // The camera is cached and looked up again only when the reference is empty, so a camera that
    // appears later is still found.
    if (!m_MainCamera) m_MainCamera = engine::Ref<engine::Camera>(engine::Camera::main());
    if (!m_MainCamera) engine::Debug::Log("No Camera found");
    return m_MainCamera.get();
}

// On false, pos and rot are left untouched, so callers must test the answer before using them.
bool MapperBase::CameraPose(engine::Vector3& pos, engine::Quaternion& rot) {
    engine::Camera* camera = mainCamera();
    if (camera == nullptr) return false;
    pos = camera->transform()->position();
    rot = camera->transform()->rotation();
    return true;
}

void MapperBase::Notify(const std::string& text) {
    if (NotificationManager* n = NotificationManager::Instance()) n->GenerateNotification(text);
}

bool MapperBase::gpsOn() const {
    try {
        return NativeBindings::LocationServicesEnabled();
    } catch (const platform::android::JavaException&) {
        // A failing Java call counts as GPS off, which lets the interface ask at any time without
        // handling exceptions.
        return false;
    }
}

void MapperBase::Update() {
    UpdateLocation();
    RefreshLastPose();
    stats.queueLen = static_cast<std::int32_t>(m_Jobs.size());
    if (m_JobLock == 0 && !m_Jobs.empty()) {
        // The lock is taken before the coroutine starts. Were it set afterwards, a routine that
        // finished at once would have its release overwritten, and no further job would be reaped.
        m_JobLock = 1;
        StartCoroutine(ReapOldest());
    }
}

void MapperBase::UpdateLocation() {
    try {
        // While the plugin reports no service, the last fix stays in the fields instead of being
        // zeroed.
        if (!NativeBindings::LocationServicesEnabled()) return;
        m_Latitude = NativeBindings::GetLatitude();
        m_Longitude = NativeBindings::GetLongitude();
        m_Altitude = NativeBindings::GetAltitude();
        m_Haccuracy = NativeBindings::GetHorizontalAccuracy();
        m_Vaccuracy = NativeBindings::GetVerticalAccuracy();
    } catch (const platform::android::JavaException& e) {
        // This runs every frame, so only the first failure is logged; a lasting fault would
        // otherwise flood the log.
        if (!m_LocationWarned) engine::Debug::LogWarning(e.what());
        m_LocationWarned = true;
    }
}

void MapperBase::RefreshLastPose() {
    if (!lastLocalizedPose.valid) return;
    engine::Vector3 pos;
    engine::Quaternion rot;
    if (!CameraPose(pos, rot)) return;
    // The stored matrix takes session coordinates into the localized frame, so applying it to the
    // camera's present pose keeps the result current between localizations. If the matrix only
    // shifts by (10, 0, 0), a camera at (1, 2, 3) yields (11, 2, 3).
    const engine::Matrix4x4 m = lastLocalizedPose.matrix * engine::Matrix4x4::TRS(pos, rot, engine::Vector3::one);
    lastLocalizedPose.lastUpdatedPose = Pose{m.GetPosition(), m.rotation()};
}

// The job must be fully set up, OnResult included, before it is passed in, because it is started
// here. The start comes before the move into the queue, which empties the local pointer; the queue
// entry then holds the job until it is reaped.
void MapperBase::QueueJob(std::shared_ptr<JobAsync> job) {
    engine::Task<void> task = job->RunJobAsync();
    m_Jobs.push_back(QueuedJob{std::move(job), std::move(task)});
    stats.queueLen = static_cast<std::int32_t>(m_Jobs.size());
}

engine::Routine MapperBase::ReapOldest() {
    // A copy of the task, not a reference into m_Jobs: jobs queued during the wait can make the
    // vector reallocate.
    engine::Task<void> oldest = m_Jobs.front().task;
    auto done = engine::WaitUntil([oldest] { return oldest.IsDone(); });
    co_await done;
    if (oldest.IsFaulted()) engine::Debug::LogException(oldest.Error());
    // The first entry is still the awaited one, since QueueJob appends at the back and m_JobLock
    // keeps a second reaper from starting. The lock is released last, after the removal.
    if (!m_Jobs.empty()) m_Jobs.erase(m_Jobs.begin());
    m_JobLock = 0;
}

engine::Routine MapperBase::PollStatus() {
    while (!engine::Application::IsQuitting()) {
        auto job = std::make_shared<JobStatusAsync>();
        // The callback holds a reference that can be tested instead of a bare this, so an answer
        // that arrives after the mapper is gone is dropped.
        engine::Ref<MapperBase> self(this);
        job->OnResult = [self](const SDKResultBase& r) {
            MapperBase* m = self.get();
            if (m == nullptr) return;
            if (const auto* status = As<SDKStatusResult>(r)) m->stats.imageCount = status->imageCount;
        };
        engine::Task<void> task = job->RunJobAsync();
        auto answered = engine::WaitUntil([task] { return task.IsDone(); });
        co_await answered;
        // The pause begins when the answer is in, so polls never overlap: an answer that takes 0.5
        // s puts 3.5 s between two requests.
        co_await engine::WaitForSeconds{kStatusIntervalSeconds};
    }
}

void MapperBase::Jobs() {
    auto job = std::make_shared<JobListJobsAsync>();
    if (mapperSettings && mapperSettings->listOnlyNearbyMaps()) {
        job->useGPS = true;
        job->latitude = m_Latitude;
        job->longitude = m_Longitude;
        job->radius = DefaultRadius;
    }
    job->OnResult = [](const SDKResultBase& r) { (void)dynamic_cast<const SDKJobsResult*>(&r); };
    QueueJob(std::move(job));
}

void MapperBase::Anchor() {
    // A second request is ignored, not queued. captureBusy() also covers the time in which the
    // routine has started but the capture proper has not.
    if (m_bCaptureRunning || captureBusy()) return;
    // There is no audio on this machine: the shutter is silent.
    m_CaptureRoutine = StartCoroutine(Capture(true));
}

CaptureFile MapperBase::EncodeCaptureToFile(std::span<const std::uint8_t> pixels, int width, int height,
                                            int channels, const fs::path& folder) {
    CaptureFile out;
    // The factors are widened before multiplying so that the product cannot overflow an int. A 640
    // × 480 picture with 3 channels gets 921600 + 1024 = 922624 bytes.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(channels) * static_cast<std::size_t>(width) *
                                         static_cast<std::size_t>(height) +
                                     1024);
    out.info = Core::CaptureImage(buffer, pixels, width, height, channels);
    out.path = folder / NewGuid();
    std::ofstream file(out.path, std::ios::binary);
    // The size reported by the library is limited to the buffer: a negative one writes an empty
    // file, and one that is too large cannot read past the end.
    const auto size = static_cast<std::streamsize>(std::clamp<std::int32_t>(out.info.captureSize, 0,
                                                                            static_cast<std::int32_t>(buffer.size())));
    file.write(reinterpret_cast<const char*>(buffer.data()), size);
    file.close();
    // Tested after close(), which flushes, so a failure to open, write or flush shows up here. The
    // error travels back as text because this may be running on a worker.
    if (!file) out.error = "cannot write " + out.path.string();
    return out;
}

void MapperBase::NotifyIfConnected(icvCaptureInfo info) {
    if (m_SessionFirstImage) return;
    if (info.connected != 0) {
        onConnect.Emit();
    } else {
        onFailedToConnect.Emit();
    }
}

void MapperBase::Construct() {
    auto job = std::make_shared<JobConstructAsync>();
    if (mapperSettings) {
        job->featureCount = mapperSettings->mapDetailLevel();
        job->preservePoses = mapperSettings->preservePoses();
        job->windowSize = mapperSettings->windowSize();
    }
    // Copied out for the log line: a callback that captured the job itself would make the job own
    // itself and never be released.
    const std::int32_t featureCount = job->featureCount;
    engine::Ref<MapperBase> self(this);
    job->OnResult = [self, featureCount](const SDKResultBase& r) {
        if (const auto* c = As<SDKConstructResult>(r)) {
            if (MapperBase* m = self.get()) m->m_LastConstructed = c->id;
            engine::Debug::Log(fmt::format("Started constructing a map width ID {0}, containing {1} images and "
                                           "detail level of {2}",
                                           c->id, c->size, featureCount));
        }
    };
    QueueJob(std::move(job));
}

void MapperBase::ResetMapperPictures(bool deleteAnchor) {
    auto job = std::make_shared<JobClearAsync>();
    job->anchor = deleteAnchor;
    job->OnResult = [](const SDKResultBase& r) {
        if (As<SDKClearResult>(r)) engine::Debug::Log("Workspace cleared successfully");
    };
    QueueJob(std::move(job));
    // Takes effect at once, without waiting for the service's answer, so the next capture already
    // counts as the first of a sequence.
    m_SessionFirstImage = true;
}

void MapperBase::DeleteMap(std::int32_t jobId) {
    auto job = std::make_shared<JobDeleteMapAsync>();
    job->id = jobId;
    job->OnResult = [jobId](const SDKResultBase& r) {
        if (As<SDKDeleteMapResult>(r)) engine::Debug::Log(fmt::format("Map {0} deleted successfully.", jobId));
    };
    QueueJob(std::move(job));
}

void MapperBase::RestoreMapImages(std::int32_t jobId) {
    auto job = std::make_shared<JobRestoreMapImagesAsync>();
    job->id = jobId;
    job->OnResult = [jobId](const SDKResultBase& r) {
        if (As<SDKRestoreMapImagesResult>(r)) {
            engine::Debug::Log(fmt::format("Successfully restored images for map {0}", jobId));
        }
    };
    QueueJob(std::move(job));
    m_SessionFirstImage = true;
}

void MapperBase::LoadMap(std::int32_t jobId) {
    // `pcr` is keyed by the service's map id, not the library's handle. An id enters it only after
    // loading has finished, so a repeated request in the meantime fetches the map again;
    // CompleteLoad sorts that out.
    if (pcr.count(jobId) != 0) {
        StartCoroutine(Unload(jobId));
        return;
    }
    auto job = std::make_shared<JobLoadMapAsync>();
    job->id = jobId;
    engine::Ref<MapperBase> self(this);
    job->OnResult = [self, jobId](const SDKResultBase& r) {
        MapperBase* m = self.get();
        const auto* map = As<SDKMapResult>(r);
        if (m == nullptr || map == nullptr) return;
        // The map arrives as base64 text; if it does not decode, nothing is loaded and m_LastLoad
        // keeps describing the earlier map.
        auto bytes = platform::files::Base64Decode(map->b64);
        if (!bytes) {
            engine::Debug::LogError(fmt::format("Map {0}: {1}", jobId, bytes.error()));
            return;
        }
        // Shared ownership lets the worker read the bytes without a copy and keeps them alive
        // until it is done.
        auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
        // Recorded before CompleteLoad starts, with handle -1 and finished false, because that
        // routine matches its outcome to this record by id.
        m->m_LastLoad = LoadedMapInfo{jobId, shared->size(), CryptoUtil::SHA256(*shared), map->sha256_al, -1, false};
        engine::Debug::Log(fmt::format("Load map {0} ({1} bytes) ({2}/{3})", jobId, shared->size(),
                                       m->m_LastLoad.sha256, map->sha256_al));
        m->StartCoroutine(m->CompleteLoad(jobId, std::move(shared)));
    };
    QueueJob(std::move(job));
}

engine::Routine MapperBase::CompleteLoad(std::int32_t id, std::shared_ptr<std::vector<std::uint8_t>> bytes) {
    engine::Task<std::int32_t> loading = engine::Workers::Run([bytes] { return Core::LoadMap(*bytes); });
    const std::int32_t handle = co_await loading;
    if (handle >= 0) {
        auto fetching = engine::Workers::Run([handle] {
            std::vector<std::array<float, 3>> points(kMaxPoints);
            const std::int32_t count = Core::GetPointCloud(handle, points);
            // The buffer was made for the maximum and is cut to the points delivered; a negative
            // count leaves an empty cloud instead of becoming a huge size.
            points.resize(static_cast<std::size_t>(std::max<std::int32_t>(count, 0)));
            return points;
        });
        const std::vector<std::array<float, 3>> points = co_await std::move(fetching);
        if (pcr.count(id) == 0) {
            auto* renderer = gameObject()->AddComponent<PointCloudRenderer>();
            renderer->CreateCloud(points, static_cast<int>(points.size()));
            renderer->mapHandle = handle;
            pcr.emplace(id, engine::Ref<PointCloudRenderer>(renderer));
        } else {
            // Shown meanwhile by an earlier tap: a second copy could never
            // be hidden again, so the library lets go of it.
            engine::Workers::Run([handle] { return Core::FreeMap(handle); });
        }
    } else {
        engine::Debug::LogWarning(fmt::format("Map {0} does not load ({1})", id, handle));
    }
    // Another map may have been fetched during the waits; its record must not receive this map's
    // handle.
    if (m_LastLoad.id == id) {
        m_LastLoad.handle = handle;
        m_LastLoad.finished = true;
    }
    // The counters restart even when the library refused the map.
    stats.locFail = 0;
    stats.locSucc = 0;
}

engine::Routine MapperBase::Unload(std::int32_t id) {
    const auto it = pcr.find(id);
    if (it == pcr.end()) co_return;
    const std::int32_t handle = it->second ? it->second->mapHandle : -1;
    engine::Task<std::int32_t> freeing = engine::Workers::Run([handle] { return Core::FreeMap(handle); });
    const std::int32_t freed = co_await freeing;
    if (freed == 1) {
        // Searched again because `pcr` may have changed during the wait, which could leave the
        // first iterator invalid. If the library does not answer 1, the entry stays, and the next
        // LoadMap for this id tries to unload it again.
        const auto entry = pcr.find(id);
        if (entry != pcr.end()) {
            if (entry->second) entry->second->ClearCloud();
            pcr.erase(entry);
        }
    }
    stats.locFail = 0;
    stats.locSucc = 0;
}

// One flag for all clouds, so maps loaded later follow it too.
void MapperBase::ToggleVisualization(bool on) { PointCloudRenderer::visible = on; }

// 0 means banks without an upper limit, -1 returns to bank 0, and a positive count wraps around:
// with 3 banks, bank 2 is followed by 0. Even a switch that lands on the same bank starts a new
// capture sequence.
std::int32_t MapperBase::SwitchBank(std::int32_t max_banks) {
    if (max_banks == 0) {
        m_Bank = m_Bank + 1;
    } else if (max_banks == -1) {
        m_Bank = 0;
    } else {
        m_Bank = (m_Bank + 1) % max_banks;
    }
    m_SessionFirstImage = true;
    return m_Bank;
}

void MapperBase::OnGPSToggleChanged(bool value) {
    if (value) {
        Invoke([this] { StartGPS(); }, 0.1);
    } else {
        Invoke([this] { StopGPS(); }, 0.1);
    }
}

void MapperBase::StartGPS() {
    if (platform::android::Permission::HasUserAuthorizedPermission(platform::android::kFineLocation)) {
        engine::Debug::Log("Location permission OK");
        StartCoroutine(EnableLocationServices());
        return;
    }
    platform::android::Permission::RequestUserPermission(platform::android::kFineLocation);
    // The request does not deliver the operator's decision here, so a coroutine checks for the
    // permission every frame and goes on once it is granted.
    StartCoroutine(WaitForLocationPermission());
}

engine::Routine MapperBase::WaitForLocationPermission() {
    while (!platform::android::Permission::HasUserAuthorizedPermission(platform::android::kFineLocation)) {
        co_await engine::NextFrame{};
    }
    engine::Debug::Log("Location permission OK");
    StartCoroutine(EnableLocationServices());
}

// Each way out writes the useGps setting when there is one, so the setting follows what really
// happened and not what was asked for.
engine::Routine MapperBase::EnableLocationServices() {
    auto fail = [this](const std::string& why) {
        engine::Debug::Log(why);
        engine::Debug::Log("Unable to determine device location");
        Notify("Unable to determine device location");
        if (mapperSettings) mapperSettings->SetUseGPS(false);
    };
    if (!platform::location::LocationService::isEnabledByUser()) {
        if (mapperSettings) mapperSettings->SetUseGPS(false);
        Notify("Location services not enabled");
        engine::Debug::Log("Location services not enabled");
        co_return;
    }
    try {
        NativeBindings::StartLocation();
    } catch (const std::exception& e) {
        fail(e.what());
        co_return;
    }
    // Counts the waits, not the checks. The first check comes at once, so a plugin that is already
    // running costs no delay; one that never starts is checked 21 times, with 20 one-second waits
    // between.
    int maxWait = kLocationPolls;
    bool enabled = false;
    std::string error;
    while (true) {
        try {
            enabled = NativeBindings::LocationServicesEnabled();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An exception ends the polling immediately and is kept as text, so that the outcome is
        // chosen in one place after the loop.
        if (enabled || !error.empty() || maxWait <= 0) break;
        co_await engine::WaitForSeconds{1.0};
        --maxWait;
    }
    if (!error.empty()) {
        fail(error);
    } else if (enabled) {
        if (mapperSettings) mapperSettings->SetUseGPS(true);
        Notify("Tracking geolocation");
    } else {
        engine::Debug::Log("Timed out");
        Notify("Location services timed out");
        if (mapperSettings) mapperSettings->SetUseGPS(false);
    }
}

void MapperBase::StopGPS() {
    try {
        NativeBindings::StopLocation();
    } catch (const std::exception& e) {
        engine::Debug::LogWarning(e.what());
    }
    // Reached even when the plugin throws, so the stored preference is off and the operator is
    // told in either case.
    engine::PlayerPrefs::SetInt("use_gps", 0);
    Notify("Geolocation tracking stopped");
}

}  // namespace veyla
