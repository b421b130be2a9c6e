/*
 * Checks that captured images, their records and the maps built from them last on disk under one
 * root folder. Each test writes through a Workspace opened on an empty root, and two of them then
 * open a second Workspace on the same folder, so what that one reports has to come from the files
 * and not from memory. Captures go into a numbered bank, CreateMap takes a snapshot of a bank, and
 * RestoreImages copies the snapshot back. Open comes before the other calls on each object.
 */
#include "servers/localization/workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace servers::localization {
namespace {

namespace fs = std::filesystem;

class WorkspaceTest : public ::testing::Test {
  protected:
    // The process id and test name keep concurrent test processes apart. The folder is removed
    // first because a run that ended early may have left one under the same name, and its files
    // would shift the numbering.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("orvel_ws_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The x position equals the index, so a test can tell which record came back. The rotation has
    // unit length, since 0.7071 squared twice adds up to 1.
    static CaptureRecord Capture(int index, bool anchor) {
        CaptureRecord r;
        r.index = index;
        r.anchor = anchor;
        r.position = {1.0 * index, 1.5, 2};
        r.rotation = {0, 0.7071067811865476, 0, 0.7071067811865476};
        r.intrinsics = {500, 500, 320, 240};
        r.latitude = 47.5;
        return r;
    }

    fs::path m_root;
};

const platform::files::Bytes kImage{0xff, 0xd8, 0xff, 0xd9};

TEST_F(WorkspaceTest, CapturesKeepTheirOrderAndRecords) {
    Workspace ws(m_root);
    ASSERT_TRUE(ws.Open());
    auto a = ws.AddCapture(0, Capture(0, true), kImage);
    auto b = ws.AddCapture(0, Capture(1, false), kImage);
    ASSERT_TRUE(a && b);
    // File numbers count from 1 and do not follow the record's index: index 0 lands in
    // 00000001.jpg.
    EXPECT_EQ(*a, "bank-0/00000001.jpg");
    EXPECT_EQ(*b, "bank-0/00000002.jpg");
    EXPECT_EQ(ws.CaptureCount(0), 2u);
    EXPECT_EQ(ws.CaptureCount(1), 0u);

    // A new workspace object on the same folder continues the numbering.
    Workspace again(m_root);
    ASSERT_TRUE(again.Open());
    auto captures = again.Captures(0);
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[1].index, 1);
    EXPECT_DOUBLE_EQ(captures[1].position[0], 1.0);
    EXPECT_DOUBLE_EQ(captures[1].rotation.y, 0.7071067811865476);
    EXPECT_TRUE(captures[0].anchor);
    EXPECT_EQ(*again.AddCapture(0, Capture(2, false), kImage), "bank-0/00000003.jpg");
}

TEST_F(WorkspaceTest, ClearingKeepsAnchorsUnlessAsked) {
    Workspace ws(m_root);
    ASSERT_TRUE(ws.Open());
    ASSERT_TRUE(ws.AddCapture(0, Capture(0, true), kImage));
    ASSERT_TRUE(ws.AddCapture(0, Capture(1, false), kImage));
    EXPECT_EQ(ws.ClearCaptures(0, false), 1u);
    EXPECT_EQ(ws.CaptureCount(0), 1u);
    EXPECT_EQ(ws.ClearCaptures(0, true), 1u);
    EXPECT_EQ(ws.CaptureCount(0), 0u);
}

TEST_F(WorkspaceTest, MapsSnapshotTheirImagesAndSurviveARestart) {
    Workspace ws(m_root);
    ASSERT_TRUE(ws.Open());
    EXPECT_FALSE(ws.CreateMap(0, "hall", 2));  // nothing captured yet
    ASSERT_TRUE(ws.AddCapture(0, Capture(0, true), kImage));
    ASSERT_TRUE(ws.AddCapture(0, Capture(1, true), kImage));
    auto map = ws.CreateMap(0, "hall", 2);
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->id, 1);
    EXPECT_EQ(map->size, 2);
    EXPECT_EQ(map->status, "pending");

    // Later captures do not change what the map is built from.
    ws.ClearCaptures(0, true);
    // The bank is empty by now, so these two images can come only from the map's own snapshot.
    EXPECT_EQ(ws.MapImages(1).size(), 2u);
    EXPECT_TRUE(ws.ReadMapImage(1, ws.MapImages(1)[0].name));
    EXPECT_FALSE(ws.ReadMapImage(1, "../job.json"));

    // Restarting while it was pending fails it; ids are never reused.
    Workspace restarted(m_root);
    ASSERT_TRUE(restarted.Open());
    auto record = restarted.FindMap(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, "failed");
    EXPECT_NE(record->detail.find("interrupted"), std::string::npos);
    ASSERT_TRUE(restarted.DeleteMap(1));
    EXPECT_FALSE(restarted.DeleteMap(1));
    ASSERT_TRUE(restarted.AddCapture(0, Capture(0, true), kImage));
    ASSERT_TRUE(restarted.AddCapture(0, Capture(1, true), kImage));
    // Map 1 was deleted just above, yet the next id is 2, so an old id cannot come to mean a
    // different map.
    EXPECT_EQ(restarted.CreateMap(0, "", 2)->id, 2);
}

TEST_F(WorkspaceTest, RestoreCopiesAMapsImagesBack) {
    Workspace ws(m_root);
    ASSERT_TRUE(ws.Open());
    ASSERT_TRUE(ws.AddCapture(0, Capture(0, true), kImage));
    // Index 5 in second place shows that restoring keeps the recorded index instead of renumbering
    // by position.
    ASSERT_TRUE(ws.AddCapture(0, Capture(5, false), kImage));
    ASSERT_TRUE(ws.CreateMap(0, "", 2));
    ws.ClearCaptures(0, true);
    auto restored = ws.RestoreImages(1, 0);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, 2u);
    auto captures = ws.Captures(0);
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[1].index, 5);
    EXPECT_FALSE(ws.RestoreImages(9, 0));
}

}  // namespace
}  // namespace servers::localization
