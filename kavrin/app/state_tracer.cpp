#include "kavrin/app/state_tracer.h"

#include <nlohmann/json.hpp>

#include "kavrin/core/channel_manager.h"
#include "platform/engine/debug.h"

namespace kavrin {

std::string StateTracer::Snapshot() {
    ChannelManager* manager = ChannelManager::Instance();
    if (!manager || !manager->GetChannelStatus()) return {};
    nlohmann::ordered_json state;
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const auto& s : manager->UserStatuses()) {
        members.push_back({{"id", s->User().id},
                           {"nickName", s->User().nickName},
                           {"joinNum", s->JoinNum()},
                           {"status", s->Status()}});
    }
    state["members"] = members;
    state["masterId"] = manager->GetChannelStatus()->MasterId();
    state["shareId"] = manager->GetChannelStatus()->ShareId();
    state["channelMode"] = manager->GetChannelStatus()->ChannelMode();
    return state.dump();
}

void StateTracer::LateUpdate() {
    std::string now = Snapshot();
    if (now.empty() || now == m_last) return;
    m_last = now;
    engine::Debug::Trace("state", now);
}

}  // namespace kavrin
