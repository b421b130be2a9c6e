/*
 * Switches one object on and off, optionally with a scale animation, and places copies of
 * templates at its pose. OnEnable records the full scale, and Scale animates towards or away from
 * that record.
 */
#include "veyla/content/ar_object_utilities.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace veyla::content {

void ARObjectUtilities::OnEnable() { scale_1 = transform()->localScale(); }

void ARObjectUtilities::EnableObject() { gameObject()->SetActive(true); }
void ARObjectUtilities::DisableObject() { gameObject()->SetActive(false); }

void ARObjectUtilities::ScaleUpObject(float duration) {
    // Activation comes before the animation, so OnEnable records the full scale and not a shrunken
    // one.
    if (gameObject()->activeSelf()) return;
    gameObject()->SetActive(true);
    StartCoroutine(Scale(duration, true));
}

void ARObjectUtilities::ScaleDownObject(float duration) {
    if (!gameObject()->activeInHierarchy()) return;
    StartCoroutine(Scale(duration, false));
}

engine::Routine ARObjectUtilities::Scale(float duration, bool up) {
    const engine::Vector3 full = scale_1;
    float t = 0;
    while (t < 1.0f) {
        // Halfway through, 0.5^0.3 is about 0.81, so growth is fast at first and slow at the end.
        const float k = std::pow(std::clamp(t, 0.0f, 1.0f), 0.3f);
        transform()->SetLocalScale(full * (up ? k : 1.0f - k));
        co_await engine::NextFrame{};
        t += duration > 0 ? static_cast<float>(engine::Time::deltaTime()) / duration : 1.0f;
    }
    // Must precede deactivation, or the next OnEnable would record a scale near 0.
    transform()->SetLocalScale(full);
    if (!up) gameObject()->SetActive(false);
}

engine::GameObject* ARObjectUtilities::SpawnObject(const engine::TemplatePtr& templ) {
    engine::GameObject* copy = engine::Instantiate(templ);
    if (copy != nullptr) copy->transform()->SetPositionAndRotation(transform()->position(), transform()->rotation());
    return copy;
}

}  // namespace veyla::content
