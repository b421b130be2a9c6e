/*
 * Exercises the room rules through the public interface of RoomState: each test builds its own
 * object, drives it with joins, quits and changes, and compares the returned copies with a later
 * Status call. Steps within a test build on one another, so moving or dropping one shifts the
 * expected hosts, sharers, join numbers and times after it. Tests of the alive time-out pass in a
 * hand-moved clock, so no real waiting is involved; the others run on the default clock and finish
 * far inside the 45 second time-out. Fatal ASSERT checks generally stand where a later line would
 * dereference an optional or index a list.
 */
#include "servers/meeting/room_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace servers::meeting {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock the test moves by hand.
struct ManualClock {
    // Starts at the epoch of the steady clock, so the times noted in the tests below are simply
    // the sum of the steps added so far.
    TimePoint now{};
    // The returned function holds a pointer to this object, not a copy of the time, which is how
    // later changes to now reach a RoomState already built. The clock must therefore outlive that
    // RoomState and stay at its address; the tests declare it first so that it is destroyed last.
    RoomState::Clock Function() {
        return [this] { return now; };
    }
};

// Keeps the order of the status list, so comparing the result with a literal vector checks the
// order of arrival as well as who is present.
std::vector<std::uint32_t> Ids(const ChannelStatus& status) {
    std::vector<std::uint32_t> ids;
    for (const MemberView& user : status.users) ids.push_back(user.id);
    return ids;
}

// The nick name is derived from the id (7 gives "user7") and the platform is 0, so tests that care
// about either of them spell out the request instead.
JoinRequest Member(std::uint32_t id, bool isMaster = false) {
    return {id, "user" + std::to_string(id), 0, isMaster};
}

// Uses id 42 rather than 0 or 1, so a sharer or host left at its default of 0, or filled with the
// join number, would not pass for the right answer.
TEST(RoomState, FreshRoomMakesTheFirstMemberHostAndSharerInCameraMode) {
    RoomState rooms(RoomSettings{});
    JoinOutcome first = rooms.Join("A1", {42, "Ann", 1, false});
    ASSERT_EQ(first.result, JoinResult::Joined);
    EXPECT_EQ(first.joinNum, 0);
    EXPECT_TRUE(first.outcome.changed);
    ASSERT_TRUE(first.outcome.status);
    // Refers into the local variable first, which is a copy of the room's state, so the calls
    // further down do not alter what is read here.
    const ChannelStatus& status = *first.outcome.status;
    ASSERT_EQ(status.users.size(), 1u);
    EXPECT_EQ(status.users[0], (MemberView{42, "Ann", 1, 0}));
    EXPECT_EQ(status.channelModel, 0);
    EXPECT_EQ(status.shareId, 42u);
    EXPECT_EQ(status.masterId, 42u);
    EXPECT_EQ(status.videoEncode, 2);
    EXPECT_TRUE(status.resources.empty());
    EXPECT_EQ(status.whiteBoardId.size(), 32u);

    // The whiteboard id lasts as long as the room, and each room has its own.
    const std::string board = status.whiteBoardId;
    // A second member and a change of both mode and sharer come between the two readings of the
    // whiteboard id, to show that neither a join nor a mode change draws a new one.
    rooms.Join("A1", Member(43));
    (void)rooms.SetMode("A1", 2, 43);
    EXPECT_EQ(rooms.Status("A1")->whiteBoardId, board);
    // Id 42 is already a member of A1; the same id may sit in two rooms at once, and membership is
    // looked up per room.
    EXPECT_NE(rooms.Join("B2", Member(42)).outcome.status->whiteBoardId, board);

    // Rooms are independent.
    EXPECT_EQ(Ids(*rooms.Status("B2")), (std::vector<std::uint32_t>{42}));
    EXPECT_EQ(Ids(*rooms.Status("A1")), (std::vector<std::uint32_t>{42, 43}));
    EXPECT_FALSE(rooms.Status("C3"));
}

// Traces the smallest-free-number rule. With 0, 1 and 2 taken, 11 leaves and frees 1, which 13
// gets; 14 then finds 0, 1 and 2 taken and gets 3. When 10 and 12 leave, 0 and 2 are free, so 15
// gets 0 and 16 gets 2.
TEST(RoomState, JoinNumbersCountFromZeroAndReuseFreedOnes) {
    RoomState rooms(RoomSettings{});
    EXPECT_EQ(rooms.Join("A1", Member(10)).joinNum, 0);
    EXPECT_EQ(rooms.Join("A1", Member(11)).joinNum, 1);
    EXPECT_EQ(rooms.Join("A1", Member(12)).joinNum, 2);
    EXPECT_EQ(rooms.Quit("A1", {11}).left, (std::vector<std::uint32_t>{11}));
    EXPECT_EQ(rooms.Join("A1", Member(13)).joinNum, 1);
    EXPECT_EQ(rooms.Join("A1", Member(14)).joinNum, 3);
    (void)rooms.Quit("A1", {10, 12});
    EXPECT_EQ(rooms.Join("A1", Member(15)).joinNum, 0);
    EXPECT_EQ(rooms.Join("A1", Member(16)).joinNum, 2);

    // The list keeps the order of arrival, whatever the numbers.
    const ChannelStatus status = *rooms.Status("A1");
    // Position and number are independent: 13 now stands first with number 1, while 15 holds
    // number 0 in third place. Code that sorted members by join number would break the rule that
    // roles pass to the earliest arrival.
    std::vector<int> numbers;
    for (const MemberView& user : status.users) numbers.push_back(user.joinNum);
    EXPECT_EQ(Ids(status), (std::vector<std::uint32_t>{13, 14, 15, 16}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 0, 2}));
}

TEST(RoomState, HostIsTheFirstMasterElseTheFirstMember) {
    struct Case {
        const char* name;
        std::vector<JoinRequest> joins;
        std::uint32_t host;
    };
    // The rows cover the claim rule: a host that merely came first yields to a master joining
    // later, but once a claim has been made a further master changes nothing. In the last row 2
    // takes over from 1, and 3 then finds the role claimed.
    const Case cases[] = {
        {"nobody claims", {Member(1), Member(2), Member(3)}, 1},
        {"the first claims", {Member(1, true), Member(2), Member(3, true)}, 1},
        {"a later one claims", {Member(1), Member(2, true), Member(3)}, 2},
        {"the first claim wins", {Member(1), Member(2, true), Member(3, true)}, 2},
    };
    // A new RoomState for each row keeps a claim made in one row from deciding the next.
    for (const Case& c : cases) {
        RoomState rooms(RoomSettings{});
        for (const JoinRequest& join : c.joins) rooms.Join("A1", join);
        ChannelStatus status = *rooms.Status("A1");
        EXPECT_EQ(status.masterId, c.host) << c.name;
        // Sharing stays with the first member: a claim moves only the host.
        EXPECT_EQ(status.shareId, 1u) << c.name;
    }

    // A host named on purpose keeps the role when a master joins later.
    RoomState rooms(RoomSettings{});
    rooms.Join("A1", Member(1));
    rooms.Join("A1", Member(2));
    // Naming the host counts as a claim. Without this call member 1 would hold the role only by
    // coming first, and member 3 would take it on joining.
    EXPECT_TRUE(rooms.SetHost("A1", 2).changed);
    rooms.Join("A1", Member(3, true));
    EXPECT_EQ(rooms.Status("A1")->masterId, 2u);
}

TEST(RoomState, MemberLimitRefusesWithoutChangingTheRoom) {
    // Sets only the member limit; the time-out keeps its default.
    RoomState rooms(RoomSettings{2});
    rooms.Join("A1", Member(1));
    rooms.Join("A1", Member(2));
    // The refused request asks to be master while host 1 holds the role only by coming first, the
    // one situation in which a join moves it. A limit check made after the role change would show
    // up as host 3.
    JoinOutcome refused = rooms.Join("A1", Member(3, true));
    EXPECT_EQ(refused.result, JoinResult::Full);
    EXPECT_EQ(refused.joinNum, -1);
    EXPECT_FALSE(refused.outcome.changed);
    ChannelStatus status = *rooms.Status("A1");
    EXPECT_EQ(Ids(status), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(status.masterId, 1u) << "a refused master claims nothing";

    // A member joining again takes no second seat, keeps its number and
    // brings its new details along.
    JoinOutcome again = rooms.Join("A1", {2, "renamed", 2, false});
    EXPECT_EQ(again.result, JoinResult::Rejoined);
    EXPECT_EQ(again.joinNum, 1);
    EXPECT_TRUE(again.outcome.changed);
    EXPECT_EQ(again.outcome.status->users.at(1), (MemberView{2, "renamed", 2, 1}));
    // Repeating the same details is still accepted as a rejoin, but changed reports a difference
    // in the room's state, and here there is none.
    EXPECT_FALSE(rooms.Join("A1", {2, "renamed", 2, false}).outcome.changed);

    // A freed seat can be taken; the limit is per room.
    (void)rooms.Quit("A1", {1});
    // Member 2 is left alone in A1, so one of the two seats is open again; B2 counts its own
    // members from zero.
    EXPECT_EQ(rooms.Join("A1", Member(3)).result, JoinResult::Joined);
    EXPECT_EQ(rooms.Join("B2", Member(4)).result, JoinResult::Joined);
}

// Arrival order is 1, 2, 3, 4 and nobody joins as master, so 1 starts with both roles. Each
// departure below removes one more member until only 2 remains, which is why 2 is the expected
// heir throughout.
TEST(RoomState, DepartingHostAndSharerHandTheirRolesOver) {
    RoomState rooms(RoomSettings{});
    for (std::uint32_t id : {1u, 2u, 3u, 4u}) rooms.Join("A1", Member(id));

    // The host (also the sharer) leaves: the earliest member takes both.
    QuitOutcome quit = rooms.Quit("A1", {1});
    EXPECT_EQ(quit.left, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(quit.outcome.changed);
    EXPECT_EQ(quit.outcome.status->masterId, 2u);
    EXPECT_EQ(quit.outcome.status->shareId, 2u);

    // A sharer that is not the host hands sharing to the host; whiteboard
    // mode stays.
    ASSERT_TRUE(rooms.SetMode("A1", 2, 3).changed);
    // Only mode 1 is tied to the sharer's own screen, so the departure moves sharing from 3 to 2
    // and leaves mode 2 in place.
    ChannelStatus status = *rooms.Quit("A1", {3}).outcome.status;
    EXPECT_EQ(status.shareId, 2u);
    EXPECT_EQ(status.channelModel, 2);
    EXPECT_EQ(status.masterId, 2u);

    // Screen sharing ends with its sharer: back to the host's camera.
    ASSERT_TRUE(rooms.SetMode("A1", 1, 4).changed);
    status = *rooms.Quit("A1", {4}).outcome.status;
    EXPECT_EQ(status.shareId, 2u);
    EXPECT_EQ(status.channelModel, 0);

    // The host handed over by departure keeps the role against a later
    // master.
    rooms.Join("A1", Member(5, true));
    // Member 2 never claimed the role, yet inheriting it counts as a claim; if it counted as
    // merely being first, member 5 would now be host.
    EXPECT_EQ(rooms.Status("A1")->masterId, 2u);
}

TEST(RoomState, QuitSkipsStrangersAndTheLastDepartureForgetsTheRoom) {
    RoomState rooms(RoomSettings{});
    rooms.Join("A1", Member(1));
    rooms.Join("A1", Member(2));
    const std::string board = rooms.Status("A1")->whiteBoardId;

    // An existing room reports its status even when nobody was removed, while an unknown room
    // reports none. A caller can thus tell a request without effect from a room that is gone.
    QuitOutcome none = rooms.Quit("A1", {7, 8});
    EXPECT_TRUE(none.left.empty());
    EXPECT_FALSE(none.outcome.changed);
    EXPECT_EQ(Ids(*none.outcome.status), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(rooms.Quit("Z9", {1}).outcome.status);

    QuitOutcome last = rooms.Quit("A1", {7, 2, 1});
    // The list follows the request, 2 before 1, not the order of arrival, and leaves out the
    // stranger 7. With both members gone the room goes too, so changed is true while the status is
    // empty.
    EXPECT_EQ(last.left, (std::vector<std::uint32_t>{2, 1}));
    EXPECT_TRUE(last.outcome.changed);
    EXPECT_FALSE(last.outcome.status);
    EXPECT_FALSE(rooms.Status("A1"));

    // Coming back opens a fresh room.
    rooms.Join("A1", Member(2));
    // Moves the encoder index off its default of 2, so that reading 2 in the next room proves the
    // old settings were dropped rather than carried over.
    ASSERT_TRUE(rooms.SetVideoEncode("A1", 0).changed);
    (void)rooms.Quit("A1", {2});
    ChannelStatus fresh = *rooms.Join("A1", Member(3)).outcome.status;
    EXPECT_EQ(fresh.users.at(0).joinNum, 0);
    EXPECT_EQ(fresh.masterId, 3u);
    EXPECT_EQ(fresh.videoEncode, 2);
    EXPECT_NE(fresh.whiteBoardId, board);
}

TEST(RoomState, ChangesApplyOnlyWithValidValues) {
    RoomState rooms(RoomSettings{});
    rooms.Join("A1", Member(1));
    rooms.Join("A1", Member(2));

    struct Case {
        const char* name;
        std::function<Outcome(RoomState&)> change;
        bool changed;
        std::function<bool(const ChannelStatus&)> holds;
    };
    // The rows run in order against one room, and each starts from the state the row before left
    // behind. Refused rows therefore check that the earlier value survives: mode 3 names sharer 1,
    // so applying just the sharer half would turn shareId from 2 to 1 and fail. Insert or reorder
    // rows only with that running state in mind.
    const Case cases[] = {
        {"whiteboard by 2", [](RoomState& r) { return r.SetMode("A1", 2, 2); }, true,
         [](const ChannelStatus& s) { return s.channelModel == 2 && s.shareId == 2; }},
        {"same mode again", [](RoomState& r) { return r.SetMode("A1", 2, 2); }, false,
         [](const ChannelStatus& s) { return s.channelModel == 2 && s.shareId == 2; }},
        {"mode 3 is unknown", [](RoomState& r) { return r.SetMode("A1", 3, 1); }, false,
         [](const ChannelStatus& s) { return s.channelModel == 2 && s.shareId == 2; }},
        {"mode -1 is unknown", [](RoomState& r) { return r.SetMode("A1", -1, 1); }, false,
         [](const ChannelStatus& s) { return s.channelModel == 2; }},
        {"mode by a stranger", [](RoomState& r) { return r.SetMode("A1", 0, 9); }, false,
         [](const ChannelStatus& s) { return s.channelModel == 2 && s.shareId == 2; }},
        {"camera by 1", [](RoomState& r) { return r.SetMode("A1", 0, 1); }, true,
         [](const ChannelStatus& s) { return s.channelModel == 0 && s.shareId == 1; }},
        {"sharer 2 keeps the mode", [](RoomState& r) { return r.SetSharer("A1", 2); }, true,
         [](const ChannelStatus& s) { return s.channelModel == 0 && s.shareId == 2; }},
        {"sharer already 2", [](RoomState& r) { return r.SetSharer("A1", 2); }, false,
         [](const ChannelStatus& s) { return s.shareId == 2; }},
        {"sharer stranger", [](RoomState& r) { return r.SetSharer("A1", 9); }, false,
         [](const ChannelStatus& s) { return s.shareId == 2; }},
        {"host 2", [](RoomState& r) { return r.SetHost("A1", 2); }, true,
         [](const ChannelStatus& s) { return s.masterId == 2; }},
        {"host stranger", [](RoomState& r) { return r.SetHost("A1", 9); }, false,
         [](const ChannelStatus& s) { return s.masterId == 2; }},
        {"encoder 3", [](RoomState& r) { return r.SetVideoEncode("A1", 3); }, true,
         [](const ChannelStatus& s) { return s.videoEncode == 3; }},
        {"encoder 4 is unknown", [](RoomState& r) { return r.SetVideoEncode("A1", 4); }, false,
         [](const ChannelStatus& s) { return s.videoEncode == 3; }},
        {"encoder -1 is unknown", [](RoomState& r) { return r.SetVideoEncode("A1", -1); }, false,
         [](const ChannelStatus& s) { return s.videoEncode == 3; }},
        {"encoder 0", [](RoomState& r) { return r.SetVideoEncode("A1", 0); }, true,
         [](const ChannelStatus& s) { return s.videoEncode == 0; }},
    };
    for (const Case& c : cases) {
        Outcome outcome = c.change(rooms);
        EXPECT_EQ(outcome.changed, c.changed) << c.name;
        // A refused change in an existing room still returns the current status, and the check
        // must be fatal because the next line dereferences it.
        ASSERT_TRUE(outcome.status) << c.name;
        EXPECT_TRUE(c.holds(*outcome.status)) << c.name;
        EXPECT_TRUE(c.holds(*rooms.Status("A1"))) << c.name;
    }

    // The unary plus turns each lambda into a plain function pointer. The lambdas have distinct
    // types of their own, and the braced list needs a single element type for auto to be deduced.
    for (auto change : {+[](RoomState& r) { return r.SetMode("Z9", 0, 1); },
                        +[](RoomState& r) { return r.SetSharer("Z9", 1); },
                        +[](RoomState& r) { return r.SetHost("Z9", 1); },
                        +[](RoomState& r) { return r.SetVideoEncode("Z9", 1); }}) {
        Outcome outcome = change(rooms);
        EXPECT_FALSE(outcome.changed);
        EXPECT_FALSE(outcome.status);
    }
    EXPECT_FALSE(rooms.Status("Z9")) << "a change creates no room";
}

TEST(RoomState, SharedFilesAreListedOncePerUrl) {
    RoomState rooms(RoomSettings{});
    rooms.Join("A1", Member(1));
    const ShareResource report{"/files/a1/report.pdf", "user1", 1, "report.pdf"};
    EXPECT_TRUE(rooms.AddResource("A1", report).changed);
    // Only the url decides whether a file is listed already; a different nick name and file name
    // do not make a new entry, and the comparison with report below shows that the first entry is
    // not overwritten.
    EXPECT_FALSE(rooms.AddResource("A1", {"/files/a1/report.pdf", "other", 1, "copy.pdf"}).changed);
    EXPECT_TRUE(rooms.AddResource("A1", {"/files/a1/map.png", "user1", 1, "map.png"}).changed);
    ChannelStatus status = *rooms.Status("A1");
    ASSERT_EQ(status.resources.size(), 2u);
    EXPECT_EQ(status.resources[0], report);
    EXPECT_FALSE(rooms.AddResource("Z9", report).status);
}

// Times are counted from the start of the test: 1 and 7 join at 0 s, 2 and 3 at 10 s. The steps
// land exactly on the limit, so they also fix that a silence of 45 s, not only a longer one,
// removes a member, while 44 s does not.
TEST(RoomState, SilentMembersAreRemovedAfterTheAliveTimeout) {
    ManualClock clock;
    RoomState rooms(RoomSettings{5, 45s}, clock.Function());
    rooms.Join("A1", Member(1));
    rooms.Join("B2", Member(7));
    clock.now += 10s;
    rooms.Join("A1", Member(2));
    rooms.Join("A1", Member(3));

    clock.now += 30s;  // 40 s
    EXPECT_TRUE(rooms.Alive("A1", 1));
    // The three refusals matter for what follows: the message sent to B2 with id 1 must not
    // refresh member 7, which would otherwise outlive the check at 45 s.
    EXPECT_FALSE(rooms.Alive("A1", 9)) << "not a member";
    EXPECT_FALSE(rooms.Alive("Z9", 1)) << "no such room";
    EXPECT_FALSE(rooms.Alive("B2", 1)) << "a member of another room";
    EXPECT_TRUE(rooms.ExpireSilent().empty());

    clock.now += 5s;  // 45 s: room B2's only member is silent since its join
    std::vector<Expiry> expired = rooms.ExpireSilent();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].room, "B2");
    EXPECT_EQ(expired[0].left, (std::vector<std::uint32_t>{7}));
    EXPECT_FALSE(expired[0].outcome.status) << "the room is forgotten";
    EXPECT_FALSE(rooms.Status("B2"));

    clock.now += 5s;  // 50 s
    EXPECT_TRUE(rooms.Alive("A1", 3));
    clock.now += 5s;  // 55 s: member 2 is silent for 45 s, 1 for 15 s, 3 for 5 s
    expired = rooms.ExpireSilent();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].left, (std::vector<std::uint32_t>{2}));
    EXPECT_TRUE(expired[0].outcome.changed);
    EXPECT_EQ(Ids(*expired[0].outcome.status), (std::vector<std::uint32_t>{1, 3}));

    // Time away from the broker is not held against anyone.
    clock.now += 44s;  // 99 s: 1 would be silent for 59 s
    // Restarts the time-outs of 1 and 3 at 99 s. At 143 s both have been silent for 44 s, one
    // short of the limit; without this call the next check would have removed both.
    rooms.ForgiveSilence();
    clock.now += 44s;
    EXPECT_TRUE(rooms.ExpireSilent().empty());

    // A timed-out host hands over like a departing one.
    rooms.Alive("A1", 3);
    // Member 3 reported at 143 s, so at 144 s only member 1, silent for 45 s since the restart, is
    // due. It held both roles, and 3 inherits them.
    clock.now += 1s;
    expired = rooms.ExpireSilent();
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].left, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(expired[0].outcome.status->masterId, 3u);
    EXPECT_EQ(expired[0].outcome.status->shareId, 3u);
}

// Builds a room in which most values differ from those of a fresh one, since a field lost in
// saving would otherwise be hidden by its default. Member 2 claims the host role on joining, and
// after 1 leaves the join numbers in use are 1 and 2.
TEST(RoomState, SavedRoomsComeBackWholeWithAFreshAliveTimeout) {
    ManualClock clock;
    RoomSettings settings;
    settings.aliveTimeout = 10s;
    RoomState before(settings, clock.Function());
    before.Join("A1", Member(1));
    before.Join("A1", Member(2, true));
    before.Join("A1", Member(3));
    (void)before.Quit("A1", {1});  // join number 0 is free again, host and sharer moved
    (void)before.SetMode("A1", 2, 3);
    (void)before.SetVideoEncode("A1", 1);
    (void)before.AddResource("A1", {"/files/A1/a.pdf", "user2", 2, "a.pdf"});
    before.Join("B2", Member(9));

    clock.now += 8s;
    RoomState after(settings, clock.Function());
    // Through text, as the state file carries it.
    ASSERT_TRUE(after.LoadRooms(nlohmann::json::parse(before.SaveRooms().dump())));
    ASSERT_EQ(after.RoomCount(), 2u);
    const ChannelStatus restored = *after.Status("A1");
    const ChannelStatus original = *before.Status("A1");
    EXPECT_EQ(restored.users, original.users);
    EXPECT_EQ(restored.channelModel, 2);
    EXPECT_EQ(restored.shareId, 3u);
    EXPECT_EQ(restored.masterId, original.masterId);
    EXPECT_EQ(restored.videoEncode, 1);
    EXPECT_EQ(restored.resources, original.resources);
    EXPECT_EQ(restored.whiteBoardId, original.whiteBoardId);
    // The claimed host stays host when an "isMaster" member joins; the freed
    // join number is handed out again.
    JoinOutcome joined = after.Join("A1", Member(4, true));
    // Member 4 joins as master, so host 2 keeps the role only if the claim itself was saved along
    // with the host's id.
    EXPECT_EQ(joined.joinNum, 0);
    EXPECT_EQ(joined.outcome.status->masterId, original.masterId);

    // The time-out runs from the load, not from the last alive before it.
    clock.now += 9s;
    // This is 17 s after the original joins but 9 s after the load; carrying the old times over
    // would have emptied both rooms at the 10 s limit.
    EXPECT_TRUE(after.ExpireSilent().empty());
    EXPECT_TRUE(after.Alive("A1", 2));
    clock.now += 2s;
    std::vector<Expiry> expired = after.ExpireSilent();
    // Two seconds later 3, 4 and 9 have been silent for 11 s, and 2 for only 2 s. The rooms are
    // kept in a map ordered by code, so A1 is reported before B2.
    ASSERT_EQ(expired.size(), 2u);
    EXPECT_EQ(expired[0].room, "A1");
    EXPECT_EQ(expired[0].left, (std::vector<std::uint32_t>{3, 4}));  // 4 joined at the load
    EXPECT_EQ(expired[1].room, "B2");
}

TEST(RoomState, SavedRoomsThatBreakTheRulesAreRefusedWhole) {
    RoomState source(RoomSettings{});
    source.Join("A1", Member(1));
    source.Join("A1", Member(2));
    // Member 1 is both host and sharer here, so the rows below can spoil the second member's id
    // without also breaking the host or sharer rule.
    const nlohmann::json good = source.SaveRooms();
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
    };
    // Each function damages a copy of the valid object in one place. The id out of range is
    // 4294967298, or 2 to the power of 32 plus 2: cut down to 32 bits it would become 2, a
    // perfectly valid member, so it has to be rejected before it is narrowed.
    const Case cases[] = {
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }},
        {"no members", [](nlohmann::json& j) { j["A1"]["members"] = nlohmann::json::array(); }},
        {"a member twice", [](nlohmann::json& j) { j["A1"]["members"][1]["id"] = 1; }},
        {"a negative id", [](nlohmann::json& j) { j["A1"]["members"][1]["id"] = -2; }},
        {"an id out of range", [](nlohmann::json& j) { j["A1"]["members"][1]["id"] = 4294967298u; }},
        {"a join number twice", [](nlohmann::json& j) { j["A1"]["members"][1]["joinNum"] = 0; }},
        {"a sharer who is no member", [](nlohmann::json& j) { j["A1"]["shareId"] = 7; }},
        {"a host who is no member", [](nlohmann::json& j) { j["A1"]["masterId"] = 7; }},
        {"mode 3", [](nlohmann::json& j) { j["A1"]["channelModel"] = 3; }},
        {"encoder 4", [](nlohmann::json& j) { j["A1"]["videoEncode"] = 4; }},
        {"a missing member", [](nlohmann::json& j) { j["A1"].erase("whiteBoardId"); }},
        {"a nick name that is no text", [](nlohmann::json& j) { j["A1"]["members"][0]["nickName"] = 5; }},
    };
    for (const Case& c : cases) {
        RoomState target(RoomSettings{});
        // Gives the target a room the saved object does not contain, so that a partial or complete
        // replacement leaves a trace.
        target.Join("Z9", Member(5));
        nlohmann::json spoilt = good;
        c.spoil(spoilt);
        EXPECT_FALSE(target.LoadRooms(spoilt)) << c.name;
        // Nothing changed.
        EXPECT_EQ(target.RoomCount(), 1u) << c.name;
        // The count alone would not notice a full replacement, since the saved object also holds
        // one room; finding Z9 still there does. The count in turn catches A1 being added beside
        // it.
        EXPECT_TRUE(target.Status("Z9")) << c.name;
    }
}

}  // namespace
}  // namespace servers::meeting
