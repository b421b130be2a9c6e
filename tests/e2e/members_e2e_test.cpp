// The members panel used by the host as a person would: taps through the UI
// of a real kavrin process.

#include <gtest/gtest.h>

#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::MeetingRig;

namespace {

std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

// Opens the members panel, then the action pop-up of the guest's line, then
// `action` in it, then confirms the question.
std::vector<std::string> HostScript(const std::string& action) {
    // The guest's line exists once the guest is in; each tap waits for its
    // element, so a slow machine only makes the run slower.
    return {At(6, R"("tap": "*/Menu/UsersBtn", "wait": 30)"),
            At(6, R"("tap": "*/UserPanel/Content/User_2/MoreBtn", "wait": 30)"),
            At(6, "\"tap\": \"*/UserPanel/MorePanel/" + action + "\", \"wait\": 30"),
            At(6, R"("tap": "*/MessageBox(Clone)/Panel/ok", "wait": 30)")};
}

bool TapRefused(const Client& c) { return c.HasLogContaining("script tap: ") || c.HasLogContaining("cannot tap"); }

TEST(MembersE2E, TheHostRemovesTheGuestThroughTheMembersPanel) {
    MeetingRig rig;
    rig.Start();
    Client& host = rig.Join({.id = 1, .nick = "Ana", .caller = true, .script = HostScript("RemoveBtn")});
    Client& guest = rig.Join({.id = 2, .nick = "Ben"});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };
    EXPECT_EQ(guest.process.Wait(90s), 0) << dump();
    EXPECT_TRUE(guest.HasHostToast("你已被移除会议")) << dump();
    EXPECT_FALSE(TapRefused(host)) << host.Dump();
    EXPECT_EQ(host.Events("tap").size(), 4u) << host.Dump();
}

TEST(MembersE2E, TheHostHandsTheRoleOverThroughTheMembersPanel) {
    MeetingRig rig;
    rig.UseBackend({{"ben", "ben-password", 2, "Ben"}});
    rig.Start();
    rig.StartRelay();
    Client& host = rig.Join({.id = 1, .nick = "Ana", .caller = true, .script = HostScript("MasterBtn")});
    // The guest comes in through the development launcher: it logs in to the
    // backend and joins as the user the backend names.
    Client& guest = rig.Join({.id = 2, .nick = "Ben", .loginUser = "ben", .loginPassword = "ben-password"});
    auto dump = [&] { return host.Dump() + guest.Dump() + rig.server().Output(); };
    ASSERT_TRUE(MeetingRig::WaitFor(
        [&] {
            auto s = guest.LastState();
            return s && (*s)["masterId"] == 2;
        },
        90s))
        << dump();
    EXPECT_TRUE(guest.HasNotice("banner", "你已成为主持人")) << guest.Dump();
    EXPECT_FALSE(TapRefused(host)) << host.Dump();
}

}  // namespace
