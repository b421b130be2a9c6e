#pragma once
// HeaderListView: the header strip, one badge ("prefabs/header") per member.
//
// When enabled, and on every "ShareingChanged", "UserJoin" and "UserQuit",
// the badges are rebuilt in member order, each new one moved to the front
// (so the strip ends up in reverse order), then the current sharer's badge is
// moved to the front. The children at positions 3 to count − 2 (from 1) show
// only while the expand toggle is on; the first two and the last two always
// show. Disabled, it drops its subscriptions.
//
// Thread rule: main thread only.

#include <map>
#include <string>
#include <vector>

#include "kavrin/ui/header.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class HeaderListView : public engine::Component {
public:
    static constexpr const char* kHeaderTemplate = "prefabs/header";

    engine::Ref<engine::Transform> chlidRoot;
    engine::Ref<engine::Toggle> toggle;
    std::vector<engine::Ref<Header>> headers;

    void Rebuild();
    void ApplyVisibility();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // `leaving`: a member on its way out, left out of the rebuild.
    void Build(const UserStatus* leaving);

    std::map<std::string, std::string> m_subscriptions;  // id -> event
    uint64_t m_toggleListener = 0;
};

}  // namespace kavrin
