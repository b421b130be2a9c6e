/*
 * Turns a type's runtime name into the short name that the single-instance bases use for reset
 * entries and new scene objects.
 */
#include "platform/engine/singleton.h"

#include <cxxabi.h>

#include <cstdlib>

namespace engine {

std::string ShortTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails.
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    auto angle = name.find('<');
    // Searching back from the first '<' ignores scopes in template arguments: a::Box<b::Item>
    // gives Box<b::Item>.
    auto scope = name.rfind("::", angle);
    if (scope != std::string::npos) name = name.substr(scope + 2);
    return name;
}

}  // namespace engine
