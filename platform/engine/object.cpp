#include "platform/engine/object.h"

#include <atomic>

#include "platform/engine/engine.h"

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
}

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : m_name(std::move(name)), m_id(g_nextId++), m_liveness(std::make_shared<detail::Liveness>()) {}

Object::~Object() { m_liveness->alive = false; }

void Destroy(Object* object, double delay) {
    if (!object) return;
    Engine::Get().ScheduleDestroy(object, delay);
}

void DestroyImmediate(Object* object) {
    if (!object) return;
    Engine::Get().DestroyNow(object);
}

}  // namespace engine
