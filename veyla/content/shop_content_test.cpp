/*
 * Tests that run shop content placement against the engine fixture, with in-memory templates
 * instead of installed packages. Most of them set the records, start a placement by event or
 * direct call, run some frames, and then check the shared object list, the AR space's children and
 * the captured log. The log carries a frame number per entry, which is how the
 * one-object-per-frame pacing is proved. The last test leaves the shop aside and checks how a
 * single object is prepared.
 */
#include "veyla/content/shop_content.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/ar_object.h"
#include "veyla/content/ar_object_utilities.h"
#include "veyla/content/content_utils.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"

namespace veyla::content {
namespace {

using engine::GameObject;
using engine::Vector3;
using testing_support::HasLog;
using testing_support::LogCount;

// Wires a ShopContent to members the tests can change: its callbacks capture the fixture, so
// records and templates are read when a placement asks for them, not when SetUp runs.
class ShopContentTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        space = GameObject::Create("ARSpace")->AddComponent<ARSpace>();
        // The space sits away from the origin so that local and world positions differ; a record
        // placed in world space by mistake would then be noticed.
        space->transform()->SetPosition({10, 0, 0});
        for (const char* name : {"Chair", "Lamp"}) {
            templates[name] = std::make_shared<engine::Template>(std::string("content/") + name, [](GameObject& root) {
                auto* body = GameObject::Create("Body", root.transform());
                auto* renderer = body->AddComponent<engine::MeshRenderer>();
                auto material = engine::Material::Create("Hidden/InternalErrorShader");
                // A queue value set by hand, so that a test can tell whether re-binding the shader
                // keeps it.
                material->SetRenderQueue(2450);
                renderer->SetSharedMaterial(material);
            });
        }
        shop = GameObject::Create("MainPageView")->AddComponent<ShopContent>();
        shop->resources = [this](const std::string& name) -> engine::TemplatePtr {
            // Counted before the search, so names without a template are counted too.
            ++lookups[name];
            auto it = templates.find(name);
            return it == templates.end() ? nullptr : it->second;
        };
        shop->placements = [this] { return records; };
    }

    // Frame number at which each placed object was created.
    std::vector<int> CreationFrames() {
        std::vector<int> frames;
        for (const auto& entry : logs().Entries()) {
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // content name after the prefix does not matter.
            if (entry.text.rfind("***************加载模型资源*************** ", 0) == 0) frames.push_back(entry.frame);
        }
        return frames;
    }

    ARSpace* space = nullptr;
    ShopContent* shop = nullptr;
    std::map<std::string, engine::TemplatePtr> templates;
    std::map<std::string, int> lookups;
    // No value means the shop's placements are not known, which differs from a known but empty
    // list.
    std::optional<std::vector<PlacementRecord>> records;
};

TEST_F(ShopContentTest, ContentNamesStopAtTheFirstParenthesis) {
    // The last case starts with the parenthesis, so nothing is left in front of it and the name is
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Chair(Clone)", "Chair"}, {"Desk", "Desk"}, {"Lamp(1)(2)", "Lamp"}, {"(Clone)", ""}};
    for (auto [in, out] : cases) EXPECT_EQ(ShopContent::ContentName(in), out) << in;
}

TEST_F(ShopContentTest, PlacesOneObjectPerFrameAndSkipsMissingContentInTheSameFrame) {
    // The missing name stands between two good ones, so both the skip and the carrying on after it
    // are exercised.
    records = std::vector<PlacementRecord>{
        {"Chair(Clone)", {1, 0, 2}, {2, 2, 2}, engine::Quaternion::Euler(0, 90, 0)},
        {"Missing", {}, {1, 1, 1}, {}},
        {"Lamp", {0, 1, 0}, {1, 1, 1}, {}},
    };
    Step();
    EventManager::DispatchEvent(EventManagerType::LoadModelAndNavigation);
    RunFor(0.2);

    ASSERT_EQ(ShopContent::gameObjectsList().size(), 2u);
    GameObject* chair = ShopContent::gameObjectsList()[0].get();
    GameObject* lamp = ShopContent::gameObjectsList()[1].get();
    EXPECT_EQ(chair->name(), "Chair(Clone)");
    EXPECT_EQ(chair->transform()->parent(), space->transform());
    EXPECT_EQ(chair->transform()->localPosition(), Vector3(1, 0, 2));
    EXPECT_EQ(chair->transform()->localScale(), Vector3(2, 2, 2));
    // World position is the space's offset plus the local one: 10 + 1 = 11 on x.
    EXPECT_EQ(chair->transform()->position(), Vector3(11, 0, 2));
    // The record says plain "Lamp", so the "(Clone)" suffix comes from creating the instance and
    // not from the record's prefabName.
    EXPECT_EQ(lamp->name(), "Lamp(Clone)");
    EXPECT_EQ(LogCount(logs(), "本地或云端不存在模型Missing"), 1u);
    EXPECT_THAT(logs(), HasLog("***************加载模型资源*************** Chair"));
    EXPECT_THAT(logs(), HasLog("ReplaceEditorStandardShader:Chair(Clone)！！！！"));
    const std::vector<int> frames = CreationFrames();
    ASSERT_EQ(frames.size(), 2u);
    // Three records but only two frames: had the missing one used up a frame, the difference would
    // be 2.
    EXPECT_EQ(frames[1], frames[0] + 1);
    for (const auto& entry : logs().Entries()) {
        if (entry.text == "本地或云端不存在模型Missing") {
            // The wait follows a created object, so the missing name is reached only when the
            // routine resumes, in the frame that goes on to create the lamp.
            EXPECT_EQ(entry.frame, frames[1]);
        }
    }
    EXPECT_FALSE(shop->placing());

    // The materials were re-bound to the standard shader, queue kept.
    auto material = chair->transform()->Find("Body")->gameObject()->GetComponent<engine::MeshRenderer>()->sharedMaterial();
    EXPECT_EQ(material->shader()->name(), "Standard");
    EXPECT_EQ(material->renderQueue(), 2450);

    // Placed objects hide until the AR objects are shown.
    EXPECT_FALSE(chair->activeSelf());
    EXPECT_FALSE(lamp->activeSelf());
    ARObjectsManager::ShowObjects(*shop, 0.0f);
    RunFor(0.1);
    EXPECT_TRUE(chair->activeSelf());
    EXPECT_TRUE(lamp->activeSelf());
}

TEST_F(ShopContentTest, PlacingAgainReplacesEverythingEvenMidway) {
    // Only names are given; position, scale and rotation keep the record's defaults.
    records = std::vector<PlacementRecord>{{"Chair"}, {"Lamp"}, {"Chair"}};
    EventManager::DispatchEvent(EventManagerType::LoadModelAndNavigation);
    Step();
    // Makes sure the second event really arrives while records are still waiting; otherwise the
    // test would cover only a finished placement.
    ASSERT_TRUE(shop->placing());
    EventManager::DispatchEvent(EventManagerType::LoadModelAndNavigation);
    RunFor(0.2);
    EXPECT_EQ(ShopContent::gameObjectsList().size(), 3u);
    // Counting the children as well as the list catches an object of the first run that was
    // dropped from the list but left in the scene.
    EXPECT_EQ(space->transform()->childCount(), 3);
}

TEST_F(ShopContentTest, WithoutTheShopsPlacementsNothingIsPlaced) {
    records.reset();
    shop->LoadModelAndNavigation();
    EXPECT_THAT(logs(), HasLog("未获取到模型列表数据"));
    EXPECT_FALSE(shop->placing());
    // No lookup at all shows that the placement ended before it reached any record.
    EXPECT_TRUE(lookups.empty());
}

TEST_F(ShopContentTest, PreparingAnObjectReplacesItsARObject) {
    GameObject* go = GameObject::Create("Sign");
    auto* old = go->AddComponent<ARObject>();
    // Serves as a marker: a new ARObject has false here, so the value tells the old component from
    // its replacement.
    old->startAsActive = true;
    // Adding the ARObject alone already brought the utilities component, so preparation must not
    // leave a second one behind.
    ASSERT_NE(go->GetComponent<ARObjectUtilities>(), nullptr);
    Utils::CheckARObjectScripts(go);
    auto objects = go->GetComponents<ARObject>();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(objects[0]->startAsActive);  // a fresh one (the old one started active)
    EXPECT_EQ(go->GetComponents<ARObjectUtilities>().size(), 1u);
    Step();
    EXPECT_THAT(logs(), HasLog("arObject:Sign"));
    EXPECT_FALSE(go->activeSelf());
}

}  // namespace
}  // namespace veyla::content
