#pragma once
// UIRoot: the shell of the collaboration screen.
//
// It keeps one mode UI under its object, chosen by the channel mode: on
// "ChannelModeChanged" the current one goes (deactivated at once, destroyed at
// the end of the frame) and the template of the new mode is loaded
// asynchronously and instantiated here when it arrives:
//   0 "prefabs/CameraModelUI", 1 "prefabs/ShareModelUI" (both hide the
//   whiteboard), 2 "prefabs/WhirteboardModelUI" (shows the whiteboard), any
//   other mode nothing.
// Only the load of the latest mode is placed, so quick changes never leave
// two mode UIs. After a mode change and on "ShareingChanged" the UI is reset:
// an open message box is cancelled (its callback hears false) and the file
// library panel, when open, is closed. "ShowResourcePanel" shows the panel
// and locks the screen rotation (the panel's close unlocks it).
//
// The back key goes to the top page of the page stack; with an empty stack
// the user is asked "是否退出会议？" (in a meeting) or "是否退出演示？" (in the
// demonstration) on the app's top canvas, and OK leaves (ChannelManager::Exit).
// One such question is open at a time.
//
// Subscriptions are made when enabled and released when disabled.
//
// Thread rule: main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/page_stack.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/text.h"

namespace kavrin {

class UIRoot : public engine::Component {
public:
    static UIRoot* Instance() { return s_instance.get(); }

    // While true the main image does not re-orient to its texture.
    static bool ScreenRotationLock();
    static void SetScreenRotationLock(bool locked);

    // The page stack.
    static void Push(IPageRoute* page) { PageStack::Push(page); }
    // Nothing when the stack is empty or `page` is given and not the top.
    static void Pop(IPageRoute* page = nullptr) { PageStack::Pop(page); }
    static const std::vector<IPageRoute*>& pageRoutes() { return PageStack::pageRoutes(); }

    // Asks whether to leave the meeting (or the demonstration); OK leaves.
    // Returns the box (the one already open, when there is one).
    static MessageBox* AskToLeave();

    static constexpr const char* kCameraModelUI = "prefabs/CameraModelUI";
    static constexpr const char* kShareModelUI = "prefabs/ShareModelUI";
    static constexpr const char* kWhiteboardModelUI = "prefabs/WhirteboardModelUI";

    engine::Ref<engine::Text> debug;  // without effect
    engine::Ref<engine::GameObject> currentUIRoot;
    engine::Ref<ChannelManager> room;
    // The file library panel (an IResourcePanel), when there is one.
    engine::Ref<engine::Component> resourcePanel;
    // The whiteboard (an IWhiteboardView), when there is one.
    engine::Ref<engine::Component> whiteboard;

    // Resets the UI: cancels an open message box, closes the file library.
    void ResetUI();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void OnChannelModeChanged();
    void ShowResourcePanel();
    void ShowWhiteboard(bool show);
    engine::Routine LoadModeUI(std::string path, uint64_t generation);

    static inline engine::Ref<UIRoot> s_instance;
    static inline engine::Ref<MessageBox> s_leaveBox;

    std::map<std::string, std::string> m_eventSub;  // subscription id → event name
    uint64_t m_loadGeneration = 0;
    friend struct UIRootStatics;
};

}  // namespace kavrin
