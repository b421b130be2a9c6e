/*
 * Exercises the map file format from both sides: a small valid map must survive writing and
 * reading, and damaged variants of it must be refused. Damage is done either to the finished
 * bytes, or to the map or header with a matching checksum, so that the checks other than the
 * checksum are reached too. The tests start from the same small map and need no files on disk.
 */
#include "platform/poseplugin/map_format.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "platform/poseplugin/geodesy.h"

namespace platform::poseplugin {
namespace {

// Six points and eight descriptors, with a fixed seed so that each call gives identical content.
MapData SmallMap() {
    MapData map;
    map.mapToEcef = MakeMapToEcef({47.0, 8.0, 400.0}, 15.0);
    std::mt19937 rng(5);
    for (int i = 0; i < 6; ++i)
        map.points.push_back({0.5f * i, 1.0f + i, -2.0f * i});
    for (int i = 0; i < 8; ++i) {
        MapDescriptor d;
        d.pointIndex = static_cast<std::uint32_t>(i % 6);  // points 0 and 1 carry two descriptors
        for (auto& b : d.bytes)
            b = static_cast<std::uint8_t>(rng());
        map.descriptors.push_back(d);
    }
    return map;
}

TEST(MapFormat, RoundTripKeepsEveryField) {
    const MapData map = SmallMap();
    const std::vector<std::uint8_t> bytes = SerializeMap(map);
    // The sum is 128 + 72 + 288 + 4 = 492 bytes.
    EXPECT_EQ(bytes.size(), 128u + 6 * 12 + 8 * 36 + 4);
    std::string error;
    const std::optional<MapData> parsed = ParseMap(bytes, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->mapToEcef, map.mapToEcef);
    ASSERT_EQ(parsed->points.size(), map.points.size());
    for (std::size_t i = 0; i < map.points.size(); ++i) {
        EXPECT_EQ(parsed->points[i].x, map.points[i].x);
        EXPECT_EQ(parsed->points[i].y, map.points[i].y);
        EXPECT_EQ(parsed->points[i].z, map.points[i].z);
    }
    ASSERT_EQ(parsed->descriptors.size(), map.descriptors.size());
    for (std::size_t i = 0; i < map.descriptors.size(); ++i) {
        EXPECT_EQ(parsed->descriptors[i].pointIndex, map.descriptors[i].pointIndex);
        EXPECT_EQ(parsed->descriptors[i].bytes, map.descriptors[i].bytes);
    }
}

TEST(MapFormat, UngeoreferencedMapIsAccepted) {
    MapData map = SmallMap();
    map.mapToEcef = {};
    EXPECT_TRUE(ParseMap(SerializeMap(map)));
}

TEST(MapFormat, EveryTruncationAndEveryBitFlipIsRejected) {
    const std::vector<std::uint8_t> bytes = SerializeMap(SmallMap());
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ParseMap(std::span(bytes).first(n))) << "truncated to " << n;
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ParseMap(longer));
    // The lowest and the highest bit of each byte are flipped in turn. A CRC-32 detects any
    // single-bit change, so flips that the header checks let through still fail, including those
    // in the stored checksum itself.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int bit : {0, 7}) {
            std::vector<std::uint8_t> flipped = bytes;
            flipped[i] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_FALSE(ParseMap(flipped)) << "byte " << i << " bit " << bit;
        }
    }
}

TEST(MapFormat, RandomBytesAreRejected) {
    const std::vector<std::uint8_t> valid = SerializeMap(SmallMap());
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 599, which spans the 492 bytes of the valid file.
        std::vector<std::uint8_t> bytes(rng() % 600);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        // Half of them start with a genuine header, so the checks after the
        // magic and the counts get exercised too.
        if (round % 2 == 1)
            std::copy_n(valid.begin(), std::min<std::size_t>(24, bytes.size()), bytes.begin());
        // Behind a genuine header only a length of 492 passes the size check, and then the
        // checksum has to refuse the random rest.
        EXPECT_FALSE(ParseMap(bytes));
    }
}

// Content that is wrong although the file is well formed (sizes and checksum
// match): each case breaks one rule.
TEST(MapFormat, InvalidContentIsRejectedEvenWithAMatchingChecksum) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::function<void(MapData&)> breakIt;
    } cases[] = {
        {"no points",
         [](MapData& m) {
             // Both lists go, since descriptors left alone would refer to no point and break a
             // second rule.
             m.points.clear();
             m.descriptors.clear();
         }},
        {"descriptor index past the points", [](MapData& m) { m.descriptors[0].pointIndex = 6; }},
        {"point without descriptor",
         [](MapData& m) {
             // Point 3 has a single descriptor, which moves to point 2. The count stays at eight,
             // so only the per-point check can notice.
             for (auto& d : m.descriptors)
                 if (d.pointIndex == 3)
                     d.pointIndex = 2;
         }},
        {"NaN coordinate", [nan](MapData& m) { m.points[2].y = nan; }},
        {"huge coordinate", [](MapData& m) { m.points[1].z = 1e7f; }},
        {"non-orthonormal mapToEcef", [](MapData& m) { m.mapToEcef[3] *= 1.01; }},
        {"right-handed mapToEcef",
         [](MapData& m) {
             // Negating all nine entries keeps the axes orthonormal but flips the sign of the
             // determinant, so only handedness is wrong.
             for (int i = 3; i < 12; ++i)
                 m.mapToEcef[i] = -m.mapToEcef[i];
         }},
        {"zero scale", [](MapData& m) { m.mapToEcef[12] = 0; }},
        {"fewer descriptors than points", [](MapData& m) { m.descriptors.resize(5); }},
    };
    for (const auto& c : cases) {
        MapData map = SmallMap();
        c.breakIt(map);
        EXPECT_FALSE(ValidateMap(map)) << c.name;
        // SerializeMap does not check its input, so it wraps the broken content in a correct
        // checksum. Cases with bad counts are refused by the header checks, the others by
        // ValidateMap at the end of ParseMap.
        EXPECT_FALSE(ParseMap(SerializeMap(map))) << c.name;
    }
}

TEST(MapFormat, HeaderFieldsAreChecked) {
    const std::vector<std::uint8_t> valid = SerializeMap(SmallMap());
    // Overwrites one little-endian u32 and recomputes the checksum, so that the patched field is
    // the only thing wrong with the file.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> b = valid;
        for (int i = 0; i < 4; ++i)
            b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        const std::size_t body = b.size() - 4;
        const std::uint32_t crc = Crc32(std::span(b).first(body));
        for (int i = 0; i < 4; ++i)
            b[body + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        return b;
    };
    std::string error;
    EXPECT_FALSE(ParseMap(patched(4, 2), &error));
    EXPECT_EQ(error, "unsupported map version");
    EXPECT_FALSE(ParseMap(patched(8, 0xFFFFFFFFu), &error));
    EXPECT_EQ(error, "counts out of range");
    // Seven points with eight descriptors are in range, but call for 504 bytes where the file has
    // 492.
    EXPECT_FALSE(ParseMap(patched(8, 7), &error));
    EXPECT_EQ(error, "size does not match the counts");
    EXPECT_FALSE(ParseMap(patched(16, 64), &error));
    EXPECT_EQ(error, "unsupported descriptor layout");
}

TEST(MapFormat, Crc32MatchesTheStandardCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(Crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xCBF43926u);
}

}  // namespace
}  // namespace platform::poseplugin
