/*
 * Per-frame helpers and event callbacks for scene objects. The camera helpers ask for the main
 * camera anew on each Update and do nothing without one. PlayMech and ToolComponent react to
 * events: a tap enables a player, and clip events reach PlayMech by name.
 */
#include "veyla/content/scene_helpers.h"

#include <cmath>

#include "platform/engine/debug.h"
#include "platform/engine/input/gesture_recognizer.h"
#include "platform/engine/math/mathf.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace veyla::content {

void LookAtMainCamera::Update() {
    if (engine::Camera* camera = engine::Camera::main()) transform()->LookAt(camera->transform()->position());
}

void ShowPoint::Update() {
    t += static_cast<float>(engine::Time::deltaTime());
    if (t < value) {
        // Stays between 0.5 and 1; at t = 0.5 it is about 0.74.
        const float s = std::abs(std::sin(t) * 0.5f) + 0.5f;
        transform()->SetLocalScale({s, s, s});
        return;
    }
    engine::Destroy(gameObject());
}

void PlaneFitScreen::Update() {
    engine::Camera* camera = engine::Camera::main();
    if (camera == nullptr) return;
    engine::Transform* cam = camera->transform();
    // Slightly nearer than the far plane, so the object is not clipped away.
    const float d = camera->farClipPlane() - 0.1f;
    transform()->SetPosition(cam->position() + cam->forward() * d);
    transform()->LookAt(cam->position());
    // LookAt points the z axis at the camera; this turn brings the up axis, the plane's normal,
    // there instead.
    transform()->Rotate({90, 0, 0});
    // View height at distance d, divided by the plane's ten units. With d = 49.9 and a 60° field
    // of view, s is about 5.76; the width is that times the aspect.
    const float s = d * std::tan(camera->fieldOfView() * 0.5f * engine::Mathf::Deg2Rad) * 2.0f / 10.0f;
    transform()->SetLocalScale({camera->aspect() * s, 1.0f, s});
}

void PlayMech::Start() { m_animation = engine::Ref<engine::AnimationPlayer>(GetComponent<engine::AnimationPlayer>()); }

void PlayMech::OnPlayStart() {
    engine::Debug::Log("start");
    if (playBtn) playBtn->SetActive(false);
}

void PlayMech::OnPlayEnd() {
    engine::Debug::Log("end");
    if (text) text->SetActive(true);
}

void PlayMech::OnAnimationEvent(const std::string& functionName) {
    if (functionName == "OnPlayStart") OnPlayStart();
    if (functionName == "OnPlayEnd") OnPlayEnd();
}

void ToolComponent::OnEnable() {
    engine::GestureRecognizer::EnsureRunning();
    // The callback holds a Ref instead of a bare `this`, so a tap that arrives after the component
    // is destroyed does nothing.
    engine::Ref<ToolComponent> self(this);
    m_tap = engine::GestureEvents::OnSimpleTap.Subscribe([self](const engine::Gesture&) {
        if (!self) return;
        if (auto* player = self->gameObject()->GetComponentInChildren<engine::AnimationPlayer>(true)) player->SetEnabled(true);
    });
}

void ToolComponent::OnDisable() {
    if (m_tap != 0) engine::GestureEvents::OnSimpleTap.Unsubscribe(m_tap);
    // Zero marks "not subscribed", so a repeated disable does not unsubscribe twice.
    m_tap = 0;
}

void LoadExamples::LoadExample(const std::string& level) {
    if (!engine::SceneManager::LoadScene(level)) engine::Debug::LogError("LoadExamples: no scene named " + level);
}

}  // namespace veyla::content
