#pragma once
// The AR objects of a shop scene, as templates: for the AR framework (its
// session, the session origin with the AR camera, pose driver and camera
// background) and for the handset AR engine (the session keeper and the AR
// camera with the engine's background). Each set also holds the SDK
// settings, the AR space with the shop's map (loaded later by the map
// request), the pose indicator and the localizer that suits the provider.
//
// Thread rule: main thread only.

#include <string>
#include <vector>

#include "platform/engine/resources.h"

namespace veyla::ar {

inline constexpr const char* kArFrameworkRig = "prefabs/Shop/ARFrameworkRig";
inline constexpr const char* kArEngineRig = "prefabs/Shop/AREngineRig";
inline constexpr const char* kShopSpace = "prefabs/Shop/ShopSpace";
inline constexpr const char* kPoseIndicatorName = "PoseIndicator";

// Registers the templates (idempotent). `localizationServer`: localize on
// this service rather than on the device (empty: on the device).
// `showPointCloud`: the map's points are drawn at run time too (they line
// up with the camera picture once localized).
void RegisterShopSceneTemplates(const std::string& localizationServer = {}, bool showPointCloud = false);

// The templates of each provider, in creation order.
std::vector<engine::TemplatePtr> ArFrameworkTemplates();
std::vector<engine::TemplatePtr> ArEngineTemplates();

}  // namespace veyla::ar
