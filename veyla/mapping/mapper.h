#pragma once
// Mapper: the mapping tool on the AR framework — camera pictures from the
// scene's AR camera manager (VAZidoviroZavezODO), the run number renewed on
// every AR session state change, and the localization tests.
//
// Localize(): the latest picture's luminance, localized by the library on
// a worker with the settings' param1 … param4 and localizer method. A
// negative handle counts in locFail and logs "***… Localization Failed
// …***"; a match counts in locSucc, logs the parameters and both matrices,
// sets lastLocalizedPose and moves the shown point cloud of that handle to
// where the map lies in the world: m = TRS(camera) × inverse(TRS(pose in
// map)).
//
// LocalizeServer(): the same picture, encoded on a worker, sent with a
// JobLocalizeServerAsync: with serverLocalizationWithIds against the shown
// maps ("localize"), else against the maps within 200 m of the GPS fix
// ("geolocalize"). A success moves the cloud shown under the answer's map
// id and asks for that map's ECEF transform ("ecef"), which then sets
// lastLocalizedPose.
//
// TryLocalize(): LocalizeServer() with useServerLocalizer, else Localize().
//
// onTestResult reports every finished test (for tools that judge them).
//
// Thread rule: main thread only.

#include <cstdint>

#include "platform/engine/input/signal.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "veyla/mapping/mapper_base.h"

namespace veyla {

struct SDKResultBase;

struct MapperTestResult {
    bool server = false;
    bool success = false;
    std::int32_t map = -1;         // the library's handle, or the service's map id
    engine::Vector3 position;      // the camera in the map
    engine::Quaternion rotation;
    engine::Vector3 cameraPosition;  // the camera in the session when the picture was taken
    engine::Quaternion cameraRotation;
    double imageTimestamp = 0;     // device time of the picture
};

class Mapper : public MapperBase {
  public:
    engine::Signal<const MapperTestResult&> onTestResult;

    void Localize() override;
    void LocalizeServer() override;
    void TryLocalize() override;

    // A localization test in flight.
    bool testBusy() const {
        return m_DeviceRoutine.IsRunning() || m_ServerRoutine.IsRunning() || m_ServerTestsInFlight > 0;
    }

    void OnEnable() override;
    void OnDisable() override;

  protected:
    engine::Routine Capture(bool anchor) override;

  private:
    engine::Routine DeviceTest();
    engine::Routine ServerTest();
    void OnServerResult(const SDKResultBase& result, const engine::Vector3& camPos, const engine::Quaternion& camRot,
                        double timestamp);
    void MoveCloud(std::int32_t key, bool byHandle, const engine::Matrix4x4& m);

    std::uint64_t m_StateToken = 0;
    engine::Coroutine m_DeviceRoutine, m_ServerRoutine;
    int m_ServerTestsInFlight = 0;
};

}  // namespace veyla
