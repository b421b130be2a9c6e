/*
 * Serialises the meeting's members, ids, mode and file library to JSON text and traces it when the
 * text differs from the last one traced. Comparing the finished text means that a field added to
 * the snapshot is watched for changes without further code.
 */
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
    // The file library: what each entry is and whether it has ended.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // Without a library the entry stays an empty array, so "files" is present in every snapshot.
    if (const auto& library = manager->GetChannelStatus()->ResourceManager) {
        for (const File& f : library->Resources()) {
            files.push_back({{"name", f.name}, {"comeFrom", f.comeFrom}, {"isDownload", f.isDownload},
                             {"savePath", f.savePath}});
        }
    }
    state["files"] = files;
    return state.dump();
}

void StateTracer::LateUpdate() {
    std::string now = Snapshot();
    // An empty snapshot leaves m_last alone: if the same state returns after a gap, it is not
    // traced again.
    if (now.empty() || now == m_last) return;
    m_last = now;
    engine::Debug::Trace("state", now);
}

}  // namespace kavrin
