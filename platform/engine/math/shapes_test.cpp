/*
 * Checks Rect, Ray and Bounds against values worked out by hand. Expected vectors are mostly
 * compared with Equals, which is exact, and Near is used where normalizing a direction leaves
 * rounding error. Tests with many inputs loop over a local table of cases and attach the case's
 * value or name to a failure, so one loop body serves hits, misses and edge cases.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "platform/engine/math/test_util.h"

namespace engine {
namespace {

using math_test::Near;

TEST(Rect, Accessors) {
    const Rect r(1, 2, 10, 5);
    EXPECT_EQ(r.xMin(), 1.0f);
    EXPECT_EQ(r.xMax(), 11.0f);
    EXPECT_EQ(r.yMin(), 2.0f);
    EXPECT_EQ(r.yMax(), 7.0f);
    // Equals is used because Vector2's == would accept a result up to 1e-5 away.
    EXPECT_TRUE(r.center().Equals({6, 4.5f}));
    EXPECT_TRUE(r.size().Equals({10, 5}));
    EXPECT_TRUE(r.position().Equals({1, 2}));
    EXPECT_TRUE(r.min().Equals({1, 2}));
    EXPECT_TRUE(r.max().Equals({11, 7}));
    // The size comes from 11 - 1 = 10 and 7 - 2 = 5, which floats hold exactly, so Rect's exact ==
    // can be used.
    EXPECT_EQ(Rect::MinMaxRect(1, 2, 11, 7), r);
    EXPECT_EQ(Rect(Vector2(1, 2), Vector2(10, 5)), r);

    // The edits to s build on each other, so each expected rect depends on the steps before it.
    Rect s = r;
    // xMax is 11, so moving xMin to 3 leaves a width of 11 - 3 = 8.
    s.SetXMin(3);  // keeps xMax
    EXPECT_EQ(s, Rect(3, 2, 8, 5));
    s.SetYMax(10);  // keeps yMin
    EXPECT_EQ(s, Rect(3, 2, 8, 8));
    // The corner lands half a size before the centre: 0 - 8 / 2 = -4 on both axes.
    s.SetCenter({0, 0});
    EXPECT_EQ(s, Rect(-4, -4, 8, 8));
}

TEST(Rect, ContainsIsHalfOpen) {
    const Rect r(0, 0, 10, 5);
    struct Case {
        Vector2 point;
        bool inside;
    };
    // Points with x = 10 or y = 5 lie on a max edge and are outside, even when the other
    // coordinate is well inside, as in (5, 5).
    const Case cases[] = {
        {{0, 0}, true},          {{5, 2.5f}, true},     {{9.999f, 4.999f}, true},
        {{10, 0}, false},        {{0, 5}, false},       {{10, 5}, false},
        {{-0.001f, 0}, false},   {{0, -0.001f}, false}, {{5, 5}, false},
        {{0, 4.999f}, true},     {{11, 2}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.Contains(c.point), c.inside) << c.point;
    EXPECT_TRUE(r.Contains(Vector3(1, 1, 99)));  // z is ignored

    // Here xMax is 10 - 10 = 0, so no x can be both >= 10 and < 0 and the plain test fails. With
    // allowInverse the rect is reordered to (0, 0, 10, 5), the same area as r.
    const Rect inverted(10, 5, -10, -5);
    EXPECT_FALSE(inverted.Contains(Vector3(5, 2, 0)));
    EXPECT_TRUE(inverted.Contains(Vector3(5, 2, 0), true));
    EXPECT_TRUE(inverted.Contains(Vector3(0, 0, 0), true));
    // After reordering, the corner the rect was built from is its max corner, which the half-open
    // rule leaves out.
    EXPECT_FALSE(inverted.Contains(Vector3(10, 5, 0), true));
}

TEST(Rect, Overlaps) {
    const Rect r(0, 0, 10, 10);
    struct Case {
        Rect other;
        bool overlaps;
    };
    const Case cases[] = {
        {{5, 5, 10, 10}, true},   {{2, 2, 1, 1}, true},     {{-5, -5, 30, 30}, true},
        {{10, 0, 5, 5}, false},   {{0, 10, 5, 5}, false},   {{-5, 0, 5, 5}, false},  // touching
        {{20, 20, 1, 1}, false},  {{9.9f, 9.9f, 1, 1}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.Overlaps(c.other), c.overlaps) << c.other;
        // Overlap must not depend on which rect is asked, so each case is also run the other way
        // round.
        EXPECT_EQ(c.other.Overlaps(r), c.overlaps) << c.other;
    }
    // Reordering turns this into (5, 5, 10, 10), which overlaps r. Taken as it stands, its xMin of
    // 15 is not below r's xMax of 10, so the plain test is false.
    EXPECT_TRUE(r.Overlaps(Rect(15, 15, -10, -10), true));
    EXPECT_FALSE(r.Overlaps(Rect(15, 15, -10, -10)));
}

TEST(Ray, NormalizesDirection) {
    const Ray ray({1, 2, 3}, {0, 0, 10});
    EXPECT_TRUE(ray.direction().Equals(Vector3::forward));
    // The direction was given with length 10 but stored with length 1, so 2.5 along the ray moves
    // z from 3 to 5.5 and not to 28.
    EXPECT_TRUE(ray.GetPoint(2.5f).Equals({1, 2, 5.5f}));
    Ray other;
    EXPECT_TRUE(other.origin().Equals(Vector3::zero));
    EXPECT_TRUE(other.direction().Equals(Vector3::forward));
    other.SetDirection({3, 4, 0});
    // (3, 4, 0) has length 5, and 0.6 and 0.8 have no exact float value, hence the tolerance.
    EXPECT_TRUE(Near(other.direction(), {0.6f, 0.8f, 0}));
    other.SetOrigin({1, 1, 1});
    EXPECT_TRUE(Near(other.GetPoint(5), {4, 5, 1}));
}

TEST(Bounds, CenterExtentsSize) {
    const Bounds b({1, 2, 3}, {2, 4, 6});  // the constructor takes the size
    EXPECT_TRUE(b.extents.Equals({1, 2, 3}));
    EXPECT_TRUE(b.size().Equals({2, 4, 6}));
    EXPECT_TRUE(b.min().Equals({0, 0, 0}));
    EXPECT_TRUE(b.max().Equals({2, 4, 6}));

    Bounds c;
    // The centre is the midpoint, (-1 + 3) / 2 = 1 in x, and the extents are half the span, 4 / 2
    // = 2.
    c.SetMinMax({-1, -1, -1}, {3, 1, 1});
    EXPECT_TRUE(c.center.Equals({1, 0, 0}));
    EXPECT_TRUE(c.extents.Equals({2, 1, 1}));
    // Expand adds to the full size, not to each side: (4, 2, 2) becomes (6, 4, 4).
    c.Expand(2);
    EXPECT_TRUE(c.size().Equals({6, 4, 4}));
}

TEST(Bounds, ContainsAndEncapsulate) {
    Bounds b(Vector3::zero, {2, 2, 2});
    EXPECT_TRUE(b.Contains({0, 0, 0}));
    EXPECT_TRUE(b.Contains({1, 1, 1}));  // inclusive
    EXPECT_TRUE(b.Contains({-1, 0.5f, -1}));
    EXPECT_FALSE(b.Contains({1.001f, 0, 0}));
    // The point is outside only in x, so max x grows to 3 and the other sides stay put.
    b.Encapsulate(Vector3(3, 0, 0));
    EXPECT_TRUE(b.min().Equals({-1, -1, -1}));
    EXPECT_TRUE(b.max().Equals({3, 1, 1}));
    // The added box spans y from 4.5 to 5.5, and its top becomes the new max y.
    b.Encapsulate(Bounds({0, 5, 0}, {1, 1, 1}));
    EXPECT_TRUE(b.max().Equals({3, 5.5f, 1}));
    // This box starts at x = 3, exactly where b ends. Touching counts for Bounds, unlike
    // Rect::Overlaps.
    EXPECT_TRUE(b.Intersects(Bounds({4, 0, 0}, {2, 2, 2})));   // touching
    EXPECT_FALSE(b.Intersects(Bounds({5, 0, 0}, {2, 2, 2})));
    EXPECT_TRUE(b.ClosestPoint({10, 0, 0}).Equals({3, 0, 0}));
    // The nearest point is (3, 0, 0), so the squared distance is 7 * 7 = 49.
    EXPECT_FLOAT_EQ(b.SqrDistance({10, 0, 0}), 49.0f);
    EXPECT_TRUE(b == b);
}

TEST(Bounds, IntersectRay) {
    const Bounds box({0, 0, 10}, {2, 2, 2});  // z from 9 to 11
    struct Case {
        const char* name;
        Vector3 origin, direction;
        bool hit;
        float distance;
    };
    // A start inside the box or on its face gives distance 0. The diagonal hit reaches z = 9 at x
    // = -1, after 9 steps in both x and z, so its length is 9 * sqrt(2). The diagonal miss has x
    // within the box only while z runs from 4.5 to 5.5, short of the near face at 9.
    const Case cases[] = {
        {"straight on", {0, 0, 0}, {0, 0, 1}, true, 9.0f},
        {"off-centre", {0.5f, -0.5f, 0}, {0, 0, 1}, true, 9.0f},
        {"diagonal", {-10, 0, 0}, {1, 0, 1}, true, 9.0f * std::sqrt(2.0f)},
        {"from above", {0, 20, 10}, {0, -1, 0}, true, 19.0f},
        {"along an edge", {1, 1, 0}, {0, 0, 1}, true, 9.0f},
        {"inside", {0, 0, 10}, {1, 0, 0}, true, 0.0f},
        {"on a face, leaving", {0, 0, 11}, {0, 0, 1}, true, 0.0f},
        {"pointing away", {0, 0, 0}, {0, 0, -1}, false, 0},
        {"beside, parallel", {2, 0, 0}, {0, 0, 1}, false, 0},
        {"passes over", {0, 1.5f, 0}, {0, 0, 1}, false, 0},
        {"diagonal miss", {-10, 0, 0}, {1, 0, 0.5f}, false, 0},
        {"behind the origin", {0, 0, 20}, {0, 0, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ray normalizes the direction, so distances are true lengths even for table directions
        // such as (1, 0, 1).
        const std::optional<float> d = box.IntersectRay(Ray(c.origin, c.direction));
        // ASSERT ends the test on a mismatch, so the optional is never dereferenced below while
        // empty.
        ASSERT_EQ(d.has_value(), c.hit);
        if (c.hit) {
            EXPECT_NEAR(*d, c.distance, 1e-4f);
        }
    }
}

}  // namespace
}  // namespace engine
