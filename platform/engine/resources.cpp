/*
 * Keeps two registries keyed by path, one for templates and one for typed assets, and turns
 * templates into live objects. Instantiation creates a dormant root, lets the builder fill it and
 * only then resumes it.
 */
#include "platform/engine/resources.h"

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/transform.h"

namespace engine {
namespace {

std::map<std::string, TemplatePtr>& Templates() {
    static std::map<std::string, TemplatePtr> t;
    return t;
}

}  // namespace

Template::Template(std::string path, Builder builder)
    : m_path(std::move(path)), m_builder(std::move(builder)) {
    // "prefabs/Viewer" gives "Viewer"; a path without a slash is its own name.
    auto slash = m_path.find_last_of('/');
    m_name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

std::map<std::string, Resources::Entry>& Resources::Assets() {
    static std::map<std::string, Entry> a;
    return a;
}

void Resources::Register(const std::string& path, Template::Builder builder) {
    // Registering a path again replaces its template; holders of the earlier pointer keep the old
    // one alive.
    Templates()[path] = std::make_shared<Template>(path, std::move(builder));
}

void Resources::Unregister(const std::string& path) {
    Templates().erase(path);
    Assets().erase(path);
}

TemplatePtr Resources::Load(const std::string& path) {
    auto& t = Templates();
    auto it = t.find(path);
    return it == t.end() ? nullptr : it->second;
}

Task<TemplatePtr> Resources::LoadAsync(const std::string& path) {
    TaskSource<TemplatePtr> source;
    // The lookup happens when the delayed call runs, so a registration made in between still
    // counts.
    Scheduler::Get().Delay([source, path]() mutable { source.SetResult(Load(path)); }, 0, 0, {});
    return source.GetTask();
}

GameObject* Instantiate(const Template& t, Transform* parent) {
    ENGINE_ASSERT_MAIN_THREAD();
    GameObject* root = GameObject::CreateDormant(t.name() + "(Clone)", parent);
    Ref<GameObject> ref(root);
    try {
        t.Build(*root);
    } catch (...) {
        // A builder that throws is logged, and whatever it had built so far is still woken.
        Debug::LogException(std::current_exception());
    }
    // The builder may have destroyed the root, so `root` is used again only after this check.
    if (!ref) return nullptr;
    root->Resume();
    return ref.get();
}

GameObject* Instantiate(const TemplatePtr& t, Transform* parent) {
    return t ? Instantiate(*t, parent) : nullptr;
}

}  // namespace engine
