/*
 * Swaps the collaboration screen's mode UI as the channel mode changes, and handles the panels and
 * the leave question around it. Events arrive through EventBus subscriptions held between enable
 * and disable. A mode change removes the old UI at once, while its replacement arrives later from
 * a coroutine; a generation counter shared by both decides whether that result is still wanted.
 * The instance and the leave box are static, so they are cleared through a registered reset.
 */
#include "kavrin/ui/ui_root.h"

#include "kavrin/core/event_bus.h"
#include "kavrin/core/root.h"
#include "kavrin/share/main_image.h"
#include "kavrin/ui/ui_hooks.h"
#include "platform/engine/debug.h"
#include "platform/engine/resources.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

// A friend of UIRoot, so that the reset can reach its private static references.
struct UIRootStatics {
    static void Reset() {
        UIRoot::s_instance.reset();
        UIRoot::s_leaveBox.reset();
        MainImage::ScreenRotationLock = false;
        UiLinks::Reset();
    }
};

namespace {

// The initializer of this constant does the registering, so no start-up code has to call it.
const bool kRegistered = engine::Statics::Register("kavrin.UIRoot", [] { UIRootStatics::Reset(); });

// Gives null both for an empty reference and for a component that does not implement T, so callers
// need a single check.
template <typename T>
T* As(const engine::Ref<engine::Component>& ref) {
    return ref ? dynamic_cast<T*>(ref.get()) : nullptr;
}

}  // namespace

bool UIRoot::ScreenRotationLock() { return MainImage::ScreenRotationLock; }

void UIRoot::SetScreenRotationLock(bool locked) { MainImage::ScreenRotationLock = locked; }

MessageBox* UIRoot::AskToLeave() {
    // A box already waiting to be destroyed counts as closed, so asking again opens a new one.
    if (s_leaveBox && !s_leaveBox->IsDestroyPending()) return s_leaveBox.get();
    const bool meeting = ChannelManager::PlayModel == PlayModel::Meeting;
    MessageBox* box = MessageBox::Show(Root::TopCanvas(), meeting ? "是否退出会议？" : "是否退出演示？",
                                       [](bool ok) {
                                           if (!ok) return;
                                           // The manager is looked up when the user answers, since
                                           // it may have gone while the question was open.
                                           if (ChannelManager* manager = ChannelManager::Instance()) manager->Exit();
                                       },
                                       "确定");
    s_leaveBox = engine::Ref<MessageBox>(box);
    return box;
}

void UIRoot::Awake() {
    s_instance = engine::Ref<UIRoot>(this);
    BackKey* keys = GetComponent<BackKey>();
    if (!keys) keys = gameObject()->AddComponent<BackKey>();
    keys->onEmpty = [] { AskToLeave(); };
}

void UIRoot::OnEnable() {
    if (!room) room = engine::Ref<ChannelManager>(ChannelManager::Instance());
    auto subscribe = [this](const char* name, EventBus::Callback callback) {
        // Keyed by subscription id with the event name as value, because unsubscribing needs both.
        m_eventSub[EventBus::subscribe(name, std::move(callback))] = name;
    };
    subscribe("ChannelModeChanged", [this](const std::any&) { OnChannelModeChanged(); });
    subscribe("ShowResourcePanel", [this](const std::any&) { ShowResourcePanel(); });
    subscribe("ShareingChanged", [this](const std::any&) { ResetUI(); });
    // A shell enabled while a mode is in force shows that mode's UI.
    if (!currentUIRoot && room && room->GetChannelStatus() && room->GetChannelStatus()->ChannelMode() >= 0) {
        // This also restarts a load that an earlier disable abandoned, since currentUIRoot is
        // still empty then.
        OnChannelModeChanged();
    }
}

void UIRoot::OnDisable() {
    for (const auto& [id, name] : m_eventSub) EventBus::unSubscribe(name, id);
    m_eventSub.clear();
    ++m_loadGeneration;  // a load still pending is not placed
}

void UIRoot::OnDestroy() {
    // A newer shell may have taken the slot in its Awake, and destroying the older one must not
    // clear it.
    if (s_instance.get() == this) s_instance.reset();
}

void UIRoot::OnChannelModeChanged() {
    if (!room) room = engine::Ref<ChannelManager>(ChannelManager::Instance());
    if (engine::GameObject* old = currentUIRoot.get()) {
        // Deactivated now so that nothing finds the old mode's window (and its
        // view state) while it waits for the end of the frame to go.
        old->SetActive(false);
        engine::Destroy(old);
    }
    currentUIRoot.reset();
    // If a load starts with generation 5 and another mode change raises the counter to 6, the
    // first finds 5 != 6 on arrival and places nothing.
    const uint64_t generation = ++m_loadGeneration;
    // Without a room or a channel status the mode is -1, which reaches the default case: the old
    // UI is gone and no load starts.
    const int32_t mode = room && room->GetChannelStatus() ? room->GetChannelStatus()->ChannelMode() : -1;
    switch (mode) {
        case 2:
            ShowWhiteboard(true);
            StartCoroutine(LoadModeUI(kWhiteboardModelUI, generation));
            break;
        case 1:
            ShowWhiteboard(false);
            StartCoroutine(LoadModeUI(kShareModelUI, generation));
            break;
        case 0:
            ShowWhiteboard(false);
            StartCoroutine(LoadModeUI(kCameraModelUI, generation));
            break;
        default:
            break;
    }
    ResetUI();
}

// The path is taken by value so that the coroutine owns its copy across the suspension.
engine::Routine UIRoot::LoadModeUI(std::string path, uint64_t generation) {
    engine::TemplatePtr t = co_await engine::Resources::LoadAsync(path);
    if (generation != m_loadGeneration) co_return;  // a later mode took over
    if (!t) {
        engine::Debug::LogWarning("No template " + path + ": no mode UI is shown");
        co_return;
    }
    engine::GameObject* ui = engine::Instantiate(t, transform());
    if (!ui) co_return;
    if (auto* rect = engine::RectTransform::Require(ui)) {
        rect->SetLocalScale(engine::Vector3(1, 1, 1));
        rect->StretchToParent();
    }
    currentUIRoot = engine::Ref<engine::GameObject>(ui);
}

void UIRoot::ResetUI() {
    // This cancels an open leave question too; its callback hears false and returns without
    // leaving.
    MessageBox::Cancle();
    if (auto* panel = As<IResourcePanel>(resourcePanel); panel && panel->isOpen()) panel->ClosePanel();
}

void UIRoot::ShowResourcePanel() {
    // Without a panel nothing would ever unlock the rotation again.
    auto* panel = As<IResourcePanel>(resourcePanel);
    if (!panel) return;
    panel->ShowPanel();
    SetScreenRotationLock(true);
}

void UIRoot::ShowWhiteboard(bool show) {
    auto* board = As<IWhiteboardView>(whiteboard);
    if (!board) return;
    if (show) {
        board->Show();
    } else {
        board->Hide();
    }
}

}  // namespace kavrin
