#pragma once
// ShopContent: places a shop's content under the AR space when the event
// "LoadModelAndNavigation" arrives (EventManager), replacing what was
// placed for the previous shop. It sits on the main page's object.
//
// LoadModelAndNavigation() = DestroyLoadedContent() then LoadShopContent().
// DestroyLoadedContent destroys every object of gameObjectsList and empties
// it, and stops a placement still under way. LoadShopContent logs
// "未获取到模型列表数据" when the shop's placements are not known (the
// source gives none) and otherwise places the records in order: the content
// name is the record's prefabName up to its first "("; a name the content
// packages do not have is logged as "本地或云端不存在模型" + name and the
// next record goes on in the same frame; otherwise an instance is created
// under the AR space with the record's local position, scale and rotation,
// added to gameObjectsList, prepared (Utils) and logged as
// "***************加载模型资源*************** " + name, and the next record
// waits for the next frame — at most one object is created per frame.
//
// Thread rule: main thread only. gameObjectsList is process-wide (emptied
// between tests).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/routine.h"
#include "veyla/ar/ar_space.h"

namespace veyla::content {

// One content placement of a shop's scene, in map space.
struct PlacementRecord {
    std::string prefabName;
    engine::Vector3 position{0, 0, 0};
    engine::Vector3 scale{1, 1, 1};
    engine::Quaternion rotate{0, 0, 0, 1};
};

class ShopContent : public engine::Component {
  public:
    // The selected shop's placements; none when the shop's scene is not
    // known.
    std::function<std::optional<std::vector<PlacementRecord>>()> placements;
    // The content template of a name, or none; the installed packages
    // (DataManage) unless set.
    std::function<engine::TemplatePtr(const std::string&)> resources;
    // The AR space to place under; the scene's when unset.
    engine::Ref<ARSpace> m_arSpace;
    // Whether the component answers "LoadModelAndNavigation" by itself.
    bool listenForEvent = true;
    // Told of every object placed (after gameObjectsList has it).
    std::function<void(engine::GameObject&)> onPlaced;

    static std::vector<engine::Ref<engine::GameObject>>& gameObjectsList();
    // The content name of a record's prefabName: up to its first "(".
    static std::string ContentName(const std::string& prefabName);

    void LoadModelAndNavigation();
    void DestroyLoadedContent();
    void LoadShopContent();
    // Stops a placement under way, keeping what it placed.
    void StopPlacing();
    // True while records are still being placed.
    bool placing() const { return m_placing; }

    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::Routine PlaceShopContent(std::vector<PlacementRecord> records);

    engine::Coroutine m_routine;
    bool m_placing = false;
    bool m_listening = false;
};

}  // namespace veyla::content
