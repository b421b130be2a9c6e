#pragma once
// ARObjectUtilities: showing, hiding and scaling one content object.
//
// Whenever the object is enabled its local scale is kept in scale_1.
// EnableObject / DisableObject activate and deactivate the object.
// ScaleUpObject(duration), for an inactive object: activates it and grows
// its scale from 0 to scale_1 along t^0.3 over `duration` seconds (exactly
// scale_1 at the end). ScaleDownObject(duration), for an active object:
// shrinks it the same way back to 0 and deactivates it at the end, with its
// scale restored to scale_1 for the next time it is shown. The scaling runs
// on the ARObjectsManager-independent routine of this component.
// SpawnObject(template) makes a copy of the template at this object's
// position and rotation.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/resources.h"

namespace veyla::content {

class ARObjectUtilities : public engine::Component {
  public:
    engine::Vector3 scale_1{1, 1, 1};

    void EnableObject();
    void DisableObject();
    void ScaleUpObject(float duration);
    void ScaleDownObject(float duration);
    engine::GameObject* SpawnObject(const engine::TemplatePtr& templ);

    void OnEnable() override;

  private:
    engine::Routine Scale(float duration, bool up);
};

}  // namespace veyla::content
