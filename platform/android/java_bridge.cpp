/*
 * Routes calls in the Java manner to C++ objects. Static calls look up a class by its qualified
 * name in one registry shared by all threads, while instance calls go straight to the object. An
 * unknown class or a null object becomes a JavaException that carries the name of the matching
 * Java exception. The mutex guards the map and is free again before a class's own code is called.
 */
#include "platform/android/java_bridge.h"

#include <map>

#include "platform/engine/statics.h"

namespace platform::android {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<JavaClass>> classes;  // guarded by mutex
};

// Built on first use, so it is ready even for code that runs during static initialisation.
Registry& R() {
    static Registry r;
    return r;
}

// The constant exists for its initialiser, which registers a callback that empties the registry.
const bool kRegistered = engine::Statics::Register("android.JavaRuntime", [] {
    // Declared before the lock and so destroyed after it: the classes are released with the mutex
    // free, and a destructor that uses the registry cannot deadlock.
    std::map<std::string, std::shared_ptr<JavaClass>> dropped;
    std::lock_guard lock(R().mutex);
    dropped.swap(R().classes);
});

}  // namespace

void JavaRuntime::RegisterClass(const std::string& qualifiedName, std::shared_ptr<JavaClass> cls) {
    std::lock_guard lock(R().mutex);
    // A second registration under the same name replaces the first.
    R().classes[qualifiedName] = std::move(cls);
}

void JavaRuntime::UnregisterClass(const std::string& qualifiedName) {
    // Outlives the lock for the same reason as in the callback above. An unknown name changes
    // nothing.
    std::shared_ptr<JavaClass> dropped;
    std::lock_guard lock(R().mutex);
    auto it = R().classes.find(qualifiedName);
    if (it == R().classes.end()) return;
    dropped = std::move(it->second);
    R().classes.erase(it);
}

JavaValue JavaRuntime::CallStatic(const std::string& qualifiedName, const std::string& method,
                                  const JavaArgs& args) {
    // This shared copy keeps the class alive if another thread unregisters it during the call. As
    // the lock ends with the block, the method may itself use JavaRuntime.
    std::shared_ptr<JavaClass> cls;
    {
        std::lock_guard lock(R().mutex);
        auto it = R().classes.find(qualifiedName);
        if (it != R().classes.end()) cls = it->second;
    }
    if (!cls) throw JavaException("java.lang.ClassNotFoundException: " + qualifiedName);
    return cls->CallStatic(method, args);
}

JavaValue JavaRuntime::Call(const std::shared_ptr<JavaObject>& object, const std::string& method,
                            const JavaArgs& args) {
    if (!object) throw JavaException("java.lang.NullPointerException: call of " + method);
    return object->Call(method, args);
}

// Gives a readable text, not one to parse back: std::to_string prints 1.5 as "1.500000", byte
// arrays show only their length, and a null object reads the same as no value.
std::string DescribeJavaValue(const JavaValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(int32_t v) const { return std::to_string(v); }
        std::string operator()(int64_t v) const { return std::to_string(v); }
        std::string operator()(float v) const { return std::to_string(v); }
        std::string operator()(double v) const { return std::to_string(v); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::vector<uint8_t>& b) const {
            return "byte[" + std::to_string(b.size()) + "]";
        }
        std::string operator()(const std::shared_ptr<JavaObject>& o) const {
            return o ? "object" : "null";
        }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace platform::android
