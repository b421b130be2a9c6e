/*
 * Lets a user place objects in an AR space and keeps their positions in a JSON file. The view
 * loads the file on Start and creates an item for each stored point. Items enter themselves in the
 * view's contentList and trigger a save when they start, when a press on them ends and when they
 * are removed. Each save rewrites the whole file from contentList, so the list must be complete
 * before any item saves. Positions are stored relative to the AR space, not the world.
 */
#include "veyla/content/content_plance_view.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/physics/box_collider.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "platform/files/atomic_write.h"
#include "platform/files/bounded_json.h"
#include "veyla/ar/single_instance.h"
#include "veyla/content/primitive_meshes.h"
#include "veyla/shop/record_json.h"

namespace veyla::content {
namespace {

// Key of the single-instance slot; Claim and Instance must use the same one or items would not
// find their view.
constexpr const char* kWord = "ContentStorageManager";
using Slot = SceneInstance<ContentPlanceView>;
// A placement file holds a list of points; a few megabytes is plenty.
constexpr platform::files::JsonLimits kFileLimits{.maxBytes = std::size_t{4} << 20, .maxDepth = 8};

}  // namespace

ContentPlanceView* ContentPlanceView::Instance() { return Slot::Get(kWord); }

// A view that fails to claim the slot stops here, without looking for an AR space. One that was
// already assigned is kept.
void ContentPlanceView::Awake() {
    if (!Slot::Claim(this, kWord)) return;
    if (!m_ARSpace) m_ARSpace = engine::Ref<ARSpace>(engine::FindObjectOfType<ARSpace>(true));
}

void ContentPlanceView::OnDestroy() { Slot::Release(this); }

// The list is emptied first because LoadContents appends to it.
void ContentPlanceView::Start() {
    contentList.clear();
    LoadContents();
}

std::string ContentPlanceView::FilePath() const {
    return (std::filesystem::path(engine::Application::persistentDataPath()) / m_Filename).string();
}

// Writes the shape that Parse reads: an object whose "positions" array holds one {"x", "y", "z"}
// object per point.
std::string ContentPlanceView::Serialize(const Savefile& save) {
    json::Json positions = json::Json::array();
    for (const engine::Vector3& p : save.positions) {
        json::Json v = json::Json::object();
        v["x"] = json::Float(p.x);
        v["y"] = json::Float(p.y);
        v["z"] = json::Float(p.z);
        positions.push_back(std::move(v));
    }
    json::Json doc = json::Json::object();
    doc["positions"] = std::move(positions);
    return doc.dump(4);
}

// Lenient about what is absent, strict about what is wrong. A missing or null "positions" gives an
// empty save, while one value of the wrong type fails the whole file, so no partial list is
// returned.
platform::files::Result<Savefile> ContentPlanceView::Parse(const std::string& text) {
    auto doc = platform::files::ParseJson<json::Json>(text, kFileLimits);
    if (!doc) return platform::files::Fail(doc.error());
    Savefile save;
    if (!doc->is_object()) return platform::files::Fail("the placement file is not a JSON object");
    auto it = doc->find("positions");
    if (it == doc->end() || it->is_null()) return save;
    if (!it->is_array()) return platform::files::Fail("\"positions\" is not an array");
    for (const auto& v : *it) {
        if (!v.is_object()) return platform::files::Fail("a position is not an object");
        engine::Vector3 p;
        // Pairs each key with the coordinate it fills. For {"x": 1, "z": 2}, y is skipped and
        // keeps the value a new Vector3 has.
        for (auto [key, out] : {std::pair<const char*, float*>{"x", &p.x}, {"y", &p.y}, {"z", &p.z}}) {
            auto c = v.find(key);
            if (c == v.end() || c->is_null()) continue;
            if (!c->is_number()) return platform::files::Fail(std::string("a position's \"") + key + "\" is not a number");
            *out = c->get<float>();
        }
        save.positions.push_back(p);
    }
    return save;
}

// The position is local to the AR space, matching what SaveContents writes, so a saved item
// returns to the same place within the space wherever the space now is. Without a space the item
// has no parent.
engine::GameObject* ContentPlanceView::MakeItem(const engine::Vector3& localPosition) {
    engine::Transform* parent = m_ARSpace ? m_ARSpace->transform() : nullptr;
    engine::GameObject* item = engine::Instantiate(m_ContentTemplate, parent);
    if (item == nullptr) return nullptr;
    item->transform()->SetLocalPosition(localPosition);
    return item;
}

void ContentPlanceView::LoadContents() {
    const std::string path = FilePath();
    engine::Debug::Log("Trying to load file: " + path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        engine::Debug::Log("Could not find file \"" + path + "\"." +
                           "\n.json file for content storage not found. Created a new file!");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // Leaves an empty file in place, which the next start accepts as having no content.
        if (auto ok = platform::files::WriteFileAtomic(path, std::string_view()); !ok) {
            engine::Debug::LogError("ContentPlanceView: " + ok.error());
        }
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Empty text is not valid JSON, so it has to be caught before Parse would report it as an
    // error.
    if (text.empty()) return;
    auto save = Parse(text);
    if (!save) {
        engine::Debug::LogError("ContentPlanceView: " + path + ": " + save.error());
        return;
    }
    m_Savefile = *save;
    for (const engine::Vector3& p : save->positions) {
        engine::GameObject* object = MakeItem(p);
        // Listed at once, so that each item's first save keeps all of them.
        if (object != nullptr) {
            // An object without a ContentPlanceItem still appears but is not listed, so saves
            // leave it out.
            if (auto* item = object->GetComponent<ContentPlanceItem>()) contentList.emplace_back(item);
        }
    }
    engine::Debug::Log("Successfully loaded file!");
}

void ContentPlanceView::SaveContents() {
    m_Positions.clear();
    for (const auto& item : contentList) {
        // References whose item is gone are skipped, so a destroyed object drops out of the file
        // at the next save.
        if (item) m_Positions.push_back(item->transform()->localPosition());
    }
    m_Savefile.positions = m_Positions;
    const std::string path = FilePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (auto ok = platform::files::WriteFileAtomic(path, Serialize(m_Savefile)); !ok) {
        engine::Debug::LogError("ContentPlanceView: " + ok.error());
    }
}

// The new object is placed in world space at the camera's position plus its forward vector: from
// (0, 1.5, 0) looking along (0, 0, 1) it lands at (0, 1.5, 1). Nothing is saved here; the item's
// own Start lists it and saves.
void ContentPlanceView::AddContent() {
    engine::Camera* camera = engine::Camera::main();
    if (camera == nullptr) return;
    engine::Transform* parent = m_ARSpace ? m_ARSpace->transform() : nullptr;
    engine::GameObject* object = engine::Instantiate(m_ContentTemplate, parent);
    if (object == nullptr) return;
    object->transform()->SetPositionAndRotation(camera->transform()->position() + camera->transform()->forward(),
                                                engine::Quaternion::identity);
}

void ContentPlanceView::DeleteAllContent() {
    // RemoveContent erases from contentList, which would invalidate a loop over the list itself,
    // so the loop runs over a copy. Each removal also saves: with three items the file is written
    // with two, one and then no positions.
    const auto copy = contentList;
    for (const auto& item : copy) {
        if (item) item->RemoveContent();
    }
}

void ContentPlanceItem::Start() {
    if (engine::Camera* camera = engine::Camera::main()) m_CameraTransform = engine::Ref<engine::Transform>(camera->transform());
    StoreContent();
}

// Safe to call repeatedly: the item is added only if not yet listed, as loaded items already are,
// and the file is then rewritten with its current position.
void ContentPlanceItem::StoreContent() {
    ContentPlanceView* view = ContentPlanceView::Instance();
    if (view == nullptr) return;
    bool listed = false;
    for (const auto& r : view->contentList) listed = listed || r.get() == this;
    if (!listed) view->contentList.emplace_back(this);
    view->SaveContents();
}

void ContentPlanceItem::RemoveContent() {
    if (ContentPlanceView* view = ContentPlanceView::Instance()) {
        auto& list = view->contentList;
        // Erasing comes before the save so that the file no longer holds this item. Dead
        // references are dropped in the same pass.
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& r) { return !r || r.get() == this; }),
                   list.end());
        view->SaveContents();
    }
    // Runs even when there is no view, so the object goes away in either case.
    engine::Destroy(gameObject());
}

// Handles a press in two phases. Holding adds up time until m_ClickHoldTime is reached, then the
// item follows the pointer at a fixed depth. Release saves the position and resets both, so a
// short press saves without moving anything.
void ContentPlanceItem::Update() {
    const auto event = m_press.Update(*gameObject());
    if (event == navigation::PressTracker::Event::None) return;
    if (event == navigation::PressTracker::Event::Up) {
        StoreContent();
        m_timeHold = 0;
        m_EditingContent = false;
        return;
    }
    // The main camera may not have existed when Start ran, so it is looked up again here.
    if (!m_CameraTransform) {
        if (engine::Camera* camera = engine::Camera::main()) m_CameraTransform = engine::Ref<engine::Transform>(camera->transform());
    }
    engine::Camera* camera = engine::Camera::main();
    if (!m_CameraTransform || camera == nullptr) return;
    m_timeHold += static_cast<float>(engine::Time::deltaTime());
    const engine::Vector3 forward = m_CameraTransform->forward();
    if (m_timeHold >= m_ClickHoldTime && !m_EditingContent) {
        // Depth of the item along the view direction, taken once as the drag begins so that it
        // does not drift. An item at (1, 0, 2) from a camera looking along (0, 0, 1) gives 2; the
        // sideways offset does not count.
        m_MovePlaneDistance =
            engine::Vector3::Dot(transform()->position() - m_CameraTransform->position(), forward) / forward.sqrMagnitude();
        m_EditingContent = true;
    }
    if (m_EditingContent) {
        // The point under the pointer whose depth along the view is the
        // plane's distance.
        const engine::Ray ray = camera->ScreenPointToRay(m_press.position());
        // Cosine of the angle between the pointer ray and the view direction, given a unit ray
        // direction. Dividing the depth by it gives the distance along the ray: at depth 2 and
        // cosine 0.5 the item goes 4 units out, which is again 2 units deep.
        const float along = engine::Vector3::Dot(ray.direction(), forward.normalized());
        // A ray at a right angle to the view, or pointing backwards, never reaches the plane in
        // front. The item then stays where it is, and a division by nearly zero is avoided.
        if (along > 1e-6f) {
            const float depth = m_MovePlaneDistance * forward.magnitude();
            transform()->SetPosition(m_CameraTransform->position() + ray.direction() * (depth / along));
        }
    }
}

namespace {

// Both anchors sit at the middle of the parent's bottom edge, so `x` is an offset from the centre
// line. The callers pass -170 and 170; with a width of 300 that leaves a gap of 40 between the
// buttons.
engine::Button* PanelButton(engine::Transform* parent, const char* name, const char* label, float x) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetAnchors(engine::Vector2(0.5f, 0), engine::Vector2(0.5f, 0));
    rect->SetSizeDelta(engine::Vector2(300, 110));
    rect->SetAnchoredPosition(engine::Vector2(x, 120));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.13f, 0.53f, 0.95f, 0.9f));
    auto* button = rect->gameObject()->AddComponent<engine::Button>();
    auto* text = engine::RectTransform::Create("Text", rect);
    text->StretchToParent();
    auto* t = text->gameObject()->AddComponent<engine::Text>();
    t->SetText(label);
    t->SetFontSize(36);
    t->SetAlignment(engine::TextAnchor::MiddleCenter);
    t->SetColor(engine::Color::white);
    return button;
}

}  // namespace

// Can be called more than once, as each template is registered only if it does not load yet. The
// item template comes first because the view's maker loads it by name.
void ContentPlanceView::RegisterTemplate() {
    static const char* kItem = "prefabs/PlacedContent";
    if (!engine::Resources::Load(kItem)) {
        engine::Resources::Register(kItem, [](engine::GameObject& root) {
            auto* body = engine::GameObject::Create("Cube", root.transform());
            body->transform()->SetLocalScale({0.2f, 0.2f, 0.2f});
            body->AddComponent<engine::MeshFilter>()->SetSharedMesh(PrimitiveMesh("cube"));
            auto material = engine::Material::Create("Standard");
            material->SetColor(engine::Color(0.95f, 0.6f, 0.1f, 1));
            body->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(std::move(material));
            // The collider sits on the root next to ContentPlanceItem, while the visible cube is a
            // child. The two sizes are set separately, so a change to one needs the same change to
            // the other.
            root.AddComponent<engine::BoxCollider>()->SetSize({0.2f, 0.2f, 0.2f});
            root.AddComponent<ContentPlanceItem>();
        });
    }
    if (engine::Resources::Load(kTemplate)) return;
    engine::Resources::Register(kTemplate, [](engine::GameObject& root) {
        auto* rect = engine::RectTransform::Require(&root);
        rect->StretchToParent();
        auto* view = root.AddComponent<ContentPlanceView>();
        view->m_ContentTemplate = engine::Resources::Load(kItem);
        // The listeners hold a checked reference instead of the raw pointer, so a click after the
        // view is gone does nothing.
        engine::Ref<ContentPlanceView> self(view);
        PanelButton(rect, "AddContent", "添加", -170)->onClick().AddListener([self] {
            if (self) self->AddContent();
        });
        PanelButton(rect, "DeleteAllContent", "全部删除", 170)->onClick().AddListener([self] {
            if (self) self->DeleteAllContent();
        });
    });
}

}  // namespace veyla::content
