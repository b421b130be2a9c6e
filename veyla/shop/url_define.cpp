/*
 * Holds the shop server's base URL in one mutex-guarded slot and joins it with fixed paths on each
 * call, so a new domain applies from the next URL built.
 */
#include "veyla/shop/url_define.h"

#include <mutex>

#include "platform/engine/statics.h"

namespace veyla {
namespace {

struct DomainSlot {
    std::mutex mutex;
    std::string domain = UrlDefine::kDefaultDomain;  // guarded by mutex
};

// Created on first use, so it is ready whatever order static initialisers run in.
DomainSlot& Slot() {
    static DomainSlot slot;
    return slot;
}

// Hands engine::Statics a callback that puts the default domain back.
const bool kRegistered = engine::Statics::Register("UrlDefine", [] {
    std::lock_guard lock(Slot().mutex);
    Slot().domain = UrlDefine::kDefaultDomain;
});

}  // namespace

std::string UrlDefine::Domain() {
    std::lock_guard lock(Slot().mutex);
    return Slot().domain;
}

void UrlDefine::SetDomain(std::string domain) {
    (void)kRegistered;
    // Testing for empty first keeps back() off an empty string.
    if (domain.empty() || domain.back() != '/') domain += '/';
    std::lock_guard lock(Slot().mutex);
    Slot().domain = std::move(domain);
}

// The result still holds {0} and {1}, ready for FormatUrl.
std::string UrlDefine::VeylaServerURLGetShopList() { return Domain() + kGetShopListPath; }
std::string UrlDefine::VeylaServerURLGetScene() { return Domain() + kGetScenePath; }
std::string UrlDefine::ResourceNameUrl() { return Domain() + kResourceNamePath; }
std::string UrlDefine::ResourceInfoUrl() { return Domain() + kResourceInfoPath; }
std::string UrlDefine::RegionResourceUrl() { return Domain() + kRegionResourcePath; }

}  // namespace veyla
