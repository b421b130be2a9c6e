/*
 * Holds every meeting room in memory, keyed by room code, and applies joins, departures, setting
 * changes and timeouts to it. Public calls take one mutex, work on the live room and hand back a
 * copied status plus a flag telling whether anything visible changed, so callers never touch
 * shared state. A room appears with its first member and is erased with its last, and in between
 * its host and sharer are both members. Timeouts rest on the last-alive time that joins and Alive
 * refresh and ExpireSilent compares with the clock. The rooms can also be written to JSON and read
 * back, with the same rules checked on the way in.
 */
#include "servers/meeting/room_state.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <set>

namespace servers::meeting {

namespace {

// SetMode and LoadRooms check a mode only against the first and last of these values, so they must
// stay contiguous.
constexpr int kCameraMode = 0;
constexpr int kScreenSharingMode = 1;
constexpr int kWhiteboardMode = 2;
// Encoder indexes run from 0 to 3; SetVideoEncode and LoadRooms both turn down anything else.
constexpr int kEncoderCount = 4;

}  // namespace

// The pointer leads into the room's own member list, so use it only under the lock and drop it
// before a member is added or removed.
RoomState::Member* RoomState::Room::Find(std::uint32_t id) {
    for (Member& member : members) {
        if (member.view.id == id) return &member;
    }
    return nullptr;
}

bool RoomState::Room::Has(std::uint32_t id) const {
    return std::any_of(members.begin(), members.end(), [id](const Member& m) { return m.view.id == id; });
}

// An empty clock falls back to the steady clock, which does not jump when the system time is set;
// passing one in lets the caller control time.
RoomState::RoomState(RoomSettings settings, Clock clock)
    : m_settings(settings),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_random(std::random_device{}()) {
    // Join seats the first member of a new room without testing the limit, which is only right if
    // the limit allows at least one.
    assert(m_settings.memberLimit >= 1);
    // With a zero timeout ExpireSilent would remove members the moment they were seen, because it
    // compares with >=.
    assert(m_settings.aliveTimeout > std::chrono::steady_clock::duration::zero());
}

// Joins two random values, each padded to 16 hex digits, which with the terminator fills the 33
// bytes exactly. The generator is shared state, so the caller must hold m_mutex, as Join does.
std::string RoomState::NewWhiteboardId() {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(m_random()),
                  static_cast<unsigned long long>(m_random()));
    return text;
}

// Copies the room into a status that stays valid after the lock is released. It takes no lock
// itself, so the caller must already hold m_mutex.
ChannelStatus RoomState::Snapshot(const Room& room) {
    ChannelStatus status;
    status.users.reserve(room.members.size());
    for (const Member& member : room.members) status.users.push_back(member.view);
    status.channelModel = room.channelModel;
    status.shareId = room.shareId;
    status.masterId = room.masterId;
    status.videoEncode = room.videoEncode;
    status.resources = room.resources;
    status.whiteBoardId = room.whiteBoardId;
    return status;
}

JoinOutcome RoomState::Join(const std::string& roomCode, const JoinRequest& request) {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    auto found = m_rooms.find(roomCode);

    if (found != m_rooms.end()) {
        Room& room = found->second;
        // Looked up before the limit is tested, so a member can come back to a full room.
        if (Member* member = room.Find(request.id)) {
            // A client that lost its session joins again: same seat, fresh details.
            const bool changed = member->view.nickName != request.nickName ||
                                 member->view.platform != request.platform;
            member->view.nickName = request.nickName;
            member->view.platform = request.platform;
            member->isMaster = member->isMaster || request.isMaster;
            member->lastAlive = now;
            bool claimed = false;
            if (request.isMaster && !room.hostClaimed) {
                // If the member already was the host, only the claim is recorded, and that alone
                // does not count as a change.
                claimed = room.masterId != request.id;
                room.masterId = request.id;
                room.hostClaimed = true;
            }
            return {JoinResult::Rejoined, member->view.joinNum, {changed || claimed, Snapshot(room)}};
        }
        // Only someone new to an existing room gets here. The refusal carries join number -1 and
        // the current status, and leaves the room untouched.
        if (static_cast<int>(room.members.size()) >= m_settings.memberLimit) {
            return {JoinResult::Full, -1, {false, Snapshot(room)}};
        }
    }

    const bool fresh = found == m_rooms.end();
    Room& room = fresh ? m_rooms[roomCode] : found->second;
    // Gives the lowest free number, so numbers of departed members are used again: with 0, 1 and 3
    // taken, the newcomer gets 2.
    std::set<int> taken;
    for (const Member& member : room.members) taken.insert(member.view.joinNum);
    int joinNum = 0;
    while (taken.count(joinNum) != 0) ++joinNum;

    room.members.push_back({{request.id, request.nickName, request.platform, joinNum}, request.isMaster, now});
    // The first member becomes host and sharer even without asking for the role, but then the host
    // seat stays unclaimed, and the first later join with isMaster takes it over.
    if (fresh) {
        room.masterId = request.id;
        room.shareId = request.id;
        room.hostClaimed = request.isMaster;
        room.channelModel = kCameraMode;
        room.videoEncode = kDefaultVideoEncode;
        room.whiteBoardId = NewWhiteboardId();
    } else if (request.isMaster && !room.hostClaimed) {
        room.masterId = request.id;
        room.hostClaimed = true;
    }
    return {JoinResult::Joined, joinNum, {true, Snapshot(room)}};
}

// Takes one member out and passes on the roles held. Returns false if the id is not in the room.
// When the last member goes it stops early with the roles still naming that member, so the caller
// must then erase the room.
bool RoomState::RemoveMember(Room& room, std::uint32_t id) {
    auto it = std::find_if(room.members.begin(), room.members.end(),
                           [id](const Member& m) { return m.view.id == id; });
    if (it == room.members.end()) return false;
    room.members.erase(it);
    if (room.members.empty()) return true;
    if (room.masterId == id) {
        // Newcomers are appended, so the front is the member seated longest. Marking the seat as
        // claimed keeps a later isMaster join from displacing this heir.
        room.masterId = room.members.front().view.id;
        room.hostClaimed = true;
    }
    if (room.shareId == id) {
        // Runs after the host is settled, so a member who held both roles hands both to the new
        // host. Screen sharing falls back to camera mode because its source is gone; the other
        // modes stay.
        room.shareId = room.masterId;
        if (room.channelModel == kScreenSharingMode) room.channelModel = kCameraMode;
    }
    return true;
}

QuitOutcome RoomState::Quit(const std::string& roomCode, const std::vector<std::uint32_t>& ids) {
    std::lock_guard lock(m_mutex);
    QuitOutcome result;
    auto found = m_rooms.find(roomCode);
    if (found == m_rooms.end()) return result;
    Room& room = found->second;
    for (std::uint32_t id : ids) {
        // An id that is unknown or repeated in the list removes nothing the second time, so it is
        // reported at most once.
        if (RemoveMember(room, id)) result.left.push_back(id);
    }
    result.outcome.changed = !result.left.empty();
    // An emptied room is dropped and the outcome carries no status, as there is nobody left to
    // describe.
    if (room.members.empty()) {
        m_rooms.erase(found);
    } else {
        result.outcome.status = Snapshot(room);
    }
    return result;
}

std::optional<ChannelStatus> RoomState::Status(const std::string& roomCode) const {
    std::lock_guard lock(m_mutex);
    auto found = m_rooms.find(roomCode);
    if (found == m_rooms.end()) return std::nullopt;
    return Snapshot(found->second);
}

// Shared path of the setters: finds the room, runs the callback under the lock and returns its
// verdict with a fresh status. A refused change still returns the current status with changed
// false, while an unknown room gives an empty outcome.
Outcome RoomState::Change(const std::string& roomCode, const std::function<bool(Room&)>& change) {
    std::lock_guard lock(m_mutex);
    auto found = m_rooms.find(roomCode);
    if (found == m_rooms.end()) return {};
    const bool changed = change(found->second);
    return {changed, Snapshot(found->second)};
}

Outcome RoomState::SetMode(const std::string& roomCode, int channelModel, std::uint32_t shareId) {
    return Change(roomCode, [&](Room& room) {
        // Mode and sharer are checked together before either is written, so a bad value cannot
        // leave half a change behind.
        if (channelModel < kCameraMode || channelModel > kWhiteboardMode || !room.Has(shareId)) return false;
        const bool changed = room.channelModel != channelModel || room.shareId != shareId;
        room.channelModel = channelModel;
        room.shareId = shareId;
        return changed;
    });
}

Outcome RoomState::SetSharer(const std::string& roomCode, std::uint32_t shareId) {
    return Change(roomCode, [&](Room& room) {
        if (!room.Has(shareId) || room.shareId == shareId) return false;
        room.shareId = shareId;
        return true;
    });
}

Outcome RoomState::SetHost(const std::string& roomCode, std::uint32_t masterId) {
    return Change(roomCode, [&](Room& room) {
        if (!room.Has(masterId)) return false;
        // Named on purpose: a later "isMaster" join no longer takes it away.
        room.hostClaimed = true;
        // The claim above is kept even when the host stays the same; it is not part of the status,
        // so no change is reported.
        if (room.masterId == masterId) return false;
        room.masterId = masterId;
        return true;
    });
}

Outcome RoomState::SetVideoEncode(const std::string& roomCode, int index) {
    return Change(roomCode, [&](Room& room) {
        if (index < 0 || index >= kEncoderCount || room.videoEncode == index) return false;
        room.videoEncode = index;
        return true;
    });
}

Outcome RoomState::AddResource(const std::string& roomCode, const ShareResource& resource) {
    return Change(roomCode, [&](Room& room) {
        // The url alone identifies a resource. Adding it again under another file name keeps the
        // first entry.
        const bool listed = std::any_of(room.resources.begin(), room.resources.end(),
                                        [&](const ShareResource& r) { return r.url == resource.url; });
        if (listed) return false;
        room.resources.push_back(resource);
        return true;
    });
}

// Restarts the member's timeout. False means the room or the member is no longer there, for
// instance after ExpireSilent removed it, and a new Join is needed.
bool RoomState::Alive(const std::string& roomCode, std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    auto found = m_rooms.find(roomCode);
    if (found == m_rooms.end()) return false;
    Member* member = found->second.Find(id);
    if (member == nullptr) return false;
    member->lastAlive = m_clock();
    return true;
}

// Restarts the timeout of every member in all rooms, so silence before this call no longer counts
// towards expiry.
void RoomState::ForgiveSilence() {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    for (auto& [code, room] : m_rooms) {
        for (Member& member : room.members) member.lastAlive = now;
    }
}

std::vector<Expiry> RoomState::ExpireSilent() {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    std::vector<Expiry> expired;
    for (auto it = m_rooms.begin(); it != m_rooms.end();) {
        Room& room = it->second;
        // Ids are gathered first because RemoveMember erases from the list being walked.
        std::vector<std::uint32_t> silent;
        for (const Member& member : room.members) {
            // Reaching the timeout exactly counts as silent: with 30 seconds allowed and a last
            // sign at 100, the member goes at 130.
            if (now - member.lastAlive >= m_settings.aliveTimeout) silent.push_back(member.view.id);
        }
        if (silent.empty()) {
            ++it;
            continue;
        }
        // The host role may pass through several silent members: with A, B and C seated and A and
        // B silent, it goes from A to B and then to C, all before the snapshot is taken.
        for (std::uint32_t id : silent) RemoveMember(room, id);
        // Copies the room code before the erase below destroys the key.
        Expiry expiry{it->first, std::move(silent), {true, std::nullopt}};
        if (room.members.empty()) {
            it = m_rooms.erase(it);
        } else {
            expiry.outcome.status = Snapshot(room);
            ++it;
        }
        expired.push_back(std::move(expiry));
    }
    return expired;
}

// Writes one object per room under its code, with the field names LoadRooms expects. Last-alive
// times are left out, since steady clock readings mean nothing in another run.
nlohmann::json RoomState::SaveRooms() const {
    using Json = nlohmann::json;
    std::lock_guard lock(m_mutex);
    Json rooms = Json::object();
    for (const auto& [code, room] : m_rooms) {
        Json members = Json::array();
        for (const Member& member : room.members) {
            members.push_back({{"id", member.view.id},
                               {"nickName", member.view.nickName},
                               {"platform", member.view.platform},
                               {"joinNum", member.view.joinNum},
                               {"isMaster", member.isMaster}});
        }
        Json resources = Json::array();
        for (const ShareResource& resource : room.resources) {
            resources.push_back({{"url", resource.url},
                                 {"nickName", resource.nickName},
                                 {"uploader", resource.uploader},
                                 {"fileName", resource.fileName}});
        }
        rooms[code] = {{"members", std::move(members)},   {"channelModel", room.channelModel},
                       {"shareId", room.shareId},          {"masterId", room.masterId},
                       {"hostClaimed", room.hostClaimed},  {"videoEncode", room.videoEncode},
                       {"resources", std::move(resources)}, {"whiteBoardId", room.whiteBoardId}};
    }
    return rooms;
}

// Builds and checks everything in a local map and swaps it in only at the end, so any failure
// leaves the current rooms as they were.
platform::files::Status RoomState::LoadRooms(const nlohmann::json& saved) {
    using platform::files::Fail;
    if (!saved.is_object()) return Fail("the rooms are not a JSON object");
    std::map<std::string, Room> rooms;
    const auto now = m_clock();
    try {
        for (const auto& [code, value] : saved.items()) {
            const std::string where = "room \"" + code + "\": ";
            if (code.empty()) return Fail("a room without a code");
            Room room;
            std::set<std::uint32_t> ids;
            std::set<int> numbers;
            for (const auto& entry : value.at("members")) {
                Member member;
                member.view.id = entry.at("id").get<std::uint32_t>();
                member.view.nickName = entry.at("nickName").get<std::string>();
                member.view.platform = entry.at("platform").get<int>();
                member.view.joinNum = entry.at("joinNum").get<int>();
                member.isMaster = entry.at("isMaster").get<bool>();
                // Loaded members get a full timeout from now in which to report.
                member.lastAlive = now;
                const auto& id = entry.at("id");
                // Tests the raw JSON number because the conversion to 32 bits does not fail on
                // overflow: 4294967297 would quietly become 1.
                if (!id.is_number_unsigned() || id.get<std::uint64_t>() > UINT32_MAX ||
                    !ids.insert(member.view.id).second) {
                    return Fail(where + "a member id is not a distinct unsigned number");
                }
                if (member.view.joinNum < 0 || !numbers.insert(member.view.joinNum).second) {
                    return Fail(where + "a join number is negative or given twice");
                }
                room.members.push_back(std::move(member));
            }
            // RemoveMember and the host rules rely on rooms having somebody in them, so an empty
            // one is refused.
            if (room.members.empty()) return Fail(where + "no members");
            room.channelModel = value.at("channelModel").get<int>();
            room.shareId = value.at("shareId").get<std::uint32_t>();
            room.masterId = value.at("masterId").get<std::uint32_t>();
            room.hostClaimed = value.at("hostClaimed").get<bool>();
            room.videoEncode = value.at("videoEncode").get<int>();
            room.whiteBoardId = value.at("whiteBoardId").get<std::string>();
            for (const auto& entry : value.at("resources")) {
                room.resources.push_back({entry.at("url").get<std::string>(), entry.at("nickName").get<std::string>(),
                                          entry.at("uploader").get<std::uint32_t>(),
                                          entry.at("fileName").get<std::string>()});
            }
            if (room.channelModel < kCameraMode || room.channelModel > kWhiteboardMode) {
                return Fail(where + "mode out of range");
            }
            if (room.videoEncode < 0 || room.videoEncode >= kEncoderCount) {
                return Fail(where + "encoder index out of range");
            }
            // Needs the member list complete, hence its place after the loop. Join, the setters
            // and RemoveMember keep this same rule for live rooms.
            if (!room.Has(room.shareId) || !room.Has(room.masterId)) {
                return Fail(where + "the sharer or the host is no member");
            }
            rooms[code] = std::move(room);
        }
    } catch (const nlohmann::json::exception& e) {
        return Fail(std::string("the rooms cannot be read: ") + e.what());
    }
    // Locked only for the swap, so other calls are not held up while the JSON is being checked.
    std::lock_guard lock(m_mutex);
    m_rooms = std::move(rooms);
    return platform::files::Ok();
}

std::size_t RoomState::RoomCount() const {
    std::lock_guard lock(m_mutex);
    return m_rooms.size();
}

}  // namespace servers::meeting
