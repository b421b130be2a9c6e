#pragma once
// MappingScene: the mapping tool's scene, as the app assembles it on the
// AR framework — the SDK settings component (the localization service's
// URL, the camera resolution), the AR session, session origin and camera
// (camera manager, pose driver and, when shown, the camera picture behind
// the view), the mapper with its settings next to it, and an overlay
// canvas with the operator's buttons, the counters and the toast.
//
// Buttons ("Anchor", "Construct", "Localize", "LocalizeServer",
// "TryLocalize", "Clear") call the mapper's operations when pressed, as an
// operator's taps do; the counters line shows images, queue, locSucc and
// locFail, refreshed every frame.
//
// Thread rule: main thread only. The objects belong to the active scene;
// this holds Refs.

#include <string>

#include "platform/engine/object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/text.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/mapping/mapper.h"
#include "veyla/mapping/mapper_settings.h"
#include "veyla/mapping/notification_manager.h"

namespace veyla {

struct MappingSceneOptions {
    std::string server;
    // The camera picture drawn behind the view (needed only to look at it).
    bool showCamera = true;
};

class MappingScene {
  public:
    static MappingScene Build(const MappingSceneOptions& options);

    VAZidoviroZavezODO* sdk() const { return m_sdk.get(); }
    Mapper* mapper() const { return m_mapper.get(); }
    MapperSettings* settings() const { return m_settings.get(); }
    NotificationManager* notifications() const { return m_notifications.get(); }
    engine::Camera* camera() const { return m_camera.get(); }
    // The button of that name, or null.
    engine::Button* button(const std::string& name) const;

  private:
    engine::Ref<VAZidoviroZavezODO> m_sdk;
    engine::Ref<Mapper> m_mapper;
    engine::Ref<MapperSettings> m_settings;
    engine::Ref<NotificationManager> m_notifications;
    engine::Ref<engine::Camera> m_camera;
    engine::Ref<engine::GameObject> m_buttons;
};

}  // namespace veyla
