#pragma once
// RoomState: the meeting server's rooms, their members and their channel
// state, as plain logic with no transport attached. The MQTT side feeds it
// requests and alive messages and publishes what it returns; an HTTP side can
// add shared files through the same object.
//
// Rules of a room (the choices the clients leave to the server):
// - A room exists from its first join until its last member is gone; an empty
//   room is forgotten, so a later join starts a fresh one.
// - A fresh room is in camera mode (0) with its first member as host and
//   sharer, video encoder index 2 (720 x 1280, the clients' default) and a
//   random whiteboard id that stays the same for the room's life.
// - Join numbers are the smallest number (0, 1, 2 ...) no current member holds,
//   so a departed member's number is handed out again.
// - Host: the earliest member that joined with "isMaster", else the earliest
//   member. A member joining with "isMaster" therefore takes the role over
//   while the host only holds it because it came first; once the role has
//   been claimed or handed over (explicitly or by a departure) a join no
//   longer moves it.
// - Member limit: a join that would exceed it is refused and changes nothing.
//   A member joining again (same id) keeps its join number, takes the new nick
//   name and platform, and is not counted twice.
// - A departing host hands over to the earliest remaining member. A departing
//   sharer hands sharing to the host; in screen-sharing mode (1) the room also
//   goes back to camera mode, since the screen on show left with its owner.
// - Changes naming a non-member (sharer, host), an unknown mode (not 0..2) or
//   an unknown encoder index (not 0..3) are refused and leave the state as it
//   was.
// - A member whose alive messages stop for the alive time-out is removed as
//   if it had quit. The time-out runs from its join or its last alive
//   message, whichever is later.
// - SaveRooms and LoadRooms carry the rooms across a restart of the server:
//   everything but the alive times, so a restored member's time-out starts
//   afresh at the load (and a member who is gone times out as usual).
//
// Thread rule: every member is safe from any thread (one internal mutex).
// Ownership: results are copies; nothing returned refers into the state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace servers::meeting {

// One entry of a room's shared file list.
struct ShareResource {
    std::string url;
    std::string nickName;
    std::uint32_t uploader = 0;
    std::string fileName;

    bool operator==(const ShareResource&) const = default;
};

// A member as the channel status lists it.
struct MemberView {
    std::uint32_t id = 0;
    std::string nickName;
    int platform = 0;
    int joinNum = 0;

    bool operator==(const MemberView&) const = default;
};

// A room's observable state; members in order of arrival.
struct ChannelStatus {
    std::vector<MemberView> users;
    int channelModel = 0;
    std::uint32_t shareId = 0;
    std::uint32_t masterId = 0;
    int videoEncode = 2;
    std::vector<ShareResource> resources;
    std::string whiteBoardId;
};

// What an operation did: whether the room's state changed, and the room's
// state right after it (none when the room does not exist, or no longer).
struct Outcome {
    bool changed = false;
    std::optional<ChannelStatus> status;
};

struct JoinRequest {
    std::uint32_t id = 0;
    std::string nickName;
    int platform = 0;
    bool isMaster = false;
};

enum class JoinResult {
    Joined,    // a new member
    Rejoined,  // already a member; details refreshed
    Full,      // refused: the member limit is reached
};

struct JoinOutcome {
    JoinResult result = JoinResult::Full;
    int joinNum = -1;  // the member's join number; -1 when refused
    Outcome outcome;
};

struct QuitOutcome {
    std::vector<std::uint32_t> left;  // the ids that were members, in request order
    Outcome outcome;
};

// Members removed by the alive time-out in one room.
struct Expiry {
    std::string room;
    std::vector<std::uint32_t> left;
    Outcome outcome;
};

struct RoomSettings {
    int memberLimit = 5;  // at least 1
    std::chrono::steady_clock::duration aliveTimeout = std::chrono::seconds(45);
};

class RoomState {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kDefaultVideoEncode = 2;

    // Precondition: settings.memberLimit >= 1, settings.aliveTimeout > 0.
    // `clock` defaults to the steady clock; tests pass a manual one.
    explicit RoomState(RoomSettings settings, Clock clock = {});

    JoinOutcome Join(const std::string& room, const JoinRequest& request);
    // Removes the listed members; ids that are not members are skipped.
    QuitOutcome Quit(const std::string& room, const std::vector<std::uint32_t>& ids);
    // None when the room does not exist.
    std::optional<ChannelStatus> Status(const std::string& room) const;

    // Mode and sharer together; refused unless mode is 0..2 and the sharer a
    // member.
    Outcome SetMode(const std::string& room, int channelModel, std::uint32_t shareId);
    Outcome SetSharer(const std::string& room, std::uint32_t shareId);
    Outcome SetHost(const std::string& room, std::uint32_t masterId);
    Outcome SetVideoEncode(const std::string& room, int index);
    // Appends a file to the room's list unless its url is listed already.
    Outcome AddResource(const std::string& room, const ShareResource& resource);

    // An alive message; false when the sender is not a member of that room.
    bool Alive(const std::string& room, std::uint32_t id);
    // Restarts every member's alive time-out, for when alive messages could
    // not have arrived (the server was away from the broker).
    void ForgiveSilence();
    // Removes every member whose alive time-out has run out.
    std::vector<Expiry> ExpireSilent();

    // The rooms as a JSON object keyed by room code (see the rules above).
    nlohmann::json SaveRooms() const;
    // Replaces the rooms with saved ones; fails, changing nothing, when the
    // object is not what SaveRooms writes or breaks a rule of a room (no
    // members, a sharer or host who is no member, a mode or encoder index out
    // of range, an id or join number twice).
    platform::files::Status LoadRooms(const nlohmann::json& rooms);
    std::size_t RoomCount() const;

private:
    struct Member {
        MemberView view;
        bool isMaster = false;
        std::chrono::steady_clock::time_point lastAlive;
    };
    struct Room {
        std::vector<Member> members;  // in order of arrival
        int channelModel = 0;
        std::uint32_t shareId = 0;
        std::uint32_t masterId = 0;
        bool hostClaimed = false;  // the host holds the role by claim or hand-over
        int videoEncode = kDefaultVideoEncode;
        std::vector<ShareResource> resources;
        std::string whiteBoardId;

        Member* Find(std::uint32_t id);
        bool Has(std::uint32_t id) const;
    };

    // Precondition: m_mutex held.
    std::string NewWhiteboardId();
    static ChannelStatus Snapshot(const Room& room);
    // Removes one member and hands its roles over; true when it was a member.
    static bool RemoveMember(Room& room, std::uint32_t id);
    // Applies `change` to an existing room and reports what it did.
    Outcome Change(const std::string& room, const std::function<bool(Room&)>& change);

    const RoomSettings m_settings;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Room> m_rooms;  // guarded by m_mutex
    std::mt19937_64 m_random;             // guarded by m_mutex
};

}  // namespace servers::meeting
