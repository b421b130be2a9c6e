#pragma once
// The engine's bridge to the Android runtime, as a registry of classes.
//
// The apps call static and instance methods of Java classes by name, exactly
// as they would through the engine's Android bridge: a class is looked up by
// its qualified name, static methods are called on it, and instance methods on
// the objects it hands out. A missing class or method, or a failure inside the
// method, surfaces as a JavaException, which callers catch and log.
//
// On this machine the "Java" side is C++: the host app stand-in and the other
// platform stand-ins register their classes here (ScriptedHost, the location
// plugin, ...). Tests register their own.
//
// Thread rule: safe from any thread; methods run on the calling thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::android {

class JavaObject;

using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string,
                               std::vector<uint8_t>, std::shared_ptr<JavaObject>>;
using JavaArgs = std::vector<JavaValue>;

class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An instance handed out by a class (for example a singleton's getInstance).
class JavaObject {
public:
    virtual ~JavaObject() = default;
    // Throws JavaException for an unknown method or a failure inside it.
    virtual JavaValue Call(const std::string& method, const JavaArgs& args) = 0;
};

class JavaClass {
public:
    virtual ~JavaClass() = default;
    virtual JavaValue CallStatic(const std::string& method, const JavaArgs& args) = 0;
};

class JavaRuntime {
public:
    static void RegisterClass(const std::string& qualifiedName, std::shared_ptr<JavaClass> cls);
    static void UnregisterClass(const std::string& qualifiedName);
    // Throws JavaException("java.lang.ClassNotFoundException: <name>") when the
    // class is not registered.
    static JavaValue CallStatic(const std::string& qualifiedName, const std::string& method,
                                const JavaArgs& args = {});
    // Calls an instance method; a null object throws a JavaException.
    static JavaValue Call(const std::shared_ptr<JavaObject>& object, const std::string& method,
                          const JavaArgs& args = {});
};

// Text forms for logs and traces: strings as they are, byte arrays by length.
std::string DescribeJavaValue(const JavaValue& value);

}  // namespace platform::android
