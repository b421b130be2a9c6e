/*
 * Captures camera pictures for upload and tests localization, either on the device or on the
 * server. Each operation is a coroutine that takes the latest camera image with its pose and
 * intrinsics, hands the heavy pixel work to a worker, and then resumes to queue a job or use the
 * result. A successful test compares the camera's pose in the map with its pose in tracking space,
 * moves the matching point cloud, records the pose, and emits a report. The server path goes
 * through queued jobs, whose callbacks hold a Ref to the mapper and check it before use.
 */
#include "veyla/mapping/mapper.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/cpu_image.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/workers.h"
#include "platform/poseplugin/core.h"
#include "veyla/ar/ar_helper.h"
#include "veyla/ar/localizer_base.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/mapping/mapper_settings.h"
#include "veyla/mapping/point_cloud_renderer.h"
#include "veyla/rest/localization_jobs.h"

namespace veyla {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;
using platform::poseplugin::Core;
using veyla::ar::ARHelper;
using veyla::ar::PlaneData;

namespace {

const std::string kFailed = "*************************** Localization Failed ***************************";
const std::string kSucceeded = "*************************** Localization Succeeded ***************************";
const std::string kServerFailed =
    "*************************** On-Server Localization Failed ***************************";
const std::string kServerSucceeded =
    "*************************** On-Server Localization Succeeded ***************************";

// Narrowed to float first, so the log shows a short number and not all the digits of a double.
std::string Seconds(double t) { return fmt::format("{0}", static_cast<float>(t)); }

struct TestParams {
    std::int32_t param1 = 0, param2 = 12;
    float param3 = 0, param4 = 2;
    std::int32_t method = 1;
};

// Without a settings component the struct's defaults apply, so a test can still run.
TestParams ParamsOf(const MapperSettings* s) {
    TestParams p;
    if (s == nullptr) return p;
    p.param1 = s->param1();
    p.param2 = s->param2();
    p.param3 = s->param3();
    p.param4 = s->param4();
    p.method = s->localizer();
    return p;
}

std::string ParamsLine(const TestParams& p) {
    return fmt::format("params: {0}, {1}, {2}, {3}", p.param1, p.param2, p.param3, p.param4);
}

// Returns false alike for a missing SDK object, a missing camera manager and no image being ready;
// callers just give up quietly.
bool AcquireImage(VAZidoviroZavezODO* sdk, platform::ar::CpuImage& image) {
    platform::ar::ArCameraManager* manager = sdk != nullptr ? sdk->cameraManager() : nullptr;
    return manager != nullptr && manager->TryAcquireLatestCpuImage(image);
}

struct DeviceOutcome {
    // A negative handle means not localized; the pose is then not used.
    std::int32_t handle = -1;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
};

}  // namespace

void Mapper::OnEnable() {
    MapperBase::OnEnable();
    // The subscription holds a Ref and not a bare pointer, so an event that finds the mapper gone
    // does nothing.
    engine::Ref<Mapper> self(this);
    m_StateToken = platform::ar::ArSession::stateChanged().Subscribe(
        [self](const platform::ar::ArSessionStateChangedEventArgs&) {
            if (Mapper* m = self.get()) m->UpdateImageRun();
        });
}

void Mapper::OnDisable() {
    platform::ar::ArSession::stateChanged().Unsubscribe(m_StateToken);
    m_StateToken = 0;
}

// Runs across several frames. Every early exit after the running flag is set must clear it again,
// or the capture would look as if it never ended.
engine::Routine Mapper::Capture(bool anchor) {
    co_await engine::WaitForSeconds{0.25};
    m_bCaptureRunning = true;
    const double start = engine::Time::realtimeSinceStartup();
    VAZidoviroZavezODO* sdk = m_Sdk ? m_Sdk.get() : VAZidoviroZavezODO::Instance();
    platform::ar::CpuImage image;
    if (!AcquireImage(sdk, image)) {
        m_bCaptureRunning = false;
        co_return;
    }
    auto job = std::make_shared<JobCaptureAsync>();
    job->run = static_cast<std::int32_t>(m_ImageRun & 0xEFFFFFFFu);
    job->index = m_ImageIndex;
    // Counted up before the encoding, so a capture that fails later leaves a gap in the indexes.
    ++m_ImageIndex;
    job->anchor = anchor;
    if (mapperSettings && mapperSettings->useGps()) {
        job->latitude = m_Latitude;
        job->longitude = m_Longitude;
        job->altitude = m_Altitude;
    }
    Vector3 pos;
    Quaternion rot;
    CameraPose(pos, rot);
    // The service's frame mirrors z.
    job->rotation = Matrix4x4::Rotate(Quaternion(rot.x, rot.y, -rot.z, -rot.w));
    job->position = Vector3(pos.x, pos.y, -pos.z);
    ARHelper::GetIntrinsics(job->intrinsics);

    PlaneData pixels;
    int channels = 1;
    if (m_RgbCapture) {
        ARHelper::GetPlaneDataRGB(pixels, image);
        channels = 3;
    } else {
        ARHelper::GetPlaneData(pixels, image);
    }
    if (!pixels.owner) {
        m_bCaptureRunning = false;
        co_return;
    }
    m_PixelBuffer = pixels.pixels;
    const int width = image.width(), height = image.height();
    // The worker shares ownership of the pixel copy, so the pixels live until encoding ends even
    // if the routine goes away. The folder is read here, before the work is handed over.
    auto encoding = engine::Workers::Run([owner = pixels.owner, width, height, channels, folder = tempImagePath()] {
        return EncodeCaptureToFile(*owner, width, height, channels, folder);
    });
    const CaptureFile file = co_await std::move(encoding);
    // Cleared before the error check, so neither outcome leaves a pointer to pixels that are about
    // to be released.
    m_PixelBuffer = nullptr;
    if (!file.error.empty()) {
        engine::Debug::LogError(file.error);
        m_bCaptureRunning = false;
        co_return;
    }
    job->imagePath = file.path.string();

    engine::Ref<Mapper> self(this);
    const icvCaptureInfo info = file.info;
    Dispatch->Dispatch([self, info] {
        if (Mapper* m = self.get()) m->NotifyIfConnected(info);
    });
    m_SessionFirstImage = false;

    // Shared by the two callbacks below. It begins as the capture's start and is replaced when the
    // job starts, so time spent waiting in the queue is left out: started at 14 and answered at 16
    // logs 2 seconds, whenever the capture began.
    auto uploadStart = std::make_shared<double>(start);
    job->OnStart = [uploadStart] { *uploadStart = engine::Time::realtimeSinceStartup(); };
    job->OnResult = [uploadStart](const SDKResultBase& r) {
        if (r.Succeeded()) {
            engine::Debug::Log("Image uploaded successfully in " +
                               Seconds(engine::Time::realtimeSinceStartup() - *uploadStart) + " seconds");
        }
    };
    QueueJob(job);
    // Lets go of the camera image now instead of when the coroutine frame is destroyed.
    image = platform::ar::CpuImage{};
    engine::Debug::Log("Capture in " + Seconds(engine::Time::realtimeSinceStartup() - start) + " seconds");
    m_bCaptureRunning = false;
}

void Mapper::TryLocalize() {
    // Without settings the test runs on the device.
    if (mapperSettings && mapperSettings->useServerLocalizer()) {
        LocalizeServer();
    } else {
        Localize();
    }
}

void Mapper::Localize() { m_DeviceRoutine = StartCoroutine(DeviceTest()); }

void Mapper::LocalizeServer() { m_ServerRoutine = StartCoroutine(ServerTest()); }

// The key is compared with the renderer's library handle when byHandle is set, else with its key
// in pcr. Device results carry handles and server results carry map ids, so mixing them up could
// move the wrong cloud. The search does not stop at the first match.
void Mapper::MoveCloud(std::int32_t key, bool byHandle, const Matrix4x4& m) {
    for (auto& [id, renderer] : pcr) {
        if (!renderer) continue;
        if (byHandle ? renderer->mapHandle != key : id != key) continue;
        if (renderer->go) renderer->go->transform()->SetPositionAndRotation(m.GetPosition(), m.rotation());
    }
}

engine::Routine Mapper::DeviceTest() {
    VAZidoviroZavezODO* sdk = m_Sdk ? m_Sdk.get() : VAZidoviroZavezODO::Instance();
    platform::ar::CpuImage image;
    // The early exits down to the worker call emit no report and count no failure; a listener
    // hears only of tests that reached the library.
    if (!AcquireImage(sdk, image)) co_return;
    Vector3 camPos;
    Quaternion camRot;
    if (!CameraPose(camPos, camRot)) co_return;
    const TestParams params = ParamsOf(mapperSettings.get());
    std::array<float, 4> intrinsics{};
    ARHelper::GetIntrinsics(intrinsics);
    PlaneData pixels;
    ARHelper::GetPlaneDataFast(pixels, image);
    if (pixels.pixels == nullptr) co_return;
    m_PixelBuffer = pixels.pixels;
    const int width = image.width(), height = image.height();
    // Read with the picture, so the report gives the time of the image and not that of the answer.
    const double timestamp = image.timestamp();
    // The worker holds the picture and the copy until the library returns.
    auto localizing = engine::Workers::Run([image, owner = pixels.owner, data = pixels.pixels, width, height,
                                            intrinsics, params] {
        DeviceOutcome out;
        out.handle = Core::LocalizeImage(out.position, out.rotation, width, height, intrinsics, data, params.param1,
                                         params.param2, params.param3, params.param4, params.method);
        return out;
    });
    // The camera may move while the worker runs; the pose taken before this point is the one that
    // belongs to the picture.
    const DeviceOutcome r = co_await std::move(localizing);
    m_PixelBuffer = nullptr;

    MapperTestResult report;
    report.server = false;
    report.cameraPosition = camPos;
    report.cameraRotation = camRot;
    report.imageTimestamp = timestamp;
    report.map = r.handle;
    if (r.handle < 0) {
        ++stats.locFail;
        engine::Debug::Log(kFailed);
    } else {
        ++stats.locSucc;
        engine::Debug::Log(kSucceeded);
        engine::Debug::Log(ParamsLine(params));
        const Vector3 pos(r.position[0], r.position[1], r.position[2]);
        const Quaternion rot(r.rotation[0], r.rotation[1], r.rotation[2], r.rotation[3]);
        // cloudSpace is the camera's pose in the map, trackerSpace the same camera's pose in
        // tracking space.
        const Matrix4x4 cloudSpace = Matrix4x4::TRS(pos, rot, Vector3::one);
        const Matrix4x4 trackerSpace = Matrix4x4::TRS(camPos, camRot, Vector3::one);
        engine::Debug::Log("handle " + std::to_string(r.handle) + "\nfc 4x4\n" + cloudSpace.ToString() +
                           "\nft 4x4\n" + trackerSpace.ToString());
        // Goes from map to camera and from there to tracking space. Without rotation, a camera at
        // x = 2 in the map and x = 5 in tracking gives a shift of 3, so the map's origin lands at
        // x = 3. The cloud is moved by this matrix, while the pose helper gets its inverse, from
        // tracking space to the map.
        const Matrix4x4 m = trackerSpace * cloudSpace.inverse();
        LocalizerBase::GetLocalizerPose(lastLocalizedPose, r.handle, pos, rot, m.inverse());
        MoveCloud(r.handle, true, m);
        report.success = true;
        report.position = pos;
        report.rotation = rot;
    }
    // Reached by both outcomes; a failed test reports success as left by default, with the
    // negative handle as its map.
    onTestResult.Emit(report);
}

engine::Routine Mapper::ServerTest() {
    VAZidoviroZavezODO* sdk = m_Sdk ? m_Sdk.get() : VAZidoviroZavezODO::Instance();
    platform::ar::CpuImage image;
    if (!AcquireImage(sdk, image)) co_return;
    auto job = std::make_shared<JobLocalizeServerAsync>();
    // Without settings the search is by map id, over every key in pcr; otherwise it is by position
    // and radius.
    if (!mapperSettings || mapperSettings->serverLocalizationWithIds()) {
        for (const auto& [id, renderer] : pcr) job->mapIds.push_back(SDKMapId{id});
    } else {
        job->useGPS = true;
        job->latitude = m_Latitude;
        job->longitude = m_Longitude;
        job->radius = DefaultRadius;
    }
    Vector3 camPos;
    Quaternion camRot;
    CameraPose(camPos, camRot);
    job->position = camPos;
    job->rotation = camRot;
    const TestParams params = ParamsOf(mapperSettings.get());
    job->param1 = params.param1;
    job->param2 = params.param2;
    job->param3 = params.param3;
    job->param4 = params.param4;
    ARHelper::GetIntrinsics(job->intrinsics);
    PlaneData copy;
    ARHelper::GetPlaneData(copy, image);
    // Returning here is still free of cleanup, because the in-flight count is raised only once the
    // image is encoded.
    if (!copy.owner) co_return;
    const int width = image.width(), height = image.height();
    const double timestamp = image.timestamp();
    auto encoding = engine::Workers::Run([owner = copy.owner, width, height] {
        // One byte per pixel plus 1024 spare: a 640 by 480 picture gets 307200 + 1024 = 308224
        // bytes.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 1024);
        const icvCaptureInfo info = Core::CaptureImage(buffer, *owner, width, height, 1);
        // Cuts the buffer to the size the library reports. The clamp turns a negative size into an
        // empty image and keeps a too large one from growing the buffer.
        buffer.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(info.captureSize, 0,
                                                                        static_cast<std::int32_t>(buffer.size()))));
        return buffer;
    });
    job->image = co_await std::move(encoding);
    engine::Ref<Mapper> self(this);
    // Raised before the job is queued, so the lowering at its end cannot come first.
    ++m_ServerTestsInFlight;
    job->OnResult = [self, camPos, camRot, timestamp](const SDKResultBase& r) {
        if (Mapper* m = self.get()) m->OnServerResult(r, camPos, camRot, timestamp);
    };
    // Whatever the answer, the test is over once the job ends.
    auto ended = [self] {
        // Lowered on the main thread and held at zero or above.
        if (Mapper* m = self.get()) m->m_ServerTestsInFlight = std::max(0, m->m_ServerTestsInFlight - 1);
    };
    QueueJob(job);
    // Takes the last entry as the job just queued, so nothing may be added to m_Jobs between these
    // two lines.
    m_Jobs.back().task.OnDone([ended] { engine::MainThread::Post(ended); });
}

// Handles the answer with the pose and time captured along with the picture, since the camera may
// have moved during the request.
void Mapper::OnServerResult(const SDKResultBase& result, const Vector3& camPos, const Quaternion& camRot,
                            double timestamp) {
    MapperTestResult report;
    report.server = true;
    report.cameraPosition = camPos;
    report.cameraRotation = camRot;
    report.imageTimestamp = timestamp;
    const auto* r = dynamic_cast<const SDKLocalizeResult*>(&result);
    // A result of another type is treated like an unsuccessful localization, and is counted and
    // reported too.
    if (r == nullptr || !r->success) {
        ++stats.locFail;
        engine::Debug::Log(kServerFailed);
        onTestResult.Emit(report);
        return;
    }
    ++stats.locSucc;
    engine::Debug::Log(kServerSucceeded);
    engine::Debug::Log(ParamsLine(ParamsOf(mapperSettings.get())));
    // The answer holds a rotation by rows and a position; the position becomes the fourth column,
    // giving the camera's pose in the map.
    const Matrix4x4 cloudSpace = Matrix4x4::FromRows({r->r00, r->r01, r->r02, r->px}, {r->r10, r->r11, r->r12, r->py},
                                                     {r->r20, r->r21, r->r22, r->pz}, {0, 0, 0, 1});
    const Matrix4x4 trackerSpace = Matrix4x4::TRS(camPos, camRot, Vector3::one);
    engine::Debug::Log("fc 4x4\n" + cloudSpace.ToString() + "\nft 4x4\n" + trackerSpace.ToString());
    const Matrix4x4 m = trackerSpace * cloudSpace.inverse();
    const std::int32_t mapId = r->map;
    MoveCloud(mapId, false, m);

    // A second request fetches the map's earth-centred transform, which the recorded pose needs.
    // lastLocalizedPose therefore changes only when that answer arrives, and keeps its earlier
    // value if it fails.
    auto ecef = std::make_shared<JobEcefAsync>();
    ecef->id = mapId;
    engine::Ref<Mapper> self(this);
    const Vector3 pos = cloudSpace.GetPosition();
    const Quaternion rot = cloudSpace.rotation();
    const Matrix4x4 inverse = m.inverse();
    ecef->OnResult = [self, mapId, pos, rot, inverse](const SDKResultBase& answer) {
        Mapper* mapper = self.get();
        const auto* e = dynamic_cast<const SDKEcefResult*>(&answer);
        if (mapper == nullptr || e == nullptr) return;
        if (!e->Succeeded()) {
            engine::Debug::LogError(e->error);
            return;
        }
        MapToEcef mapToEcef{};
        // Copies no more than both sides hold: a short answer leaves the remaining values at zero,
        // a long one is cut off.
        std::copy_n(e->ecef.begin(), std::min(e->ecef.size(), mapToEcef.size()), mapToEcef.begin());
        LocalizerBase::GetLocalizerPose(mapper->lastLocalizedPose, mapId, pos, rot, inverse, mapToEcef);
    };
    QueueJob(ecef);

    // Reported without waiting for the second request, so a listener may run before
    // lastLocalizedPose is updated.
    report.success = true;
    report.map = mapId;
    report.position = pos;
    report.rotation = rot;
    onTestResult.Emit(report);
}

}  // namespace veyla
