#pragma once
// CameraLocalizer: what the two concrete localizers (veyla::ar::ARLocalizer
// on the AR framework, veyla::ar::HWARLocalizer on the handset AR engine)
// share: the attempts themselves. A subclass only says how it gets a camera
// image, its intrinsics and the tracking state.
//
// Device attempt (Localize): take an image (none: the attempt ends at once
// without counting), count the attempt, note the camera's world pose and
// the intrinsics, pass the luminance plane to the library on a worker
// (in place when its rows are compact), then on the main thread log
// "Relocalized in {0} seconds" or "Localization attempt failed after {0}
// seconds", count the success, handle a map change (OnMapChanged, and
// Reset() first with m_ResetOnMapChange), turn the rotation by the screen
// orientation and apply the result to the map's space through its offset.
//
// Server attempt (LocalizeServer): the same image, encoded on a worker and
// sent with a JobLocalizeServerAsync; the answer ("success" and the map's
// service id) is applied the same way, with the camera pose noted when the
// image was taken.
//
// Applying a result (pos, rot: the camera in map space; camPos, camRot: the
// camera in the session when the image was taken; o: the map's offset):
//   m = TRS(camPos, camRot) × inverse(TRS(o.position, o.rotation) ×
//       TRS(pos ⊙ o.scale, rot))
// is the world pose the space needs: it goes to the space's filter (or
// straight to the space without filtering); OnPoseFound gets the
// LocalizerPose, and the map hears of its first localization.
//
// Every attempt ends with the base Localize() / LocalizeServer(), which
// clears isLocalizing; an attempt whose routine was stopped (its object
// deactivated) is noticed in the next frame, so the loop never stalls. The
// camera image and the pixels belong to the attempt until the worker call
// has returned, even when the routine is stopped first.
//
// Thread rule: main thread only; only the library calls run on workers.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/input/signal.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/routine.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/localizer_base.h"
#include "veyla/rest/sdk_results.h"

namespace veyla::ar {

// One camera image as an attempt holds it.
struct CameraShot {
    // The platform's image; released when the attempt lets go of it.
    std::shared_ptr<const void> image;
    int width = 0;
    int height = 0;
    const std::uint8_t* luminance = nullptr;  // plane 0, row 0 at the top
    int rowStride = 0;
    bool isHD = false;  // the handset AR engine's full-size preview
};

class CameraLocalizer : public LocalizerBase {
  public:
    engine::Signal<std::int32_t> OnMapChanged;
    engine::Signal<const LocalizerPose&> OnPoseFound;

    void Localize() override;
    void LocalizeServer(const std::vector<SDKMapId>& mapIds) override;
    void Update() override;

    // The rotation of a result by the screen orientation (GetRotation).
    static void CorrectForScreen(engine::Quaternion& rot);

  protected:
    // The latest camera image, or nothing.
    virtual std::optional<CameraShot> AcquireShot() = 0;
    virtual std::array<float, 4> ShotIntrinsics(const CameraShot& shot) = 0;
    // ARLocalizer moves a space only for maps it also finds in
    // mapHandleToMap; HWARLocalizer applies any registered offset.
    virtual bool NeedsMapEntry() const = 0;

    // Applies a result (see the file comment) for a map that has an offset.
    void ApplyResult(std::int32_t handle, const MapOffset& offset, const engine::Vector3& pos,
                     const engine::Quaternion& rot, const engine::Vector3& camPos,
                     const engine::Quaternion& camRot);

  private:
    struct Attempt;
    engine::Routine DeviceAttempt();
    engine::Routine ServerAttempt(std::vector<SDKMapId> mapIds);
    bool BeginAttempt(Attempt& a);
    void StartDeviceCall(Attempt& a);
    void FinishDeviceCall(Attempt& a);
    bool StartServerCall(Attempt& a, std::vector<SDKMapId> mapIds);
    void SendServerCall(Attempt& a);
    void OnServerResult(const SDKResultBase& result, const engine::Vector3& camPos, const engine::Quaternion& camRot,
                        double start);
    void ApplyIfKnown(std::int32_t key, const engine::Vector3& pos, const engine::Quaternion& rot,
                      const engine::Vector3& camPos, const engine::Quaternion& camRot);
    void HandleMapChange(std::int32_t handle);
    bool CameraPose(engine::Vector3& pos, engine::Quaternion& rot);

    engine::Coroutine m_Attempt;
};

}  // namespace veyla::ar
