/*
 * Places marks and strokes in the sharer's AR scene and renders that scene into backTexture, the
 * frame that is pushed to the members. Local gestures and remote requests meet in DrawModel for
 * single marks and in StartDrawLine, DrawingLine and StopDrawLine for strokes; remote positions
 * first pass through ComputeOffset to become screen pixels. Models and strokes join
 * markLinkedList, which limits their number and gives Undo its order, while open strokes are also
 * kept by id in drawingLines. FrozenScreen moves placing from detected planes to fixed depths by
 * dropping m_RaycastManager, and its coroutine swaps the live view for a snapshot.
 */
#include "kavrin/share/share_controller.h"

#include <algorithm>
#include <cmath>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/share/ar_tips_ui.h"
#include "kavrin/share/auto_mark_size.h"
#include "kavrin/share/share_image_controller.h"
#include "platform/ar/ar_camera_background.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/ar/ar_device.h"
#include "platform/engine/time.h"
#include <nlohmann/json.hpp>
#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/physics/physics.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/renderer.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/resources.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/rect_transform_utility.h"

namespace kavrin {
namespace {

// Registers at load time, through a static initializer, the callback that empties the state shared
// by all controllers: the placed-object signal and the hit buffer.
const bool kRegistered = engine::Statics::Register("kavrin.ShareController", [] { ShareController::ResetStatics(); });

// Both depths are added to the camera's near plane distance: with a near plane of 0.1, a model
// lands at depth 1.5 and a line at 1.4.
constexpr float kPointDepth = 1.4f;  // beyond the near plane, metres
constexpr float kLineDepth = 1.3f;
constexpr double kPointLifetime = 5.0;  // seconds a 2D point marker shows
constexpr float kLineWidth = 0.01f;
constexpr const char* kToolsPath = "prefabs/tools/";

// The camera the sharer's view is rendered with: the main camera of this
// controller's own hierarchy (its AR camera), else the scene's main camera.
engine::Camera* ViewCamera(const engine::Component& self) {
    // A camera that is disabled or lacks the tag is passed over, so the answer can change once the
    // AR camera is switched on. Callers therefore ask again each time instead of keeping the
    // pointer, and must expect null.
    for (engine::Camera* camera : self.gameObject()->GetComponentsInChildren<engine::Camera>()) {
        if (camera->isActiveAndEnabled() && camera->gameObject()->tag() == "MainCamera") return camera;
    }
    return engine::Camera::main();
}

engine::Color UserColor(int32_t joinNum) {
    const auto& colors = Config::UserColors();
    auto it = colors.find(joinNum);
    return it != colors.end() ? it->second : engine::Color::white;
}

engine::Color LineColorOf(LineColor color) {
    const auto& colors = Config::LineColors();
    auto it = colors.find(color);
    return it != colors.end() ? it->second : engine::Color::white;
}

int32_t MyJoinNum() {
    // The status held by the channel comes first; the number in the static Me serves while there
    // is no manager or no status yet.
    if (ChannelManager* cm = ChannelManager::Instance()) {
        if (UserStatus* me = cm->MyStatus()) return me->JoinNum();
    }
    return ChannelManager::Me.joinNum;
}

// The engine world point as the AR tracker's session space, and that mapped
// into the world the device truly moves in (the tracker's own ground truth).
std::optional<engine::Vector3> TrueWorld(const engine::Vector3& enginePoint) {
    const auto device = platform::ar::ArDevice::Current();
    if (!device || device->run() == platform::ar::ArSessionRun::Stopped) return std::nullopt;
    const auto* origin = engine::FindObjectOfType<platform::ar::ArSessionOrigin>();
    // With no session origin in the scene, engine coordinates are taken as session coordinates.
    const platform::ar::Pose toSession = origin ? origin->sessionToWorld().Inverse() : platform::ar::Pose{};
    return device->sessionToWorld().TransformPoint(toSession.TransformPoint(enginePoint));
}

nlohmann::json Xyz(const engine::Vector3& v) { return {v.x, v.y, v.z}; }

template <class T>
void EnableAll(bool on) {
    // Acts on the components of this type in the whole scene, not just on those below this
    // controller.
    for (T* component : engine::FindObjectsOfType<T>(true)) component->SetEnabled(on);
}

}  // namespace

ShareController::ShareController() = default;
ShareController::~ShareController() = default;

void ShareController::ResetStatics() {
    s_onPlacedObject.Clear();
    s_Hits.clear();
}

engine::SubscriptionToken ShareController::AddOnPlacedObject(std::function<void()> handler) {
    return s_onPlacedObject.Subscribe(std::move(handler));
}

void ShareController::RemoveOnPlacedObject(engine::SubscriptionToken token) { s_onPlacedObject.Unsubscribe(token); }

// Raised for each placed point or model and once when a stroke opens, not for the points added to
// it later.
void ShareController::RaisePlacedObject() { s_onPlacedObject.Emit(); }

void ShareController::SetShareImage(engine::Component* layer) {
    // A component that is not a picture layer is logged and stored as null, so a wrong call also
    // removes the layer set before.
    if (layer && !dynamic_cast<IShareImageLayer*>(layer)) {
        engine::Debug::LogError("ShareController: the picture layer must implement IShareImageLayer");
        layer = nullptr;
    }
    m_shareImage = engine::Ref<engine::Component>(layer);
}

// The reference is kept as a Component and cast on each call, so a layer that has been destroyed
// comes back as null here.
IShareImageLayer* ShareController::shareImage() const { return dynamic_cast<IShareImageLayer*>(m_shareImage.get()); }

// ---- lifecycle ---------------------------------------------------------------

void ShareController::Awake() {
    if (frozenQuad) frozenQuad->SetActive(false);
    drawingLines.clear();
    markLinkedList.clear();
    // m_ownHitTester keeps the tester for the controller's whole life. m_RaycastManager is the one
    // the raycasts use; a freeze empties it and a release fills it again from here.
    m_ownHitTester = engine::Ref<platform::ar::ArHitTester>(GetComponent<platform::ar::ArHitTester>());
    m_RaycastManager = m_ownHitTester;
    ResetMainTexture();
}

void ShareController::Start() {
    // The AR camera of the template is enabled after this component woke up:
    // give it the target now if it did not get it then.
    engine::Camera* camera = ViewCamera(*this);
    if (camera && camera->targetTexture() != backTexture) ResetMainTexture();
    // The picture layer, rendered by the same camera.
    ShareImageController::AttachTo(*this);
    // The base's Start launches the routine that finds the main image, so this override has to
    // call it or ready() would stay false.
    PlayerControllerBase::Start();
}

void ShareController::FixedUpdate() {
    // A turn from 1080 × 1920 to 1920 × 1080 changes both sides, so the target is rebuilt on the
    // next fixed step and the frame keeps the screen's shape.
    if (!backTexture || backTexture->width() != engine::Screen::width() ||
        backTexture->height() != engine::Screen::height()) {
        ResetMainTexture();
    }
}

void ShareController::OnDestroy() {
    engine::Camera* camera = ViewCamera(*this);
    // The camera lets go of the texture before it is released, and only if it still renders into
    // this one; a target set by someone else stays.
    if (camera && camera->targetTexture() == backTexture) camera->SetTargetTexture(nullptr);
    if (backTexture) backTexture->Release();
    backTexture.reset();
}

void ShareController::ResetMainTexture() {
    // Replaces the texture object itself. Code that kept the earlier backTexture must read the
    // member again after a resize.
    if (backTexture) backTexture->Release();
    backTexture = engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height(), 16);
    if (engine::Camera* camera = ViewCamera(*this)) camera->SetTargetTexture(backTexture);
}

std::shared_ptr<engine::Texture2D> ShareController::GetCameraRenderTexture() {
    engine::Camera* camera = ViewCamera(*this);
    // Returns null without a camera or target, so callers have to allow for a missing snapshot.
    if (!camera || !camera->targetTexture()) return nullptr;
    return engine::CopyToTexture2D(camera->targetTexture(), engine::TextureFormat::RGBA32);
}

// ---- placing -----------------------------------------------------------------

void ShareController::Tap(const engine::Gesture& gesture) {
    // A tap on a placed tool belongs to that tool and adds no new mark on top of it.
    if (ToolComponent* tool = PickTool(gesture.position)) {
        tool->On_Tap();
        return;
    }
    CameraViewMode* mode = cameraViewMode();
    if (!mode) return;
    DrawModel(mode->MarkType(), gesture.position, UserColor(MyJoinNum()));
}

engine::Camera* ShareController::viewCamera() const { return ViewCamera(*this); }

engine::Vector3 ShareController::FallbackPoint(engine::Vector2 pos, engine::Quaternion& rotation) const {
    rotation = engine::Quaternion::identity;
    engine::Camera* camera = ViewCamera(*this);
    if (!camera) return engine::Vector3(0, 0, 0);
    const engine::Vector3 position =
        camera->ScreenToWorldPoint(engine::Vector3(pos.x, pos.y, camera->nearClipPlane() + kPointDepth));
    engine::Vector3 away = position - camera->transform()->position();
    // Dropping the height turns the model about the vertical axis only, so it stands upright even
    // when the camera looks down at it.
    away.y = 0.0f;
    // When the camera looks straight up or down, almost nothing is left of the flattened direction
    // and no heading can be taken from it; the identity rotation then stays.
    if (away.sqrMagnitude() > 1e-12f) rotation = engine::Quaternion::LookRotation(away, engine::Vector3::up);
    return position;
}

// Gives viewport coordinates, unlike FallbackPoint, which gives a world position. On a 1080 × 1920
// screen the pixel (540, 960) becomes (0.5, 0.5) with the depth in z.
engine::Vector3 ShareController::FallbackLinePoint(engine::Vector2 pos) const {
    engine::Camera* camera = ViewCamera(*this);
    if (!camera) return engine::Vector3(0, 0, 0);
    return camera->ScreenToViewportPoint(engine::Vector3(pos.x, pos.y, camera->nearClipPlane() + kLineDepth));
}

engine::Vector3 ShareController::GetPointRaycastPos(engine::Vector2 pos, engine::Quaternion& rotation) {
    engine::Vector3 position;
    // The tester is null during a freeze, so the short circuit leads to the fallback. s_Hits is
    // shared by all raycasts here and holds the results of the latest one only.
    if (m_RaycastManager && m_RaycastManager->Raycast(pos, s_Hits, platform::ar::PlaneWithinPolygon) &&
        !s_Hits.empty()) {
        position = s_Hits[0].pose.position;
        rotation = s_Hits[0].pose.rotation;
    } else {
        position = FallbackPoint(pos, rotation);
    }
    // Despite its name this holds a world position, the last one computed for a mark.
    mousePos = position;
    return position;
}

engine::Vector3 ShareController::GetLineRaycastPos(engine::Vector2 pos) {
    engine::Camera* camera = ViewCamera(*this);
    if (!camera) return engine::Vector3(0, 0, 0);
    if (m_RaycastManager && m_RaycastManager->Raycast(pos, s_Hits, platform::ar::PlaneWithinPolygon) &&
        !s_Hits.empty()) {
        // Converted to viewport space so that DrawingLine can keep x and y and replace the depth.
        return camera->WorldToViewportPoint(s_Hits[0].pose.position);
    }
    return FallbackLinePoint(pos);
}

void ShareController::DrawModel(MarkType mark, engine::Vector2 pos, engine::Color color) {
    engine::Quaternion rotation;
    // Runs before the mark type is looked at, so a point marker also updates mousePos, although it
    // is placed by its screen position further down.
    const engine::Vector3 position = GetPointRaycastPos(pos, rotation);

    if (mark == MarkType::Point) {
        auto point = engine::Resources::Load(std::string(kToolsPath) + "Point");
        // The points layer of this controller's own template, which its main
        // camera renders into the pushed frame; else the scene's.
        engine::Transform* rootTransform = transform()->root()->FindDeep("PointsRoot");
        if (!rootTransform) {
            if (engine::GameObject* found = engine::GameObject::Find("PointsRoot")) rootTransform = found->transform();
        }
        auto* root = dynamic_cast<engine::RectTransform*>(rootTransform);
        if (!point || !root) {
            engine::Debug::LogWarning("ShareController: no Point template or no PointsRoot; the point is not placed");
            return;
        }
        engine::GameObject* placed = engine::Instantiate(point, root);
        if (auto* graphic = placed->GetComponent<engine::Graphic>()) graphic->SetColor(color);
        placed->transform()->SetLocalScale(engine::Vector3::one);
        placed->transform()->SetLocalRotation(engine::Quaternion::identity);
        engine::Vector2 local;
        engine::Camera* eventCamera = nullptr;
        if (auto* canvas = root->gameObject()->GetComponentInParent<engine::Canvas>()) {
            // An overlay canvas has no camera and takes screen pixels as they are, so eventCamera
            // stays null for it; the other render modes need the canvas's camera for the
            // conversion.
            if (canvas->rootCanvas()->renderMode() != engine::RenderMode::ScreenSpaceOverlay) {
                eventCamera = canvas->rootCanvas()->worldCamera();
            }
        }
        engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(root, pos, eventCamera, &local);
        if (auto* rect = dynamic_cast<engine::RectTransform*>(placed->transform())) {
            rect->SetAnchoredPosition3D(engine::Vector3(local.x, local.y, 0.0f));
        }
        // A point shows where someone pointed, for a while; it is neither
        // undone nor cleared.
        engine::Destroy(placed, kPointLifetime);
        RaisePlacedObject();
        return;
    }

    // Stands after the point branch on purpose: points are placed whether or not control is
    // enabled, models only with it.
    if (!enableControl) return;
    std::optional<std::string> name = MarkTypeName(static_cast<int32_t>(mark));
    if (!name || mark == MarkType::Picture || mark == MarkType::Video || mark == MarkType::Tag ||
        mark == MarkType::Line) {
        return;  // not a placed mark
    }
    std::string path = kToolsPath + *name;
    // Arrows have one template per number: with arraw_index at 3 the path ends in "_3".
    if (mark == MarkType::Arrow) path += "_" + std::to_string(arraw_index);
    auto model = engine::Resources::Load(path);
    if (!model) {
        engine::Debug::LogWarning("ShareController: no template " + path);
        return;
    }
    // Counts 1 to 9 and starts over: 8 % 9 + 1 = 9, then 9 % 9 + 1 = 1. It advances only after the
    // template was found, so a failed load uses up no number.
    if (mark == MarkType::Arrow) arraw_index = arraw_index % 9 + 1;
    engine::GameObject* placed = engine::Instantiate(model, markRoot.get());
    placed->transform()->SetPositionAndRotation(position, rotation);
    placed->SetName(*name);
    if (placed->transform()->childCount() > 0) {
        // The colour goes to the first child's renderer; a model built without one keeps the look
        // of its template.
        if (auto* renderer = placed->transform()->GetChild(0)->GetComponent<engine::Renderer>()) {
            renderer->material()->SetColor("_EmissionColor", color);
        }
    }
    RaisePlacedObject();
    AddList(placed);
    TracePlacement(*placed, pos);
}

void ShareController::TracePlacement(const engine::GameObject& placed, engine::Vector2 pos) const {
    // For the one who runs the app: where the mark went, as the device
    // believes it and in the world, with the view ray it was placed along.
    nlohmann::json fields = {{"name", placed.name()},
                             {"screen", {pos.x, pos.y}},
                             {"screenSize", {engine::Screen::width(), engine::Screen::height()}},
                             {"position", Xyz(placed.transform()->position())}};
    const auto device = platform::ar::ArDevice::Current();
    // Without a running device the trace still goes out, but with the engine position only.
    if (const auto world = TrueWorld(placed.transform()->position()); world && device) {
        fields["world"] = Xyz(*world);
        double frameTime = 0;
        platform::ar::Pose shown;
        // The pose last applied to the camera belongs to the picture on the screen, so it is
        // preferred; the device's current pose serves only when the driver has applied none.
        if (!ShownFrame(frameTime, shown)) {
            frameTime = device->frameTimestamp();
            shown = device->cameraPose();
        }
        fields["frameTime"] = frameTime;
        if (engine::Camera* camera = ViewCamera(*this)) {
            const auto* origin = engine::FindObjectOfType<platform::ar::ArSessionOrigin>();
            const engine::Quaternion toSession =
                engine::Quaternion::Inverse(origin ? origin->sessionToWorld().rotation : engine::Quaternion::identity);
            const engine::Vector3 ray = camera->ScreenPointToRay(pos).direction();
            const engine::Vector3 deviceRay =
                engine::Quaternion::Inverse(shown.rotation) * (toSession * ray);
            // The ray goes from engine space to session space and then into the device camera's
            // axes. Dividing by z scales it to depth 1: (0.2, -0.1, 2) becomes (0.1, -0.05, 1).
            fields["deviceRay"] = Xyz(deviceRay / deviceRay.z);
        }
    }
    engine::Debug::Trace("mark", fields.dump());
}

bool ShareController::ShownFrame(double& frameTime, platform::ar::Pose& pose) const {
    engine::Camera* camera = ViewCamera(*this);
    const auto* driver = camera ? camera->GetComponent<platform::ar::ArPoseDriver>() : nullptr;
    if (!driver || !driver->applied()) return false;
    frameTime = driver->appliedFrameTime();
    pose = driver->appliedPose();
    return true;
}

void ShareController::LateUpdate() {
    // Twice a second, where the marks are drawn on the screen and where they
    // are in the world, for the one who runs the app.
    if (markLinkedList.empty() || engine::Time::unscaledTime() < m_nextViewTrace) return;
    // The next time is set before the checks below, so an attempt that finds no running device
    // also waits half a second. Unscaled time keeps the pace when the game time is slowed or
    // paused.
    m_nextViewTrace = engine::Time::unscaledTime() + 0.5;
    const auto device = platform::ar::ArDevice::Current();
    engine::Camera* camera = ViewCamera(*this);
    if (!device || !camera || device->run() != platform::ar::ArSessionRun::Running) return;
    nlohmann::json marks = nlohmann::json::array();
    for (const auto& ref : markLinkedList) {
        const engine::GameObject* mark = ref.get();
        // Skips marks already destroyed and strokes, which StartDrawLine names "Line"; their
        // points are world positions, so the object's own position says nothing about where they
        // are drawn.
        if (!mark || mark->name() == "Line") continue;
        const engine::Vector3 at = mark->transform()->position();
        const engine::Vector3 screen = camera->WorldToScreenPoint(at);
        nlohmann::json entry = {{"name", mark->name()}, {"screen", {screen.x, screen.y, screen.z}}};
        if (const auto world = TrueWorld(at)) entry["world"] = Xyz(*world);
        marks.push_back(entry);
    }
    double frameTime = 0;
    platform::ar::Pose shown;
    if (!ShownFrame(frameTime, shown)) frameTime = device->frameTimestamp();
    engine::Debug::Trace("markView", nlohmann::json{{"frameTime", frameTime},
                                                   {"screenSize", {engine::Screen::width(), engine::Screen::height()}},
                                                   {"marks", marks}}
                                         .dump());
}

void ShareController::AddList(engine::GameObject* placed) {
    markLinkedList.push_back(engine::Ref<engine::GameObject>(placed));
    // Strokes count like models, and so do entries whose object is already gone. With maxShow at
    // 3, a fourth mark destroys the first. A negative limit is taken as 0, so the loop stops at an
    // empty list.
    while (static_cast<int32_t>(markLinkedList.size()) > std::max(maxShow, 0)) {
        engine::GameObject* oldest = markLinkedList.front().get();
        markLinkedList.pop_front();
        if (oldest) engine::DestroyImmediate(oldest);
    }
}

// ---- strokes -------------------------------------------------------------------

void ShareController::StartDrawLine(engine::Color color, const std::string& drawerId) {
    // An id that is already open is ignored, so a repeated start cannot replace a running stroke.
    // An empty id is refused because the gesture code uses it for "no stroke".
    if (!enableControl || drawerId.empty() || drawingLines.count(drawerId)) return;
    engine::GameObject* object = engine::GameObject::Create("Line", markRoot.get());
    auto* line = object->AddComponent<engine::LineRenderer>();
    object->AddComponent<AutoMarkSize>()->line = engine::Ref<engine::LineRenderer>(line);
    line->SetSharedMaterial(lineMaterial);
    line->SetPositionCount(0);
    line->SetStartWidth(kLineWidth);
    line->SetEndWidth(kLineWidth);
    line->material()->SetColor("_Color", color);
    line->SetUseWorldSpace(true);
    // The stroke takes its place in the list when it opens, not when it ends, so Undo or the limit
    // can remove it while it is still being drawn.
    AddList(object);
    DrawLine record;
    record.Line = engine::Ref<engine::LineRenderer>(line);
    drawingLines.emplace(drawerId, std::move(record));
    RaisePlacedObject();
}

void ShareController::DrawingLine(const engine::Gesture& gesture, const std::string& drawerId) {
    auto it = drawingLines.find(drawerId);
    // Line turns null when the object was undone, cleared or pushed out by the limit; the
    // remaining moves of that stroke are then dropped.
    if (it == drawingLines.end() || !it->second.Line || !enableControl) return;
    engine::Camera* camera = ViewCamera(*this);
    if (!camera) return;
    DrawLine& stroke = it->second;
    const engine::Vector3 viewport = GetLineRaycastPos(gesture.position);
    // An infinite LineTempZ means no depth has been chosen yet. The first point fixes it for the
    // whole stroke: if that one hits a plane at depth 2.0 and a later one at 3.5, both are drawn
    // at 2.0, so the line does not jump between surfaces.
    if (std::isinf(stroke.LineTempZ)) stroke.LineTempZ = viewport.z;
    stroke.Points.push_back(camera->ViewportToWorldPoint(engine::Vector3(viewport.x, viewport.y, stroke.LineTempZ)));
    // The count has to be raised before the positions are set, as the full list of points is
    // handed over each time.
    stroke.Line->SetPositionCount(static_cast<int>(stroke.Points.size()));
    stroke.Line->SetPositions(stroke.Points);
}

// Closes the record only. The drawn line stays in the scene and in markLinkedList, and an id that
// is not open changes nothing.
void ShareController::StopDrawLine(const engine::Gesture*, const std::string& drawerId) { drawingLines.erase(drawerId); }

void ShareController::Undo() {
    if (markLinkedList.empty()) return;
    engine::GameObject* newest = markLinkedList.back().get();
    markLinkedList.pop_back();
    // An entry whose object is already gone still uses up this undo.
    if (!newest) return;
    // Gives the number back: after arrow 3 the index is 4, undoing that arrow makes it 3 again,
    // and the next arrow is a 3. It does not fall below 1.
    if (newest->name().find("Arrow") != std::string::npos) arraw_index = std::max(arraw_index - 1, 1);
    engine::DestroyImmediate(newest);
}

void ShareController::ClearScreen() {
    if (engine::Transform* root = markRoot.get()) {
        // Runs backwards because an immediate destroy takes the child out of the parent at once,
        // which would shift the indices of the children after it.
        for (int i = root->childCount() - 1; i >= 0; --i) engine::DestroyImmediate(root->GetChild(i)->gameObject());
    }
    // Records in drawingLines stay, but their lines are gone, so further moves of those strokes
    // draw nothing until they are ended and opened anew.
    markLinkedList.clear();
    arraw_index = 1;
}

engine::Vector2 ShareController::ComputeOffset(engine::Vector2 p, int32_t imgWidth, int32_t imgHeight) {
    const float W = static_cast<float>(engine::Screen::width());
    const float H = static_cast<float>(engine::Screen::height());
    // A request without the image size is taken as made on this screen's own
    // picture, instead of dividing by zero.
    if (imgWidth <= 0 || imgHeight <= 0) return engine::Vector2(p.x * W, p.y * H);
    const float iw = static_cast<float>(imgWidth);
    const float ih = static_cast<float>(imgHeight);
    // The image is assumed to be shown whole and centred, with bars on two sides. A 480 × 640
    // image on a 1080 × 1920 screen gives 2.25 <= 3, so it fills the width and is 1440 high with
    // bars of 240; the point (0.5, 0.25) becomes (540, 240 + 360 = 600).
    if (W / iw <= H / ih) {
        const float shown = W / iw * ih;
        return engine::Vector2(p.x * W, std::trunc((H - shown) * 0.5f) + std::trunc(p.y * shown));
    }
    // Here the height is filled: the same image on a 1920 × 1080 screen is 1080 / 640 * 480 = 810
    // wide with side bars of 555, so x = 0.5 becomes 555 + 405 = 960.
    const float shown = H / ih * iw;
    return engine::Vector2(std::trunc((W - shown) * 0.5f) + std::trunc(p.x * shown), p.y * H);
}

// ---- freeze --------------------------------------------------------------------

bool ShareController::FindNickName(uint32_t userId, std::string& nickName) {
    ChannelManager* cm = ChannelManager::Instance();
    UserStatus* member = cm ? cm->FindUser(userId) : nullptr;
    // On failure nickName keeps what the caller put into it.
    if (!member) return false;
    nickName = member->User().nickName;
    return true;
}

void ShareController::ShowFrozenByOther(uint32_t holder) {
    std::string nickName;
    if (FindNickName(holder, nickName)) LogMessageMananger::ShowMessage("已被" + nickName + "冻屏");
}

void ShareController::FrozenScreen(bool pause, uint32_t controller) {
    // The value 0 means that nobody holds the freeze. While member 5 holds it, a request from
    // member 7 only shows a message; when 5 releases it, the holder returns to 0 and any member
    // may freeze next.
    if (frozen_controller != 0 && controller != frozen_controller) {
        ShowFrozenByOther(frozen_controller);
        return;
    }
    frozen_controller = pause ? controller : 0;
    DestroyTips();
    // Set for a freeze and for a release alike: from here on models and strokes may be placed,
    // whether or not a plane was found before.
    enableControl = true;
    if (pause) {
        // Without the tester new marks take the fixed depths in front of the camera, as the AR
        // components are switched off for the freeze.
        m_RaycastManager.reset();
        // Hidden so that the snapshot shows the scene without marks; the coroutine brings them
        // back afterwards, over the picture. If they were in the snapshot, undoing one would leave
        // its image behind.
        if (markRoot) markRoot->gameObject()->SetActive(false);
    } else {
        m_RaycastManager = m_ownHitTester;
        ClearScreen();
    }
    // An older routine left running could carry out its last steps after the new one's and leave
    // the quad and the AR components in the wrong state.
    if (m_frozenRoutine.IsRunning()) StopCoroutine(m_frozenRoutine);
    m_frozenRoutine = StartCoroutine(FrozenRoutine(pause));
    if (CameraViewMode* mode = cameraViewMode()) {
        mode->SetScreenFrozenId(frozen_controller);
        mode->SetScreenFrozen(pause);
        mode->SetIsFindARPlane(true);
    }
}

void ShareController::DestroyTips() {
    if (ARTipsUI* tips = engine::FindObjectOfType<ARTipsUI>(true)) engine::Destroy(tips->gameObject());
}

engine::Routine ShareController::FrozenRoutine(bool pause) {
    // The marks were hidden during this frame, so the copy has to wait until the frame has been
    // rendered without them.
    co_await engine::WaitForEndOfFrame{};
    if (pause) {
        std::shared_ptr<engine::Texture2D> snapshot = GetCameraRenderTexture();
        if (frozenQuad) {
            if (auto* renderer = frozenQuad->GetComponent<engine::Renderer>()) {
                renderer->material()->SetMainTexture(snapshot);
            }
        }
        if (markRoot) markRoot->gameObject()->SetActive(true);
        co_await engine::WaitForEndOfFrame{};
    }
    if (frozenQuad) frozenQuad->SetActive(pause);
    EnableAll<platform::ar::ArCameraBackground>(!pause);
    EnableAll<platform::ar::ArCameraManager>(!pause);
    // With the pose driver off the camera stays where the snapshot was taken, which keeps the
    // marks in line with the frozen picture.
    EnableAll<platform::ar::ArPoseDriver>(!pause);
    EnableAll<platform::ar::ArSession>(!pause);
}

// ---- pictures ------------------------------------------------------------------

void ShareController::ShowShareImage(std::shared_ptr<engine::Texture> texture) {
    IShareImageLayer* layer = shareImage();
    if (!layer) {
        engine::Debug::LogWarning("ShareController: no picture layer; the picture is not shown");
        return;
    }
    layer->ShowPicture(std::move(texture));
    // Comes after the layer check, so a picture that cannot be shown costs the sharer no marks.
    ClearScreen();
}

void ShareController::RotateShareImage() {
    if (IShareImageLayer* layer = shareImage()) layer->Rotate(-90.0f);
}

void ShareController::CloseShareImage() {
    if (IShareImageLayer* layer = shareImage()) layer->Close();
}

// ---- remote input --------------------------------------------------------------

void ShareController::RemoteTouchControl(const TouchData& touchData) {
    if (touchData.type == GestureType::None) return;
    // Without control data a touch is meant for the shared picture, and it is ignored while the
    // layer is inactive or disabled.
    if (m_shareImage && m_shareImage->isActiveAndEnabled()) {
        if (IShareImageLayer* layer = shareImage()) layer->RemoteTouchControl(touchData);
    }
}

void ShareController::RemoteTouchControl(const TouchData& touchData, const RemoteControlData& controlData) {
    if (touchData.type == GestureType::None) return;
    // With control data the touch places something: the mark type decides what, and the touch type
    // has no further part in it.
    RemoteDraw(touchData.position, controlData);
}

void ShareController::RemoteMouseControl(const MouseData& mouseData) {
    if (mouseData.mouseType == MouseType::None) return;
    if (m_shareImage && m_shareImage->isActiveAndEnabled()) {
        if (IShareImageLayer* layer = shareImage()) layer->RemoteControl(mouseData);
    }
}

void ShareController::RemoteMouseControl(const MouseData& mouseData, const RemoteControlData& controlData) {
    if (mouseData.mouseType == MouseType::None) return;
    if (ToolComponent* tool = PickTool(mouseData.position)) {
        tool->On_Tap();
        return;
    }
    RemoteDraw(mouseData.position, controlData);
}

void ShareController::RemoteDraw(engine::Vector2 point, const RemoteControlData& controlData) {
    const auto mark = static_cast<int32_t>(controlData.MarkType);
    // The code arrives as a plain integer and can hold a value outside the enumeration. Codes from
    // 0 to Point go to DrawModel, which still turns away those that are not placed marks; anything
    // else except Line is dropped below.
    if (mark >= 0 && mark <= static_cast<int32_t>(MarkType::Point)) {
        DrawModel(controlData.MarkType, ComputeOffset(point, controlData.ImgWidth, controlData.ImgHeight),
                  UserColor(controlData.UserNum));
        return;
    }
    if (controlData.MarkType != MarkType::Line) return;
    if (drawingLines.count(controlData.DrawId)) {
        // The end message only closes the stroke; the position it carries is not drawn.
        if (controlData.IsDrawEnd) {
            StopDrawLine(nullptr, controlData.DrawId);
            return;
        }
        engine::Gesture gesture;
        gesture.position = ComputeOffset(point, controlData.ImgWidth, controlData.ImgHeight);
        gesture.type = GestureType::DragMove;
        DrawingLine(gesture, controlData.DrawId);
        return;
    }
    // A stroke end whose stroke is not open has nothing to end.
    if (controlData.IsDrawEnd) return;
    // The colour is read from the opening message alone; a different LineColor in later messages
    // has no effect.
    StartDrawLine(LineColorOf(controlData.LineColor), controlData.DrawId);
    // The message that opens a stroke carries its first point: draw it, so
    // the stroke starts where the viewer's finger went down.
    if (!drawingLines.count(controlData.DrawId)) return;
    engine::Gesture gesture;
    gesture.position = ComputeOffset(point, controlData.ImgWidth, controlData.ImgHeight);
    gesture.type = GestureType::DragMove;
    DrawingLine(gesture, controlData.DrawId);
}

}  // namespace kavrin
