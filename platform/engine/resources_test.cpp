/*
 * Checks scene loading, object lookup, asset registration and both kinds of singleton against a
 * running engine. The tests drive time by hand: Step() advances the engine a frame, so what is
 * asserted before it shows the deferred state and what follows shows the result. Lifecycle order
 * is read from a journal that the probe components write to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene.h"
#include "platform/engine/singleton.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/probe_component.h"

using engine::GameObject;
using engine::Ref;
using engine::SceneManager;
using testing::ElementsAre;
using testing_support::Journal;
using testing_support::ProbeComponent;

namespace {

class ScenesTest : public testing_support::EngineFixture {
protected:
    // Shared by the probes of a test, so callbacks of different objects end up in one ordered
    // list.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(ScenesTest, LoadSceneReplacesTheSceneAtEndOfFrameAndKeepsDontDestroyObjects) {
    SceneManager::RegisterScene("CoreScene", [this](engine::Scene&) {
        GameObject::Create("Root")->AddComponent<ProbeComponent>(journal);
    });
    GameObject* old = GameObject::Create("old");
    old->AddComponent<ProbeComponent>(journal);
    GameObject* kept = GameObject::Create("kept");
    engine::DontDestroyOnLoad(kept);
    std::vector<std::string> loaded;
    SceneManager::AddSceneLoaded([&](engine::Scene& s) { loaded.push_back(s.name()); });
    // Drops what "old" wrote while it was set up, so the list below covers only the load.
    journal->clear();

    ASSERT_TRUE(SceneManager::LoadScene("CoreScene"));
    EXPECT_NE(GameObject::Find("old"), nullptr);  // not before the end of the frame
    Step();
    // The outgoing scene still gets its full frame, and its objects are torn down before the new
    // scene is built. Root has no Start yet because it was created after that part of the frame
    // had passed.
    EXPECT_THAT(*journal, ElementsAre("old.Start", "old.Update", "old.LateUpdate", "old.OnDisable",
                                      "old.OnDestroy", "Root.Awake", "Root.OnEnable"));
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "CoreScene");
    EXPECT_THAT(loaded, ElementsAre("CoreScene"));
    EXPECT_EQ(GameObject::Find("old"), nullptr);
    // Comparing pointers shows that the same object survived, not a new one of that name.
    EXPECT_EQ(GameObject::Find("kept"), kept);
    EXPECT_NE(GameObject::Find("Root"), nullptr);
}

TEST_F(ScenesTest, UnknownSceneIsRefusedAndLogged) {
    EXPECT_FALSE(SceneManager::LoadScene("Nowhere"));
    EXPECT_FALSE(SceneManager::IsLoadPending());
    EXPECT_THAT(logs(), testing_support::HasLogContaining("Nowhere"));
}

TEST_F(ScenesTest, FindByNameAndPathSeesActiveObjectsOnly) {
    GameObject* canvas = GameObject::Create("Canvas");
    GameObject* panel = GameObject::Create("Panel", canvas->transform());
    GameObject* button = GameObject::Create("ok", panel->transform());
    EXPECT_EQ(GameObject::Find("ok"), button);
    EXPECT_EQ(GameObject::Find("Canvas/Panel/ok"), button);
    EXPECT_EQ(GameObject::Find("Panel/ok"), nullptr);  // a path starts at a root
    panel->SetActive(false);
    EXPECT_EQ(GameObject::Find("ok"), nullptr);
    // Transform::Find takes a path relative to its own transform, hence no "Canvas/" here.
    EXPECT_EQ(canvas->transform()->Find("Panel/ok"), button->transform());  // inactive too
}

TEST_F(ScenesTest, LoadAsyncCompletesInALaterFrame) {
    engine::Resources::Register("prefabs/Thing", [](GameObject&) {});
    auto task = engine::Resources::LoadAsync("prefabs/Thing");
    EXPECT_FALSE(task.IsDone());
    Step();
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result()->path(), "prefabs/Thing");
    auto missing = engine::Resources::LoadAsync("prefabs/None");
    Step();
    // An unregistered path still completes the task, with null, so a waiting caller is not left
    // hanging.
    EXPECT_EQ(missing.Result(), nullptr);
}

TEST_F(ScenesTest, AssetsAreTypedByPath) {
    engine::Resources::RegisterAsset("data/n", std::make_shared<int>(7));
    EXPECT_EQ(*engine::Resources::LoadAsset<int>("data/n"), 7);
    // Asking for another type gives null rather than a reinterpreted pointer.
    EXPECT_EQ(engine::Resources::LoadAsset<std::string>("data/n"), nullptr);
}

class Manager : public engine::SingletonComponent<Manager> {
public:
    // Counts the OnInstance calls, so the tests can tell one initialisation from a repeated one.
    int instanced = 0;

protected:
    void OnInstance() override { ++instanced; }
};

TEST_F(ScenesTest, SingletonComponentFindsOrCreatesAndRenewsAfterDestroy) {
    Manager* created = Manager::Instance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->gameObject()->name(), "Manager");
    EXPECT_EQ(Manager::Instance(), created);
    EXPECT_EQ(created->instanced, 1);

    // Immediate destruction matters here: the next Instance() must not find the old manager, and
    // no frame is stepped in between.
    engine::DestroyImmediate(created->gameObject());
    Manager* existing = GameObject::Create("holder")->AddComponent<Manager>();
    // A component added by hand is adopted as the instance instead of a second one being created,
    // and OnInstance has run just once for it.
    EXPECT_EQ(Manager::Instance(), existing);
    EXPECT_EQ(existing->instanced, 1);
}

struct Counter : engine::Singleton<Counter> {
    int value = 0;
};

TEST_F(ScenesTest, SingletonIsOneObjectUntilStaticsReset) {
    Counter::Instance().value = 5;
    EXPECT_EQ(Counter::Instance().value, 5);
    EXPECT_EQ(&Counter::Instance(), &Counter::Instance());
    engine::Statics::ResetAll();
    // The 5 written earlier is gone, so the singleton has started again from its initial value.
    EXPECT_EQ(Counter::Instance().value, 0);
}

}  // namespace
