/*
 * Checks NavigationPath first stage by stage, then as a whole. The early cases call point
 * preparation, curve and resampling each on its own, with inputs simple enough to work out by
 * hand; the later ones run GeneratePath and read the mesh it leaves. The expected counts rest on
 * the default step sizes of 0.2, so changing a default changes them. The fixture makes a new path
 * object for each case, so no kept segments carry over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "veyla/navigation/navigation_path.h"

namespace veyla::navigation {
namespace {

using engine::Vector3;

// Compares by distance, not per axis: a point matches when it lies less than 1e-4 from the
// expected one, which absorbs float rounding.
MATCHER_P(Near, expected, "") { return (arg - expected).magnitude() < 1e-4f; }

class NavigationPathTest : public testing_support::EngineFixture {
  protected:
    NavigationPath* path = nullptr;
    void SetUp() override {
        EngineFixture::SetUp();
        path = engine::GameObject::Create("Path")->AddComponent<NavigationPath>();
    }
};

TEST_F(NavigationPathTest, TwoPointsGetTwoInnerPointsBeforeTheCurve) {
    // The ends are 10 m apart, so one inner point lands at z = 2 + 3.33 = 5.33 and the other 0.666
    // of the way to it, at z = 2 + 2.21778.
    const Vector3 p0(1, 0, 2), p1(1, 0, 12);
    const std::vector<Vector3> points = NavigationPath::PreparePoints({p0, p1});
    EXPECT_THAT(points, ::testing::ElementsAre(Near(p0), Near(p0 + 0.221778f * (p1 - p0)), Near(p0 + 0.333f * (p1 - p0)),
                                               Near(p1)));
    // Other counts stay as they are.
    EXPECT_EQ(NavigationPath::PreparePoints({p0, p1, p0}).size(), 3u);
}

TEST_F(NavigationPathTest, CollinearPointsGiveAStraightCurve) {
    const Vector3 p0(0, 0, 0), p1(0, 0, 1), p2(0, 0, 2);
    const std::vector<Vector3> curve = path->CatmullRom({p0, p1, p2});
    // 5 samples a metre (step 0.2) for each of the two segments, then P2.
    ASSERT_EQ(curve.size(), 11u);
    // Starts below the first z of 0, so the strict comparison covers the first sample too and
    // catches a point emitted twice at the join.
    float last = -1;
    for (const Vector3& q : curve) {
        EXPECT_NEAR(q.x, 0.0f, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
        EXPECT_GT(q.z, last);
        last = q.z;
    }
    EXPECT_THAT(curve.front(), Near(p0));
    // A segment emits its start but not its end, so index 5 is the first sample of the second
    // segment.
    EXPECT_THAT(curve[5], Near(p1));
    EXPECT_THAT(curve.back(), Near(p2));
}

TEST_F(NavigationPathTest, TheCurveRunsThroughEveryPointAndSkipsRepeatedOnes) {
    // The repeated point makes a middle segment of zero length and gives both neighbours two
    // coincident control points with equal knots. Without the zero-span check in Blend their
    // samples would divide by zero and fail the finiteness test.
    const std::vector<Vector3> pts{{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 2}};
    const std::vector<Vector3> curve = path->CatmullRom(pts);
    for (const Vector3& q : curve) {
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.z));
    }
    for (const Vector3& p : pts) {
        EXPECT_TRUE(std::any_of(curve.begin(), curve.end(), [&](const Vector3& q) { return (q - p).magnitude() < 1e-4f; }));
    }
    // 10 samples for each of the two real segments, none for the repeated
    // point, and the end.
    EXPECT_EQ(curve.size(), 21u);
}

TEST_F(NavigationPathTest, ResamplingSpacesPointsEvenly) {
    // An L of 3 m with uneven samples.
    const std::vector<Vector3> curve{{0, 0, 0}, {0.1f, 0, 0}, {1.5f, 0, 0}, {2, 0, 0}, {2, 0, 1}};
    const std::vector<Vector3> even = path->Resample(curve);
    EXPECT_NEAR(path->m_PathLength, 3.0f, 1e-5f);
    ASSERT_EQ(even.size(), 15u);  // ceil(3 / 0.2)
    EXPECT_THAT(even.front(), Near(curve.front()));
    EXPECT_THAT(even.back(), Near(curve.back()));
    // 15 samples enclose 14 gaps, so the spacing is about 0.214 m, not the 0.2 m asked for.
    const float spacing = 3.0f / 14.0f;
    for (std::size_t i = 1; i < even.size(); ++i) {
        const float d = (even[i] - even[i - 1]).magnitude();
        // Along the polyline every step is the same; across the corner the
        // chord is shorter.
        EXPECT_LE(d, spacing + 1e-4f);
        // A chord across a right angle is at least 0.707 of the spacing. Here samples 9 and 10 lie
        // 0.071 m before and 0.143 m after the corner, about 0.16 m apart.
        EXPECT_GE(d, spacing * 0.7f);
    }
    EXPECT_TRUE(path->Resample({{1, 0, 0}, {1, 0, 0}}).empty());
}

TEST_F(NavigationPathTest, TheRibbonLiesFlatAcrossThePathFacingUp) {
    path->pathWidth = 0.4f;
    path->GeneratePath({{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}, Vector3::up);
    const engine::Mesh& mesh = *path->mesh();
    const std::size_t n = path->points().size();
    // The curve has 10 + 10 + 1 = 21 points, but the ribbon is built from the resampled ones:
    // ceil(4 / 0.2) = 20.
    ASSERT_EQ(n, 20u);
    ASSERT_EQ(mesh.vertexCount(), static_cast<int>(2 * n));
    const auto& v = mesh.vertices();
    // Walking along +z with +y up, +x is on the right.
    EXPECT_THAT(v[0], Near(Vector3(0.2f, 0, 0)));
    EXPECT_THAT(v[1], Near(Vector3(-0.2f, 0, 0)));
    EXPECT_THAT(v[2 * n - 2], Near(Vector3(0.2f, 0, 4)));
    const std::vector<int> tris = mesh.triangles();
    ASSERT_EQ(tris.size(), 6 * (n - 1));
    EXPECT_EQ(std::vector<int>(tris.begin(), tris.begin() + 6), (std::vector<int>{2, 0, 1, 1, 3, 2}));
    // The first triangle's face (clockwise, left-handed) points along up.
    const Vector3 normal = Vector3::Cross(v[tris[1]] - v[tris[0]], v[tris[2]] - v[tris[0]]);
    EXPECT_GT(normal.y, 0.0f);
    EXPECT_NEAR(normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(normal.z, 0.0f, 1e-5f);
    EXPECT_NEAR(path->m_PathLength, 4.0f, 1e-4f);
    EXPECT_NEAR(mesh.uv()[2].x, 1.0f / n * 4.0f, 1e-5f);
    EXPECT_EQ(mesh.uv()[3].y, 1.0f);
}

TEST_F(NavigationPathTest, FewerThanTwoPointsLeaveTheRibbonAlone) {
    path->GeneratePath({{0, 0, 0}, {0, 0, 2}});
    const std::uint64_t version = path->mesh()->version();
    const int vertices = path->mesh()->vertexCount();
    ASSERT_GT(vertices, 0);
    // Too few points return before the mesh is touched, so an equal version rules out even a
    // rewrite with the same contents.
    path->GeneratePath({{5, 0, 5}});
    path->GeneratePath({});
    EXPECT_EQ(path->mesh()->version(), version);
    EXPECT_EQ(path->mesh()->vertexCount(), vertices);
    path->ClearMesh();
    EXPECT_EQ(path->mesh()->vertexCount(), 0);
}

}  // namespace
}  // namespace veyla::navigation
