#pragma once
// ShareController: the sharer's controller, and the AR-framework variant of
// it (the camera and handset variants derive from it).
//
// The main camera renders the sharer's view into `backTexture`, a
// screen-sized render target with a 16-bit depth buffer, re-created on the
// fixed-rate step whenever the screen size changes; the main image shows it
// and the RTC client pushes it at the end of every frame.
//
// Placing: a tap places the share view state's mark at the finger (a tool
// model under the finger is tapped instead); strokes draw lines at one depth
// in front of the camera. 3D marks and lines are placed under `markRoot` and
// only while `enableControl`; they are kept in `markLinkedList`, at most
// `maxShow`, the oldest destroyed first. 2D "Point" markers go on the UI
// points layer "PointsRoot" that the main camera renders into the pushed
// frame, show for five seconds and never count. Arrows take the numbered templates
// 1 … 9 in turn.
//
// Freezing (this variant): the holder of the freeze (`frozen_controller`) is
// the only member who can release it; the snapshot of the view is shown on
// `frozenQuad` and the AR view stops while frozen, with the marks over it.
// Variants replace FrozenScreen and reuse GetCameraRenderTexture, markRoot,
// frozenQuad and ClearScreen.
//
// Remote input: the operate channel handler (ShareControllerMessage) calls
// the Remote* entry points with viewers' requests. Picture operations and
// picture requests go to the picture layer (`shareImage`) only while one is
// set.
//
// Thread rule: main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kavrin/share/draw_line.h"
#include "kavrin/share/operate_types.h"
#include "kavrin/share/player_controller_base.h"
#include "kavrin/share/share_image_layer.h"
#include "platform/ar/ar_hit_tester.h"
#include "platform/ar/ar_types.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/transform.h"

namespace kavrin {

class ShareController : public PlayerControllerBase {
public:
    ShareController();
    ~ShareController() override;

    // ---- fields, as the templates set them --------------------------------
    // Shows the snapshot while frozen; hidden when the controller is created.
    engine::Ref<engine::GameObject> frozenQuad;
    std::shared_ptr<engine::Material> lineMaterial;
    int32_t maxShow = 10;
    // Parent of every placed 3D mark and line.
    engine::Ref<engine::Transform> markRoot;

    // ---- state (read by tests and the variants; written by this class) -----
    // Open strokes by stroke id.
    std::map<std::string, DrawLine> drawingLines;
    // The last computed placement point.
    engine::Vector3 mousePos;
    // Hit tests against detected surfaces; null in non-AR variants and while
    // frozen.
    engine::Ref<platform::ar::ArHitTester> m_RaycastManager;
    // Placed objects (marks and lines), oldest first.
    std::list<engine::Ref<engine::GameObject>> markLinkedList;
    // The main camera's target.
    std::shared_ptr<engine::RenderTexture> backTexture;
    // The number of the next arrow, 1 … 9.
    int32_t arraw_index = 1;
    // The user id holding the freeze, 0 when none.
    uint32_t frozen_controller = 0;

    // The hit tester in use (m_RaycastManager), or null.
    platform::ar::ArHitTester* raycastManager() const { return m_RaycastManager.get(); }

    // The picture layer: a component that implements IShareImageLayer (held
    // weakly), or null for none.
    void SetShareImage(engine::Component* layer);
    IShareImageLayer* shareImage() const;

    // Raised whenever something is placed (mark, 2D point or line).
    static engine::SubscriptionToken AddOnPlacedObject(std::function<void()> handler);
    static void RemoveOnPlacedObject(engine::SubscriptionToken token);

    // ---- IPlayerController ------------------------------------------------------
    void Tap(const engine::Gesture& gesture) override;
    void StartDrawLine(engine::Color color, const std::string& drawerId) override;
    void DrawingLine(const engine::Gesture& gesture, const std::string& drawerId) override;
    void StopDrawLine(const engine::Gesture* gesture, const std::string& drawerId) override;
    void DrawModel(MarkType mark, engine::Vector2 pos, engine::Color color) override;
    void FrozenScreen(bool pause, uint32_t controller) override;
    void Undo() override;
    void ClearScreen() override;
    void ShowShareImage(std::shared_ptr<engine::Texture> texture) override;
    void RotateShareImage() override;
    void CloseShareImage() override;

    // The placement point under `pos` (screen pixels) and its rotation: the
    // first AR surface hit, else 1.4 m beyond the near plane on the camera
    // ray, looking away from the camera horizontally. Stored in mousePos.
    virtual engine::Vector3 GetPointRaycastPos(engine::Vector2 pos, engine::Quaternion& rotation);
    // The stroke point under `pos` as a viewport point (x, y in 0 … 1, z the
    // distance in front of the camera): the first AR surface hit, else 1.3 m
    // beyond the near plane.
    virtual engine::Vector3 GetLineRaycastPos(engine::Vector2 pos);

    // A point normalized to a remote viewer's image (0 … 1, origin
    // bottom-left) mapped onto this screen, assuming the image is this
    // screen's picture fitted inside the screen and centred.
    static engine::Vector2 ComputeOffset(engine::Vector2 point, int32_t imgWidth, int32_t imgHeight);

    // ---- the operate channel's entry points ------------------------------------
    void RemoteTouchControl(const TouchData& touchData);
    void RemoteTouchControl(const TouchData& touchData, const RemoteControlData& controlData);
    void RemoteMouseControl(const MouseData& mouseData);
    void RemoteMouseControl(const MouseData& mouseData, const RemoteControlData& controlData);
    // `point` normalized to the sender's image.
    void RemoteDraw(engine::Vector2 point, const RemoteControlData& controlData);

    // The scratch list of hit tests.
    static inline std::vector<platform::ar::ArHit> s_Hits;
    static void ResetStatics();

protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDestroy() override;
    // Traces a placed 3D mark ("mark"): its screen point, its position, and on
    // an AR device where it lies in the world and the view ray it took.
    void TracePlacement(const engine::GameObject& placed, engine::Vector2 pos) const;
    // The time and device pose (session space) of the camera frame the view
    // shows, for those traces; false when the view does not say.
    virtual bool ShownFrame(double& frameTime, platform::ar::Pose& pose) const;

    // The main camera's target read into a new RGBA32 texture of its size;
    // null without a main camera or target.
    std::shared_ptr<engine::Texture2D> GetCameraRenderTexture();
    // Destroys backTexture and makes a new screen-sized one the main camera's
    // target.
    void ResetMainTexture();
    // Appends to markLinkedList; beyond maxShow the oldest is destroyed.
    void AddList(engine::GameObject* placed);
    void RaisePlacedObject();
    // The member's nickname when `userId` is a member of the meeting.
    static bool FindNickName(uint32_t userId, std::string& nickName);
    // Shows "已被" + the holder's nickname + "冻屏" when the holder is a member.
    static void ShowFrozenByOther(uint32_t holder);

    // The camera the sharer's view is rendered with (its template's main
    // camera), or null.
    engine::Camera* viewCamera() const;
    // Placement without a surface hit: 1.4 m beyond the near plane on the
    // camera ray, turned away from the camera horizontally; and a stroke
    // point 1.3 m beyond it, in viewport coordinates.
    engine::Vector3 FallbackPoint(engine::Vector2 pos, engine::Quaternion& rotation) const;
    engine::Vector3 FallbackLinePoint(engine::Vector2 pos) const;
    // Destroys the AR tips overlay, if any.
    static void DestroyTips();

    // The AR-framework freeze: snapshot on frozenQuad, AR view stopped.
    virtual engine::Routine FrozenRoutine(bool pause);

    // The hit tester found at creation, attached again when a freeze ends.
    engine::Ref<platform::ar::ArHitTester> m_ownHitTester;
    engine::Ref<engine::Component> m_shareImage;
    engine::Coroutine m_frozenRoutine;
    double m_nextViewTrace = 0;

    static inline engine::Signal<> s_onPlacedObject;
};

}  // namespace kavrin
