/*
 * Checks the pose filter against numbers worked out by hand. The robust mean is called directly on
 * prepared buffers; the other tests feed transforms through RefinePose and read the pose and the
 * sample count back. Rotations are compared by the angle between them, because the filter rebuilds
 * them from averaged axes.
 */
#include "veyla/ar/pose_filter.h"

#include <gtest/gtest.h>

namespace veyla {
namespace {

using engine::Matrix4x4;
using engine::Quaternion;
using engine::Vector3;

// At most eight values may be passed, as the index is not checked against the array size.
std::array<Vector3, PoseFilter::m_HistorySize> Buffer(std::initializer_list<Vector3> values) {
    std::array<Vector3, PoseFilter::m_HistorySize> buf{};
    std::size_t i = 0;
    for (const Vector3& v : values) buf[i++] = v;
    return buf;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(PoseFilterTest, RobustMeanLeavesOutTheFarResult) {
    struct Case {
        const char* what;
        std::array<Vector3, PoseFilter::m_HistorySize> buf;
        std::uint32_t n;
        Vector3 expected;
    };
    const Case cases[] = {
        {"one sample is its own mean", Buffer({{1, 2, 3}}), 1, {1, 2, 3}},
        {"two samples: plain mean, however far apart", Buffer({{0, 0, 0}, {10, 0, 0}}), 2, {5, 0, 0}},
        // Mean (4, 0, 0); squared distances 16, 16, 64 → mean 32: (12, 0, 0) drops out.
        {"three with one far off", Buffer({{0, 0, 0}, {0, 0, 0}, {12, 0, 0}}), 3, {0, 0, 0}},
        {"identical samples keep their value", Buffer({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), 3, {1, 1, 1}},
        // Only the first n entries count: the far value in slot 3 is ignored.
        {"only the first n count", Buffer({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {100, 0, 0}}), 3, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(PoseFilter::FilterAVT(c.buf, c.n), c.expected);
    }
}

TEST(PoseFilterTest, FirstResultIsTakenAsItIs) {
    PoseFilter filter;
    EXPECT_EQ(filter.SampleCount(), 0u);
    // Three different angles, so that a swapped or negated axis in the rebuild would show.
    const Quaternion q = Quaternion::Euler(10, 70, -20);
    filter.RefinePose(Matrix4x4::TRS({1, 2, 3}, q, Vector3::one));
    EXPECT_EQ(filter.SampleCount(), 1u);
    ExpectNear(filter.position, {1, 2, 3});
    EXPECT_LT(Quaternion::Angle(filter.rotation, q), 0.05f);
}

TEST(PoseFilterTest, AveragesRotationsThroughTheirAxes) {
    PoseFilter filter;
    filter.RefinePose(Matrix4x4::TRS({0, 0, 0}, Quaternion::Euler(0, 10, 0), Vector3::one));
    filter.RefinePose(Matrix4x4::TRS({2, 0, 0}, Quaternion::Euler(0, 30, 0), Vector3::one));
    ExpectNear(filter.position, {1, 0, 0});
    EXPECT_LT(Quaternion::Angle(filter.rotation, Quaternion::Euler(0, 20, 0)), 0.05f);
}

TEST(PoseFilterTest, HistoryIsARingOfEight) {
    PoseFilter filter;
    // Eight samples at x = 10, then eight at x = 0 overwrite every slot.
    for (int i = 0; i < 8; ++i) filter.RefinePose(Matrix4x4::Translate({10, 0, 0}));
    // Eight equal samples have a mean squared distance of 0, so this holds through the equality in
    // the filter's <= test.
    ExpectNear(filter.position, {10, 0, 0});
    // The ninth result lands in slot 0. The plain mean becomes 8.75, with squared distances
    // 76.5625 once and 1.5625 seven times; their mean is 10.9375, so only the new sample is cut.
    filter.RefinePose(Matrix4x4::Translate({0, 0, 0}));
    EXPECT_EQ(filter.SampleCount(), 9u);
    // One of eight slots replaced: it is the far one and drops out.
    ExpectNear(filter.position, {10, 0, 0});
    // These fill slots 1 to 7, after which no sample at 10 is left.
    for (int i = 0; i < 7; ++i) filter.RefinePose(Matrix4x4::Translate({0, 0, 0}));
    ExpectNear(filter.position, {0, 0, 0});
}

TEST(PoseFilterTest, ResetAndInvalidate) {
    PoseFilter filter;
    filter.RefinePose(Matrix4x4::TRS({4, 5, 6}, Quaternion::Euler(0, 90, 0), Vector3::one));
    filter.RefinePose(Matrix4x4::TRS({4, 5, 6}, Quaternion::Euler(0, 90, 0), Vector3::one));

    // Without this call the next result would be the third beside two at (4, 5, 6), would be cut
    // as the far one, and the position would not move.
    filter.InvalidateHistory();
    EXPECT_EQ(filter.SampleCount(), 0u);
    ExpectNear(filter.position, {4, 5, 6});
    // The next result is the only one that counts.
    filter.RefinePose(Matrix4x4::Translate({-1, 0, 0}));
    ExpectNear(filter.position, {-1, 0, 0});

    filter.ResetFiltering();
    EXPECT_EQ(filter.SampleCount(), 0u);
    ExpectNear(filter.position, {0, 0, 0});
    EXPECT_TRUE(filter.rotation.Equals(Quaternion::identity));
}

}  // namespace
}  // namespace veyla
