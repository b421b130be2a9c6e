/*
 * Runs the player through engine frames with a one-second clip that lifts an Arm child by 2 and
 * has an event at each end, while a listener on the player's object records what it hears. One
 * test starts the clip by name and plays it once, the other lets enabling start it and loops it.
 * Both count on the first frame staying at time 0.
 */
#include "platform/engine/animation_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"

namespace engine {
namespace {

class Listener : public Component, public AnimationEventReceiver {
  public:
    std::vector<std::pair<std::string, double>> heard;
    void OnAnimationEvent(const std::string& name) override { heard.emplace_back(name, Time::time()); }
};

class AnimationPlayerTest : public testing_support::EngineFixture {};

std::shared_ptr<AnimationClip> Lift(bool loop) {
    auto clip = std::make_shared<AnimationClip>();
    clip->name = "Lift";
    clip->length = 1.0f;
    clip->loop = loop;
    // The height is twice the clip time, so a sampled y tells how far the clip has run.
    clip->tracks.push_back({"Arm", AnimationTrack::Property::LocalPosition, {{0, {0, 0, 0}}, {1, {0, 2, 0}}}});
    clip->events = {{0.0f, "OnPlayStart"}, {1.0f, "OnPlayEnd"}};
    return clip;
}

TEST_F(AnimationPlayerTest, PlaysAClipMovingItsObjectsAndDeliveringItsEvents) {
    GameObject* go = GameObject::Create("Mech");
    GameObject* arm = GameObject::Create("Arm", go->transform());
    auto* listener = go->AddComponent<Listener>();
    auto* player = go->AddComponent<AnimationPlayer>();
    player->playAutomatically = false;
    player->AddClip(Lift(false));
    EXPECT_FALSE(player->Play("Missing"));
    ASSERT_TRUE(player->Play());
    Step(0.25);
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(listener->heard[0].first, "OnPlayStart");
    // Two more steps reach 0.5 s, halfway to y 2.
    RunFor(0.5, 0.25);
    EXPECT_NEAR(arm->transform()->localPosition().y, 1.0f, 1e-4f);
    EXPECT_TRUE(player->isPlaying());
    // Runs past the end: the clip stops at 1 s and the frames left over deliver nothing more.
    RunFor(1.0, 0.25);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(arm->transform()->localPosition().y, 2.0f, 1e-5f);
    ASSERT_EQ(listener->heard.size(), 2u);
    EXPECT_EQ(listener->heard[1].first, "OnPlayEnd");
}

TEST_F(AnimationPlayerTest, EnablingPlaysAutomaticallyAndALoopWraps) {
    GameObject* go = GameObject::Create("Mech");
    GameObject::Create("Arm", go->transform());
    auto* listener = go->AddComponent<Listener>();
    auto* player = go->AddComponent<AnimationPlayer>();
    // The player has no clip yet when it is added, so it has to be enabled again after AddClip to
    // start by itself.
    player->SetEnabled(false);
    player->AddClip(Lift(true));
    player->SetEnabled(true);
    EXPECT_TRUE(player->isPlaying());
    // The first frame adds no time, so about 2.4 s are played: past the second wrap and well short
    // of a third.
    RunFor(2.6, 0.2);
    EXPECT_TRUE(player->isPlaying());
    // Starts at 0, 1 and 2 s; ends at 1 and 2 s.
    int starts = 0, ends = 0;
    for (const auto& [name, at] : listener->heard) (name == "OnPlayStart" ? starts : ends)++;
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(ends, 2);
    player->SetEnabled(false);
    EXPECT_FALSE(player->isPlaying());
}

}  // namespace
}  // namespace engine
