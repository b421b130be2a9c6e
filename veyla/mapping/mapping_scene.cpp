/*
 * Builds the mapping tool's whole scene in code: the SDK object, the AR session and camera, the
 * overlay with its buttons and toast, and the mapper with its settings panel. Objects whose
 * components need data before they wake are created dormant, filled in and then resumed. Control
 * input runs from a widget's listener to a settings setter, and for some switches on to the
 * mapper; the counters line reads back from the mapper each frame. The returned scene holds
 * references to the main parts for its callers.
 */
#include "veyla/mapping/mapping_scene.h"

#include <fmt/format.h>

#include "platform/ar/ar_camera_background.h"
#include "platform/ar/ar_camera_manager.h"
#include "platform/ar/ar_pose_driver.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/ar_session_origin.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/toggle.h"
#include "veyla/mapping/mapping_ui_component.h"
#include "veyla/mapping/restrict_input_text.h"

namespace veyla {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

namespace {

// Creates a named child, places it and returns the new component of type T on it. Where both
// anchors are the same point, sizeDelta is the element's size. Where they span the parent, it is
// added to the parent's size, so {-8, 0} gives an element 8 narrower than its parent.
template <typename T>
T* Element(engine::Transform* parent, const std::string& name, Vector2 anchorMin, Vector2 anchorMax,
           Vector2 sizeDelta, Vector2 position = Vector2::zero) {
    RectTransform* rt = RectTransform::Create(name, parent);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetSizeDelta(sizeDelta);
    rt->SetAnchoredPosition(position);
    return rt->gameObject()->AddComponent<T>();
}

// The counters line of the tool.
class MapperStatsView : public engine::Component {
  public:
    engine::Ref<Mapper> mapper;
    engine::Ref<engine::Text> text;

    void Update() override {
        // Both references are still empty when the component is added, since Build fills them in
        // afterwards. The check also covers a mapper that is destroyed before the overlay.
        if (!mapper || !text) return;
        const MapperStats& s = mapper->Stats();
        text->SetText(fmt::format("images {}  queue {}  locSucc {}  locFail {}  maps {}", s.imageCount, s.queueLen,
                                  s.locSucc, s.locFail, mapper->pcr.size()));
    }
};

// The settings panel (hidden until the operator opens it): a toggle per
// switch, the two dropdowns and the number fields, given to the settings
// component before it wakes.
void BuildSettingsPanel(RectTransform* canvas, MapperSettings& s) {
    RectTransform* panel = RectTransform::Create("Settings", canvas);
    panel->SetAnchors({0, 0}, {1, 1});
    panel->SetSizeDelta({0, 0});
    // Measured down from the panel's top edge. Each row moves it by 30, so the sixteen rows run
    // from -40 to -490.
    float y = -40;
    // Captures y by reference, so the order of the calls below is the order of the rows on screen.
    // The label hangs on the left edge and the control on the right one.
    auto row = [&](const std::string& name) {
        auto* label = Element<engine::Text>(panel, name + " Label", {0, 1}, {0, 1}, {220, 24}, {120, y});
        label->SetText(name);
        label->SetFontSize(14);
        RectTransform* control = RectTransform::Create(name, panel);
        control->SetAnchors({1, 1}, {1, 1});
        control->SetSizeDelta({200, 24});
        control->SetAnchoredPosition({-110, y});
        y -= 30;
        return control->gameObject();
    };
    auto toggle = [&](const std::string& name, bool on) {
        GameObject* o = row(name);
        o->AddComponent<engine::Image>();
        auto* t = o->AddComponent<engine::Toggle>();
        // Shows the value the settings hold at build time. The file is read later, and its values
        // then replace these through ShowAll.
        t->SetIsOnWithoutNotify(on);
        return engine::Ref<engine::Toggle>(t);
    };
    auto field = [&](const std::string& name, RestrictInputText::CharacterSet set) {
        GameObject* o = row(name);
        o->AddComponent<engine::Image>();
        auto* text = Element<engine::Text>(o->transform(), "Text", {0, 0}, {1, 1}, {-8, 0});
        text->SetFontSize(14);
        auto* f = o->AddComponent<engine::InputField>();
        // The text element has to exist first, because the input field draws its content through
        // it.
        f->SetTextComponent(text);
        o->AddComponent<RestrictInputText>()->characterSet = set;
        return engine::Ref<engine::InputField>(f);
    };
    auto dropdown = [&](const std::string& name) {
        GameObject* o = row(name);
        o->AddComponent<engine::Image>();
        return engine::Ref<engine::Dropdown>(o->AddComponent<engine::Dropdown>());
    };
    s.gpsToggle = toggle("GPS", s.useGps());
    s.rgbToggle = toggle("Colour capture", s.captureRgb());
    s.pointCloudToggle = toggle("Point clouds", s.showPointClouds());
    s.serverLocalizerToggle = toggle("Server localizer", s.useServerLocalizer());
    s.nearbyMapsToggle = toggle("Nearby maps only", s.listOnlyNearbyMaps());
    s.downsampleToggle = toggle("Downsample", s.downsampleWhenLocalizing());
    s.serverIdsToggle = toggle("Server localization with ids", s.serverLocalizationWithIds());
    s.preservePosesToggle = toggle("Preserve poses", s.preservePoses());
    s.resolutionDropdown = dropdown("Resolution");
    // The index of the chosen entry is what gets stored, so "HD" is kept as 1. Reordering these
    // names would change the meaning of files already written.
    s.resolutionDropdown->AddOptions(std::vector<std::string>{"Default", "HD", "FullHD", "Max"});
    // Left without options here; MapperSettings::Awake fills them in when the mapper object is
    // resumed.
    s.localizerDropdown = dropdown("Localizer");
    using Set = RestrictInputText::CharacterSet;
    s.detailLevelInput = field("Detail level", Set::integer);
    s.windowSizeInput = field("Window size", Set::integer);
    s.param1Input = field("Param 1", Set::integer);
    s.param2Input = field("Param 2", Set::integer);
    s.param3Input = field("Param 3", Set::number);
    s.param4Input = field("Param 4", Set::number);
    // Hidden last, when all controls are in place. The references in the settings stay valid while
    // the panel is inactive, so a load can still set its controls.
    panel->gameObject()->SetActive(false);
}

// The controls call the settings' setters (and the mapper where a switch
// acts at once), as the scene wires them.
void WireSettingsPanel(MapperSettings& settings, Mapper& mapper) {
    // The listeners keep these references by value instead of the function's arguments, which end
    // with this call. Each listener tests them, so an event that arrives after the mapper object
    // is gone does nothing.
    engine::Ref<MapperSettings> s(&settings);
    engine::Ref<Mapper> m(&mapper);
    auto onToggle = [](const engine::Ref<engine::Toggle>& t, std::function<void(bool)> f) {
        if (t) t->onValueChanged().AddListener(std::move(f));
    };
    auto onField = [](const engine::Ref<engine::InputField>& f, std::function<void(const std::string&)> g) {
        if (f) f->onEndEdit().AddListener(std::move(g));
    };
    // The setting is stored before the mapper acts, so the mapper finds the new value if it reads
    // the settings. This listener also runs without a tap: loading the file sets the GPS toggle
    // with notification, and that is how a stored GPS switch reaches the mapper at start-up.
    onToggle(settings.gpsToggle, [s, m](bool on) {
        if (s) s->SetUseGPS(on);
        if (m) m->OnGPSToggleChanged(on);
    });
    onToggle(settings.rgbToggle, [s, m](bool on) {
        if (s) s->SetCaptureRGB(on);
        if (m) m->ToggleRGBCapture(on);
    });
    // Two effects: the choice is saved for the next run, and the clouds on screen change at once.
    onToggle(settings.pointCloudToggle, [s, m](bool on) {
        if (s) s->SetShowPointClouds(on);
        if (m) m->ToggleVisualization(on);
    });
    // This switch and the four after it only store their value; the mapper is not told.
    onToggle(settings.serverLocalizerToggle, [s](bool on) { if (s) s->SetUseServerLocalizer(on); });
    onToggle(settings.nearbyMapsToggle, [s](bool on) { if (s) s->SetListOnlyNearbyMaps(on); });
    onToggle(settings.downsampleToggle, [s](bool on) { if (s) s->SetDownsampleWhenLocalizing(on); });
    onToggle(settings.serverIdsToggle, [s](bool on) { if (s) s->SetServerLocalizationWithIds(on); });
    onToggle(settings.preservePosesToggle, [s](bool on) { if (s) s->SetPreservePoses(on); });
    if (settings.resolutionDropdown) {
        settings.resolutionDropdown->onValueChanged().AddListener([s](int v) { if (s) s->SetResolution(v); });
    }
    if (settings.localizerDropdown) {
        // Also runs during a load, which sets this dropdown with notification, unlike the
        // resolution dropdown above.
        settings.localizerDropdown->onValueChanged().AddListener([s](int v) { if (s) s->SetLocalizer(v); });
    }
    // Number fields report at the end of an edit, not per key, so a half-typed number is neither
    // stored nor written to the file.
    onField(settings.detailLevelInput, [s](const std::string& t) { if (s) s->SetMapDetailLevel(t); });
    onField(settings.windowSizeInput, [s](const std::string& t) { if (s) s->SetWindowSize(t); });
    onField(settings.param1Input, [s](const std::string& t) { if (s) s->SetParam1(t); });
    onField(settings.param2Input, [s](const std::string& t) { if (s) s->SetParam2(t); });
    onField(settings.param3Input, [s](const std::string& t) { if (s) s->SetParam3(t); });
    onField(settings.param4Input, [s](const std::string& t) { if (s) s->SetParam4(t); });
}

}  // namespace

// The order of the steps counts: the SDK comes first, the buttons are made before the mapper but
// wired after it, and the mapper object is resumed only when its settings, panel and listeners are
// complete.
MappingScene MappingScene::Build(const MappingSceneOptions& options) {
    MappingScene scene;
    GameObject* sdkObject = GameObject::CreateDormant("VAZidoviroZavezODO");
    auto* sdk = sdkObject->AddComponent<VAZidoviroZavezODO>();
    // Has to come before Resume, so that the component wakes with its server already set.
    sdk->SetLocalizationServer(options.server);
    sdkObject->Resume();
    scene.m_sdk = engine::Ref<VAZidoviroZavezODO>(sdk);

    GameObject::Create("AR Session")->AddComponent<platform::ar::ArSession>();
    GameObject* origin = GameObject::Create("AR Session Origin");
    origin->AddComponent<platform::ar::ArSessionOrigin>();
    GameObject* cam = GameObject::Create("AR Camera", origin->transform());
    cam->SetTag("MainCamera");
    scene.m_camera = engine::Ref<engine::Camera>(cam->AddComponent<engine::Camera>());
    cam->AddComponent<platform::ar::ArCameraManager>();
    cam->AddComponent<platform::ar::ArPoseDriver>();
    if (options.showCamera) cam->AddComponent<platform::ar::ArCameraBackground>();

    // The overlay: the camera's view, counters, buttons and the toast.
    RectTransform* canvasRect = RectTransform::Create("Mapping UI");
    canvasRect->gameObject()->AddComponent<engine::Canvas>();
    if (options.showCamera) {
        // The AR view renders into a screen-sized picture that the overlay
        // shows beneath the controls.
        auto target = engine::RenderTexture::Create(engine::Screen::width(), engine::Screen::height());
        scene.m_camera->SetTargetTexture(target);
        // Made before the other overlay elements so that it lies beneath them.
        auto* view = Element<engine::RawImage>(canvasRect, "AR View", {0, 0}, {1, 1}, {0, 0});
        view->SetTexture(target);
    }
    auto* counters = Element<engine::Text>(canvasRect, "Counters", {0, 1}, {1, 1}, {-16, 28}, {0, -18});
    counters->SetFontSize(16);

    // A full-size parent that holds nothing but the buttons; MappingScene::button looks them up by
    // name among its children.
    RectTransform* buttonsRect = RectTransform::Create("Buttons", canvasRect);
    buttonsRect->SetAnchors({0, 0}, {1, 1});
    buttonsRect->SetSizeDelta({0, 0});
    GameObject* buttons = buttonsRect->gameObject();
    scene.m_buttons = engine::Ref<GameObject>(buttons);
    const char* names[] = {"Anchor", "Construct", "Localize", "LocalizeServer", "TryLocalize", "Clear"};
    // Left edge of the next button. Each is 72 wide and the step is 78, leaving a gap of 6. The
    // centres run from 8 + 36 = 44 to 398 + 36 = 434, so the row ends at 470.
    float x = 8;
    // Remembers each button with its name until the mapper exists and its clicks can be connected.
    std::vector<std::pair<std::string, engine::Button*>> made;
    for (const char* name : names) {
        auto* background = Element<engine::Image>(buttons->transform(), name, {0, 0}, {0, 0}, {72, 28},
                                                  {x + 36, 22});
        auto* b = background->gameObject()->AddComponent<engine::Button>();
        auto* label = Element<engine::Text>(background->transform(), "Text", {0, 0}, {1, 1}, {0, 0});
        label->SetText(name);
        label->SetFontSize(10);
        label->SetAlignment(engine::TextAnchor::MiddleCenter);
        auto* look = background->gameObject()->AddComponent<MappingUIComponent>();
        look->texts.push_back(engine::Ref<engine::Text>(label));
        look->image = engine::Ref<engine::Image>(background);
        look->button = engine::Ref<engine::Button>(b);
        // Called once the text, image and button are assigned, since the look is applied to those.
        look->Activate();
        made.emplace_back(name, b);
        x += 78;
    }

    GameObject* toast = RectTransform::Create("Notification", canvasRect)->gameObject();
    // The cast holds because this object came from RectTransform::Create, which gives it that kind
    // of transform.
    auto* toastRect = static_cast<RectTransform*>(toast->transform());
    toastRect->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    toast->AddComponent<engine::CanvasGroup>();
    auto* frame = Element<engine::Image>(toast->transform(), "Frame", {0.5f, 0.5f}, {0.5f, 0.5f}, {384, 160});
    frame->SetColor(engine::Color(0, 0, 0, 0.7f));
    auto* icon = Element<engine::Image>(frame->transform(), "Icon", {0, 0.5f}, {0, 0.5f}, {48, 48}, {48, 0});
    auto* message = Element<engine::Text>(frame->transform(), "Text", {0, 0}, {1, 1}, {-112, -16}, {40, 0});
    message->SetFontSize(18);
    message->SetAlignment(engine::TextAnchor::MiddleLeft);
    auto* create = toast->AddComponent<CreateNotification>();
    create->frame = engine::Ref<RectTransform>(static_cast<RectTransform*>(frame->transform()));
    create->label = engine::Ref<engine::Text>(message);
    create->icon = engine::Ref<engine::Image>(icon);
    // Dormant until both references to the toast are set, so the manager does not wake without
    // anything to show its messages on.
    GameObject* managerObject = GameObject::CreateDormant("NotificationManager");
    auto* manager = managerObject->AddComponent<NotificationManager>();
    manager->m_Notification = engine::Ref<GameObject>(toast);
    manager->m_CreateNotification = engine::Ref<CreateNotification>(create);
    managerObject->Resume();
    scene.m_notifications = engine::Ref<NotificationManager>(manager);

    GameObject* mapperObject = GameObject::CreateDormant("Mapper");
    auto* settings = mapperObject->AddComponent<MapperSettings>();
    // Runs while the object is still dormant: Awake fills the localizer dropdown and Start loads
    // the file into the controls, and both skip controls that are missing.
    BuildSettingsPanel(canvasRect, *settings);
    auto* mapper = mapperObject->AddComponent<Mapper>();
    mapper->mapperSettings = engine::Ref<MapperSettings>(settings);
    // Must stand before Resume. The load in Start notifies the GPS and localizer listeners, and if
    // they were connected later the stored GPS choice would not reach the mapper.
    WireSettingsPanel(*settings, *mapper);
    mapperObject->Resume();
    scene.m_settings = engine::Ref<MapperSettings>(settings);
    scene.m_mapper = engine::Ref<Mapper>(mapper);

    // The canvas object is already active, so this component is live before its two references are
    // set on the next lines.
    auto* view = canvasRect->gameObject()->AddComponent<MapperStatsView>();
    view->mapper = scene.m_mapper;
    view->text = engine::Ref<engine::Text>(counters);

    for (auto& [name, b] : made) {
        // Copies are made because the listener outlives this function, while the list of names and
        // buttons ends with it.
        engine::Ref<Mapper> target = scene.m_mapper;
        const std::string which = name;
        b->onClick().AddListener([target, which] {
            // Looked up again on each click, so a button pressed after the mapper is gone has no
            // effect.
            Mapper* m = target.get();
            if (m == nullptr) return;
            // The names must match the list the buttons were made from, letter for letter. A new
            // name without a line here gives a button that does nothing.
            if (which == "Anchor") m->Anchor();
            if (which == "Construct") m->Construct();
            if (which == "Localize") m->Localize();
            if (which == "LocalizeServer") m->LocalizeServer();
            if (which == "TryLocalize") m->TryLocalize();
            if (which == "Clear") m->ResetMapperPictures(true);
        });
    }
    return scene;
}

// Searches only the direct children of the button row, by the same names Build gave them, such as
// "Anchor". Callers have to expect a null result: it comes back for an unknown name and also once
// the row itself has been destroyed.
engine::Button* MappingScene::button(const std::string& name) const {
    if (!m_buttons) return nullptr;
    for (const auto& child : m_buttons->children()) {
        if (child->name() == name) return child->GetComponent<engine::Button>();
    }
    return nullptr;
}

}  // namespace veyla
