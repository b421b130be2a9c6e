/*
 * Gives each object a name, an id and a shared liveness flag, clears that flag on destruction so
 * remaining Refs read as null, and forwards non-null destroy requests to the Engine.
 */
#include "platform/engine/object.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/engine/engine.h"

namespace engine {
namespace {
// Starts at 1, so ids count up from there; the atomic increment keeps concurrent constructions
// from sharing one.
std::atomic<int64_t> g_nextId{1};
}

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : m_name(std::move(name)), m_id(g_nextId++), m_liveness(std::make_shared<detail::Liveness>()) {}

Object::~Object() { m_liveness->alive = false; }

void detail::DeadRefDereference(bool wasSet) {
    std::fprintf(stderr, "%s\n",
                 wasSet ? "engine: Ref dereferenced after its object was destroyed; test the Ref "
                          "(if (ref)) before using it"
                        : "engine: empty Ref dereferenced; test the Ref (if (ref)) before using it");
    std::abort();
}

void Destroy(Object* object, double delay) {
    if (!object) return;
    Engine::Get().ScheduleDestroy(object, delay);
}

void DestroyImmediate(Object* object) {
    if (!object) return;
    Engine::Get().DestroyNow(object);
}

}  // namespace engine
