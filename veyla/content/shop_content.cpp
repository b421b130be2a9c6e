/*
 * Places a shop's saved models into the AR space, one per frame. The LoadModelAndNavigation event
 * clears what was placed before and starts a coroutine, which turns each record into an object.
 * Placed objects go into a list shared by all ShopContent instances, and clearing destroys
 * everything in it. Records, templates and the notice of each placement go through replaceable
 * callbacks.
 */
#include "veyla/content/shop_content.h"

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"
#include "veyla/content/content_utils.h"
#include "veyla/patch/data_manage.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"

namespace veyla::content {
namespace {

// A function-local static, built on first use, so it is ready even if called while other globals
// are still being initialised.
std::vector<engine::Ref<engine::GameObject>>& List() {
    static std::vector<engine::Ref<engine::GameObject>> list;
    return list;
}

// Empties the shared list when the engine resets its statics, so no entries carry over.
const bool kRegistered = engine::Statics::Register("veyla.content.ShopContent", [] { List().clear(); });

}  // namespace

std::vector<engine::Ref<engine::GameObject>>& ShopContent::gameObjectsList() {
    (void)kRegistered;
    return List();
}

// "Chair(Clone)" gives "Chair". Without a parenthesis, find returns npos and substr keeps the
// whole name.
std::string ShopContent::ContentName(const std::string& prefabName) {
    return prefabName.substr(0, prefabName.find('('));
}

void ShopContent::OnEnable() {
    if (!listenForEvent || m_listening) return;
    EventManager::AddEvent(EventManagerType::LoadModelAndNavigation,
                           EventCallback(this, &ShopContent::LoadModelAndNavigation));
    m_listening = true;
}

void ShopContent::OnDisable() {
    // Goes by m_listening, not listenForEvent, so a subscription is removed even if the flag was
    // changed while enabled.
    if (!m_listening) return;
    EventManager::RemoveEvent(EventManagerType::LoadModelAndNavigation,
                              EventCallback(this, &ShopContent::LoadModelAndNavigation));
    m_listening = false;
}

void ShopContent::LoadModelAndNavigation() {
    // Must come first: it stops a running placement and empties the list that the new one fills.
    DestroyLoadedContent();
    LoadShopContent();
}

void ShopContent::StopPlacing() {
    if (m_routine) StopCoroutine(m_routine);
    m_routine = engine::Coroutine();
    m_placing = false;
}

void ShopContent::DestroyLoadedContent() {
    // A placement still under way would add to the new list.
    StopPlacing();
    for (const auto& object : gameObjectsList()) {
        if (object) engine::Destroy(object.get());
    }
    gameObjectsList().clear();
}

void ShopContent::LoadShopContent() {
    std::optional<std::vector<PlacementRecord>> records;
    if (placements) records = placements();
    if (!records) {
        engine::Debug::Log("未获取到模型列表数据");
        return;
    }
    // Set before the start, because a coroutine that finishes at once, as with no records, clears
    // the flag itself; setting it afterwards would leave it true.
    m_placing = true;
    m_routine = StartCoroutine(PlaceShopContent(std::move(*records)));
}

// Takes the records by value so that they live in the coroutine's frame; a reference would dangle
// once LoadShopContent returns.
engine::Routine ShopContent::PlaceShopContent(std::vector<PlacementRecord> records) {
    // Kept between runs and looked up again only when empty. Without an ARSpace the objects get no
    // parent.
    if (!m_arSpace) m_arSpace = engine::Ref<ARSpace>(engine::FindObjectOfType<ARSpace>(true));
    for (const PlacementRecord& record : records) {
        const std::string name = ContentName(record.prefabName);
        engine::TemplatePtr content = resources ? resources(name) : DataManage::Instance().GetResource(name);
        if (!content) {
            engine::Debug::Log("本地或云端不存在模型" + name);
            continue;
        }
        engine::Transform* parent = m_arSpace ? m_arSpace->transform() : nullptr;
        engine::GameObject* object = engine::Instantiate(content, parent);
        if (object == nullptr) continue;
        engine::Transform* t = object->transform();
        t->SetLocalPosition(record.position);
        t->SetLocalScale(record.scale);
        t->SetLocalRotation(record.rotate);
        // The recorded values are local, hence relative to the AR space when there is one.
        gameObjectsList().emplace_back(object);
        Utils::ReplaceEditorStandardShader(object);
        Utils::CheckARObjectScripts(object);
        if (onPlaced) onPlaced(*object);
        engine::Debug::Log("***************加载模型资源*************** " + name);
        // Spreads the work over frames. Each object is already in the list by now, so a stop at
        // this point leaves none that DestroyLoadedContent would miss. Records skipped above do
        // not cost a frame.
        co_await engine::NextFrame{};
    }
    m_placing = false;
}

}  // namespace veyla::content
