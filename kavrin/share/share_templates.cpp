/*
 * Builds the sharing prefabs in code: RegisterShareTemplates ties resource paths to functions that
 * fill a given root object, and must run before those paths are loaded. Tool marks go from a mesh
 * function through MarkModel, which adds behaviour, a collider and the visible child. The two
 * sharer templates each create a camera, a mark root and a points layer, then hand references to a
 * controller and a tips overlay. Mark sizes are in metres, with y = 0 as the surface a mark stands
 * on.
 */
#include "kavrin/share/share_templates.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kavrin/share/animation_player.h"
#include "kavrin/share/ar_tips_ui.h"
#include "kavrin/share/auto_mark_size.h"
#include "kavrin/share/huawei_ar_session_manager.h"
#include "kavrin/share/huawei_ar_share_controller.h"
#include "kavrin/share/face_camera.h"
#include "kavrin/share/share_stage.h"
#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_controller_message.h"
#include "kavrin/share/share_image_remote_controller.h"
#include "kavrin/share/tool_component.h"
#include "kavrin/share/viewer_controller.h"
#include "kavrin/share/viewer_controller_message.h"
#include "platform/ar/ar_camera_background.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_hit_tester.h"
#include "platform/ar/ar_plane_manager.h"
#include "platform/ar/handset_ar_background.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/physics/box_collider.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/resources.h"
#include "platform/engine/screen.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {
namespace {

using engine::Quaternion;
using engine::Vector3;

// Triangles of boxes and pyramids, gathered into one mesh.
class MeshBuilder {
public:
    // A box of `size` centred at `centre`, turned by `rotation` about it.
    void Box(Vector3 centre, Vector3 size, Quaternion rotation = Quaternion::identity) {
        // Corner i takes its signs from its bits: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
        // is therefore at +x, -y, +z, and the face table relies on this numbering.
        const Vector3 h = size * 0.5f;
        // Face indices count from 0 within a box, so they are shifted past the vertices already
        // gathered: in a second box, corner 3 becomes vertex 11.
        const uint32_t base = static_cast<uint32_t>(m_vertices.size());
        for (int i = 0; i < 8; ++i) {
            Vector3 corner((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
            m_vertices.push_back(centre + rotation * corner);
        }
        // Two triangles for each of the six sides, all wound the same way as seen from outside.
        // Keep that when editing, or back-face culling would drop some of them.
        static const uint32_t kFaces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                          2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        for (uint32_t index : kFaces) m_indices.push_back(base + index);
    }
    // A four-sided pyramid with its square base of `width` at `base` and its
    // tip `height` further along -Y (pointing down, at the surface).
    void Pyramid(Vector3 base, float width, float height) {
        const uint32_t first = static_cast<uint32_t>(m_vertices.size());
        const float w = width * 0.5f;
        m_vertices.push_back(base + Vector3(-w, 0, -w));
        m_vertices.push_back(base + Vector3(w, 0, -w));
        m_vertices.push_back(base + Vector3(w, 0, w));
        m_vertices.push_back(base + Vector3(-w, 0, w));
        m_vertices.push_back(base + Vector3(0, -height, 0));
        static const uint32_t kFaces[] = {0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
        for (uint32_t index : kFaces) m_indices.push_back(first + index);
    }
    // Moves the gathered vertices and indices out, so a builder serves for one mesh only. The
    // bounds are computed here because MarkModel sizes its collider from them.
    std::shared_ptr<engine::Mesh> Build(const std::string& name) {
        auto mesh = engine::Mesh::Create();
        mesh->SetName(name);
        mesh->SetVertices(std::move(m_vertices));
        mesh->SetIndices(std::move(m_indices), engine::MeshTopology::Triangles);
        mesh->RecalculateBounds();
        return mesh;
    }

private:
    std::vector<Vector3> m_vertices;
    std::vector<uint32_t> m_indices;
};

// The root of a mark model: a tool that reacts to taps and drags, with a
// collider around the model, and the model itself as its first child (black
// base colour, so the emission colour shows as it is).
void MarkModel(engine::GameObject& root, const std::shared_ptr<engine::Mesh>& mesh) {
    root.AddComponent<ToolComponent>();
    root.AddComponent<AutoMarkSize>();
    auto* collider = root.AddComponent<engine::BoxCollider>();
    // The bounds fit as they are because the model child keeps its default local transform; moving
    // or scaling that child would leave the collider behind. An arrow gets a box of 0.06 by 0.24
    // by 0.06 centred at y = 0.12.
    collider->SetCenter(mesh->bounds().center);
    collider->SetSize(mesh->bounds().size());
    engine::GameObject* model = engine::GameObject::Create("Model", root.transform());
    model->AddComponent<engine::MeshFilter>()->SetMesh(mesh);
    auto* renderer = model->AddComponent<engine::MeshRenderer>();
    auto material = engine::Material::Create("Unlit/Color");
    material->SetColor("_Color", engine::Color::black);
    renderer->SetSharedMaterial(material);
    model->AddComponent<AnimationPlayer>()->SetEnabled(false);
}

// The number only goes into the mesh name; the shape is the same for every arrow. The head spans y
// = 0 to 0.08 and the shaft 0.08 to 0.24.
std::shared_ptr<engine::Mesh> ArrowMesh(int number) {
    MeshBuilder b;
    b.Pyramid(Vector3(0, 0.08f, 0), 0.06f, 0.08f);        // head, tip on the surface
    b.Box(Vector3(0, 0.16f, 0), Vector3(0.02f, 0.16f, 0.02f));  // shaft
    return b.Build("Arrow_" + std::to_string(number));
}

// A filled disc, white inside a darker rim, for the markers and badges to tint.
std::shared_ptr<engine::Sprite> DiscSprite() {
    // Held weakly: callers share one sprite while somebody still owns it, and after the last owner
    // lets go the next call draws it anew. Access is not locked, so calls have to stay on one
    // thread.
    static std::weak_ptr<engine::Sprite> cached;
    if (auto sprite = cached.lock()) return sprite;
    constexpr int kSize = 64;
    auto texture = engine::Texture2D::Create(kSize, kSize);
    const float c = (kSize - 1) / 2.0f;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float r = std::hypot(x - c, y - c) / c;
            // (1 - r) * c is the distance in pixels to the disc's edge, so alpha fades over the
            // last pixel only: half a pixel inside gives 0.5, one pixel or more gives 1, and the
            // corners, where r is about 1.41, clamp to 0.
            const float alpha = std::clamp((1.0f - r) * c, 0.0f, 1.0f);
            const uint8_t shade = r > 0.8f ? 90 : 255;
            texture->SetPixel32(x, y, engine::Color32(shade, shade, shade, static_cast<uint8_t>(alpha * 255)));
        }
    }
    texture->SetWrapMode(engine::TextureWrapMode::Clamp);
    texture->Apply();
    auto sprite = engine::Sprite::Create(texture, engine::Rect(0, 0, kSize, kSize), engine::Vector2(0.5f, 0.5f));
    cached = sprite;
    return sprite;
}

// The arrow's number on a dark badge above it, facing the camera.
void NumberBadge(engine::GameObject& root, int number) {
    auto* badge = engine::RectTransform::Create("Number", root.transform());
    badge->gameObject()->AddComponent<engine::Canvas>()->SetRenderMode(engine::RenderMode::WorldSpace);
    badge->SetSizeDelta(engine::Vector2(100, 100));
    // The badge is 0.06 high, so it spans y = 0.255 to 0.315 and clears the shaft's top at 0.24. A
    // longer arrow needs a higher badge.
    badge->transform()->SetLocalPosition(Vector3(0, 0.285f, 0));
    badge->transform()->SetLocalScale(Vector3(0.0006f, 0.0006f, 0.0006f));  // 6 cm across
    badge->gameObject()->AddComponent<FaceCamera>();
    auto* disc = badge->gameObject()->AddComponent<engine::Image>();
    // A plain plate: cheaper to draw than a textured disc, and as readable.
    disc->SetColor(engine::Color(0.12f, 0.12f, 0.14f, 1.0f));
    disc->SetRaycastTarget(false);
    auto* label = engine::RectTransform::Create("Label", badge);
    label->StretchToParent();
    auto* text = label->gameObject()->AddComponent<engine::Text>();
    text->SetText(std::to_string(number));
    text->SetFontSize(72);
    text->SetAlignment(engine::TextAnchor::MiddleCenter);
    text->SetColor(engine::Color::white);
    text->SetRaycastTarget(false);
}

std::shared_ptr<engine::Mesh> ScrewdriverMesh() {
    MeshBuilder b;
    b.Box(Vector3(0, 0.03f, 0), Vector3(0.005f, 0.06f, 0.005f));  // blade
    b.Box(Vector3(0, 0.1f, 0), Vector3(0.025f, 0.08f, 0.025f));   // handle
    return b.Build("LuoSiDao");
}

std::shared_ptr<engine::Mesh> RulerMesh() {
    MeshBuilder b;
    b.Box(Vector3(0, 0.002f, 0), Vector3(0.3f, 0.004f, 0.03f));
    // Eleven marks, 3 cm apart from x = -0.15 to 0.15; those at i = 0, 5 and 10 are twice as long.
    // Centred at y = 0.005, they rest on the bar's top at 0.004.
    for (int i = 0; i <= 10; ++i) {
        const float x = -0.15f + 0.03f * static_cast<float>(i);
        b.Box(Vector3(x, 0.005f, 0.01f), Vector3(0.002f, 0.002f, i % 5 == 0 ? 0.02f : 0.01f));
    }
    return b.Build("CeLiang");
}

std::shared_ptr<engine::Mesh> CrossMesh() {
    MeshBuilder b;
    b.Box(Vector3(0, 0.005f, 0), Vector3(0.2f, 0.01f, 0.03f), Quaternion::Euler(0, 45, 0));
    b.Box(Vector3(0, 0.005f, 0), Vector3(0.2f, 0.01f, 0.03f), Quaternion::Euler(0, -45, 0));
    return b.Build("Cha");
}

// One unit wide and high around its centre, so the local scale set in BuildARModel is directly the
// quad's size. The winding makes it face -Z, towards a camera that looks along +Z.
std::shared_ptr<engine::Mesh> QuadMesh() {
    auto mesh = engine::Mesh::Create();
    mesh->SetName("FrozenQuad");
    mesh->SetVertices({Vector3(-0.5f, -0.5f, 0), Vector3(0.5f, -0.5f, 0), Vector3(0.5f, 0.5f, 0),
                       Vector3(-0.5f, 0.5f, 0)});
    mesh->SetUVs({engine::Vector2(0, 0), engine::Vector2(1, 0), engine::Vector2(1, 1), engine::Vector2(0, 1)});
    mesh->SetIndices({0, 2, 1, 0, 3, 2}, engine::MeshTopology::Triangles);
    mesh->RecalculateBounds();
    return mesh;
}

// The surface-finding overlay, on the sharer's own screen (not in the video):
// the hint image and the tip near the bottom.
ARTipsUI* AddTipsOverlay(engine::GameObject& root) {
    // The overlay is returned without an AR source: the caller must still set either the camera
    // and plane managers or the handset session.
    auto* canvasRect = engine::RectTransform::Create("ARTipsUI", root.transform());
    auto* canvas = canvasRect->gameObject()->AddComponent<engine::Canvas>();
    canvas->SetSortingOrder(1);
    auto* tips = canvasRect->gameObject()->AddComponent<ARTipsUI>();

    auto* hintRect = engine::RectTransform::Create("Hint", canvasRect);
    hintRect->SetAnchorMin(engine::Vector2(0.5f, 0.5f));
    hintRect->SetAnchorMax(engine::Vector2(0.5f, 0.5f));
    hintRect->SetSizeDelta(engine::Vector2(240, 240));
    auto* hint = hintRect->gameObject()->AddComponent<engine::RawImage>();
    hint->SetRaycastTarget(false);
    tips->videoRawImg = engine::Ref<engine::RawImage>(hint);

    auto* textRect = engine::RectTransform::Create("TipText", canvasRect);
    // With a size delta of zero the text box is exactly the anchored band: full width, from 18 to
    // 26 percent of the canvas height, measured from the bottom.
    textRect->SetAnchorMin(engine::Vector2(0.0f, 0.18f));
    textRect->SetAnchorMax(engine::Vector2(1.0f, 0.26f));
    textRect->SetSizeDelta(engine::Vector2(0, 0));
    auto* text = textRect->gameObject()->AddComponent<engine::Text>();
    // One 36th of the screen height, 53 at 1920, but at least 16. It is read once, when the
    // overlay is built.
    text->SetFontSize(std::max(16, engine::Screen::height() / 36));
    text->SetAlignment(engine::TextAnchor::MiddleCenter);
    text->SetColor(engine::Color::white);
    text->SetRaycastTarget(false);
    tips->tipText = engine::Ref<engine::Text>(text);
    return tips;
}

// Order matters here: the camera is set up before the quad and the points layer that depend on it,
// and the controller and tips come last because they take references to the earlier objects.
void BuildARModel(engine::GameObject& root) {
    engine::GameObject::Create("AR Session", root.transform())->AddComponent<platform::ar::ArSession>();

    engine::GameObject* origin = engine::GameObject::Create("AR Session Origin", root.transform());
    auto* sessionOrigin = origin->AddComponent<platform::ar::ArSessionOrigin>();
    auto* planes = origin->AddComponent<platform::ar::ArPlaneManager>();
    origin->AddComponent<platform::ar::ArHitTester>();

    engine::GameObject* cameraObject = engine::GameObject::Create("AR Camera", origin->transform());
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    // Both clip planes are read further down, just once: the near one puts the points canvas at
    // 0.11, the far one the quad at 19.85.
    camera->SetNearClipPlane(0.1f);
    camera->SetFarClipPlane(20.0f);
    auto* cameraManager = cameraObject->AddComponent<platform::ar::ArCameraManager>();
    cameraObject->AddComponent<platform::ar::ArCameraBackground>();
    cameraObject->AddComponent<platform::ar::ArPoseDriver>();
    sessionOrigin->SetCamera(camera);

    // The snapshot surface fills the camera's view just before the far plane,
    // so the marks lie over it.
    engine::GameObject* quad = engine::GameObject::Create("FrozenQuad", cameraObject->transform());
    const float depth = camera->farClipPlane() - 0.15f;
    // Height of the view at that depth, 2 * depth * tan(fov / 2), with the vertical angle turned
    // into radians: 60 degrees at 19.85 gives about 22.9. Later changes of the field of view are
    // not followed here.
    const float height = 2.0f * depth * std::tan(camera->fieldOfView() * 0.5f * 3.14159265f / 180.0f);
    // A screen of 1080 by 1920 gives 0.5625; one that reports no height falls back to a square
    // instead of dividing by zero.
    const float aspect = engine::Screen::height() > 0
                             ? static_cast<float>(engine::Screen::width()) / static_cast<float>(engine::Screen::height())
                             : 1.0f;
    quad->transform()->SetLocalPosition(Vector3(0, 0, depth));
    quad->transform()->SetLocalScale(Vector3(height * aspect, height, 1));
    quad->AddComponent<engine::MeshFilter>()->SetMesh(QuadMesh());
    quad->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(engine::Material::Create("Unlit/Texture"));

    // A sibling of the camera and not its child, so the marks keep their place under the origin
    // while the camera moves.
    engine::GameObject* marks = engine::GameObject::Create("MarkRoot", origin->transform());
    AddPointsLayer(root.transform(), camera);

    auto* controller = origin->AddComponent<ShareController>();
    // Filled in after AddComponent has returned, so nothing the controller does while being
    // attached can use these references.
    controller->frozenQuad = engine::Ref<engine::GameObject>(quad);
    controller->markRoot = engine::Ref<engine::Transform>(marks->transform());
    auto lineMaterial = engine::Material::Create("Unlit/Color");
    lineMaterial->SetName("LineMaterial");
    controller->lineMaterial = lineMaterial;
    origin->AddComponent<ShareControllerMessage>();

    ARTipsUI* tips = AddTipsOverlay(root);
    // This template sets the two managers and leaves huaweiSession alone; the handset template
    // does the reverse.
    tips->cameraManager = engine::Ref<platform::ar::ArCameraManager>(cameraManager);
    tips->planeManager = engine::Ref<platform::ar::ArPlaneManager>(planes);
}

// The handset AR engine's sharer: the session manager, the AR camera that the
// engine's background drives (session space is the engine's world), the
// marks, the points layer and the overlay.
void BuildHuaWeiARModel(engine::GameObject& root) {
    // There is no session origin, so the camera and the marks hang directly under the root, which
    // also carries the controller. No snapshot quad is built here either.
    engine::GameObject* sessionObject = engine::GameObject::Create("HuaweiARSession", root.transform());
    auto* session = sessionObject->AddComponent<HuaweiARSessionManager>();

    engine::GameObject* cameraObject = engine::GameObject::Create("AR Camera", root.transform());
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->SetNearClipPlane(0.1f);
    camera->SetFarClipPlane(20.0f);
    cameraObject->AddComponent<platform::ar::HandsetArBackground>();

    engine::GameObject* marks = engine::GameObject::Create("MarkRoot", root.transform());
    AddPointsLayer(root.transform(), camera);

    auto* controller = root.AddComponent<HuaweiARShareController>();
    controller->markRoot = engine::Ref<engine::Transform>(marks->transform());
    auto lineMaterial = engine::Material::Create("Unlit/Color");
    lineMaterial->SetName("LineMaterial");
    controller->lineMaterial = lineMaterial;
    root.AddComponent<ShareControllerMessage>();

    ARTipsUI* tips = AddTipsOverlay(root);
    tips->huaweiSession = engine::Ref<HuaweiARSessionManager>(session);
}

}  // namespace

void RegisterShareTemplates() {
    for (int number = 1; number <= 9; ++number) {
        // The number is captured by value because the builder can run after the loop has ended,
        // when a reference to it would dangle.
        engine::Resources::Register("prefabs/tools/Arrow_" + std::to_string(number),
                                    [number](engine::GameObject& root) {
                                        // MarkModel goes first so that Model stays the root's
                                        // first child, ahead of the badge.
                                        MarkModel(root, ArrowMesh(number));
                                        NumberBadge(root, number);
                                    });
    }
    engine::Resources::Register("prefabs/tools/LuoSiDao",
                                [](engine::GameObject& root) { MarkModel(root, ScrewdriverMesh()); });
    engine::Resources::Register("prefabs/tools/CeLiang", [](engine::GameObject& root) { MarkModel(root, RulerMesh()); });
    engine::Resources::Register("prefabs/tools/Cha", [](engine::GameObject& root) { MarkModel(root, CrossMesh()); });

    // A marker is a UI element and not a mark model: it is sized in canvas units and has no mesh,
    // collider or ToolComponent, so it needs a canvas above it.
    engine::Resources::Register("prefabs/tools/Point", [](engine::GameObject& root) {
        auto* rect = engine::RectTransform::Require(&root);
        rect->SetSizeDelta(engine::Vector2(36, 36));
        auto* image = root.AddComponent<engine::Image>();
        image->SetSprite(DiscSprite());
        // Taps pass through a marker to the main image under it.
        image->SetRaycastTarget(false);
    });

    engine::Resources::Register("prefabs/ARModel", BuildARModel);
    engine::Resources::Register("prefabs/HuaWeiARModel", BuildHuaWeiARModel);

    // The viewer needs no objects built for it: its three components sit side by side on the root.
    engine::Resources::Register("prefabs/Viewer", [](engine::GameObject& root) {
        root.AddComponent<ViewerController>();
        root.AddComponent<ViewerControllerMessage>();
        root.AddComponent<ShareImageRemoteController>();
    });
}

}  // namespace kavrin
