#pragma once
// ARContent and ARContentManager: content that hides while the handset AR
// engine has lost tracking.
//
// An ARContent registers with ARContentManager::Instance() when it starts,
// sets its object active as m_StartAsActive says, and leaves the manager
// when destroyed. The manager (single instance: a second logs "There must
// be only one ARContentManager object in a scene." and removes itself;
// Instance() without one logs "No ARContentManager instance found. Ensure
// one exists in the scene.") hides m_TrackingLostNotification when it
// starts and reads the engine's tracking state every frame: on a change to
// paused it deactivates every registered content object and shows the
// notification, on a change to tracking it activates them and hides the
// notification; a change to stopped changes nothing. Without a session the
// state reads as stopped.
//
// Thread rule: main thread only.

#include <functional>
#include <vector>

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"

namespace veyla::content {

class ARContent : public engine::Component {
  public:
    bool m_StartAsActive = false;

    void Start() override;
    void OnDestroy() override;
};

class ARContentManager : public engine::Component {
  public:
    using TrackingState = platform::ar::HandsetArTrackingState;

    engine::Ref<engine::GameObject> m_TrackingLostNotification;
    std::vector<engine::Ref<ARContent>> m_ARContentList;
    TrackingState m_TrackingState = TrackingState::Tracking;
    TrackingState m_LastTrackingState = TrackingState::Tracking;
    // Where the tracking state comes from: the current session's frame
    // unless set.
    std::function<TrackingState()> trackingStateSource;

    static ARContentManager* Instance();

    void AddContentObject(ARContent* content);
    void RemoveContentObject(ARContent* content);
    void ClearContentObjectsList();
    void ShowContent();
    void HideContent();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace veyla::content
