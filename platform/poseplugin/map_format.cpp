/*
 * Turns a MapData into the bytes of a map file and back. SerializeMap fills a buffer of exact size
 * in file order and ends it with a checksum of everything before. ParseMap checks the header
 * fields, the exact size and the checksum, and only then allocates and decodes. Its last step is
 * ValidateMap, which judges the decoded content and can also be called on a map held in memory.
 */
#include "platform/poseplugin/map_format.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/poseplugin/geodesy.h"

namespace platform::poseplugin {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'O', 'P', 'C', 'M'};
// Magic and five u32 fields take 24 bytes and the 13 doubles 104, which makes 128.
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kPointBytes = 12;
constexpr std::size_t kDescriptorRecordBytes = 4 + kDescriptorBytes;
constexpr std::size_t kCrcBytes = 4;

// Writes little-endian values into a buffer sized up front.
class Writer {
  public:
    // Writes are not checked against the size given here, so it must cover everything the caller
    // puts in.
    explicit Writer(std::size_t size) : m_bytes(size) {}
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[m_at++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            m_bytes[m_at++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }
    void Bytes(const std::uint8_t* p, std::size_t n) {
        std::memcpy(m_bytes.data() + m_at, p, n);
        m_at += n;
    }
    std::size_t size() const { return m_at; }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Assembles the value byte by byte, so neither host byte order nor alignment matters. The casts
// come before the shifts because a byte promotes to signed int, where shifting 0x80 by 24 would
// reach the sign bit.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t GetU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(GetU32(p)) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32;
}
float GetF32(const std::uint8_t* p) {
    return std::bit_cast<float>(GetU32(p));
}
double GetF64(const std::uint8_t* p) {
    return std::bit_cast<double>(GetU64(p));
}

bool Fail(std::string* error, const char* message) {
    if (error)
        *error = message;
    return false;
}

// Built on first use; the initialiser of a local static runs once even when several threads arrive
// together.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Runs one byte value through eight single-bit steps, low bit first, so that Crc32 can
            // take a whole byte per lookup.
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

// Starts from all ones and inverts at the end, so empty input gives 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    const auto& table = CrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool ValidateMap(const MapData& map, std::string* error) {
    if (map.points.empty())
        return Fail(error, "map has no points");
    if (map.points.size() > kMaxMapPoints)
        return Fail(error, "too many points");
    if (map.descriptors.size() < map.points.size() || map.descriptors.size() > kMaxMapDescriptors)
        return Fail(error, "descriptor count out of range");
    for (const MapPoint& p : map.points) {
        // NaN needs the isfinite test, since comparing it with the limit is false.
        for (float v : {p.x, p.y, p.z}) {
            if (!std::isfinite(v) || std::fabs(v) > kMaxMapCoordinate)
                return Fail(error, "point coordinate out of range");
        }
    }
    // The count check alone is not enough: three points with descriptors for 0, 2 and 2 pass it,
    // yet point 1 has none. The index is tested before it marks a flag, which keeps the write
    // inside the vector.
    std::vector<bool> described(map.points.size(), false);
    for (const MapDescriptor& d : map.descriptors) {
        if (d.pointIndex >= map.points.size())
            return Fail(error, "descriptor refers to no point");
        described[d.pointIndex] = true;
    }
    for (bool b : described) {
        if (!b)
            return Fail(error, "point without descriptor");
    }
    if (!IsZeroMapToEcef(map.mapToEcef) && !IsValidMapToEcef(map.mapToEcef))
        return Fail(error, "invalid mapToEcef");
    return true;
}

std::vector<std::uint8_t> SerializeMap(const MapData& map) {
    Writer w(kHeaderBytes + map.points.size() * kPointBytes +
             map.descriptors.size() * kDescriptorRecordBytes + kCrcBytes);
    w.Bytes(kMagic.data(), kMagic.size());
    w.U32(kMapFormatVersion);
    w.U32(static_cast<std::uint32_t>(map.points.size()));
    w.U32(static_cast<std::uint32_t>(map.descriptors.size()));
    w.U32(kDescriptorBytes);
    w.U32(0);
    for (double v : map.mapToEcef)
        w.F64(v);
    for (const MapPoint& p : map.points) {
        w.F32(p.x);
        w.F32(p.y);
        w.F32(p.z);
    }
    for (const MapDescriptor& d : map.descriptors) {
        w.U32(d.pointIndex);
        w.Bytes(d.bytes.data(), d.bytes.size());
    }
    // Here size() stops short of the four checksum bytes, whereas the buffer already includes
    // them.
    w.U32(Crc32(std::span(w.bytes().data(), w.size())));
    // bytes() returns a reference, so without the move the buffer would be copied.
    return std::move(w.bytes());
}

std::optional<MapData> ParseMap(std::span<const std::uint8_t> bytes, std::string* error) {
    // Keeps the fixed-offset header reads below within the input.
    if (bytes.size() < kHeaderBytes + kCrcBytes) {
        Fail(error, "shorter than a map header");
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMagic.data(), kMagic.size()) != 0) {
        Fail(error, "not a map file");
        return std::nullopt;
    }
    if (GetU32(p + 4) != kMapFormatVersion) {
        Fail(error, "unsupported map version");
        return std::nullopt;
    }
    const std::uint32_t pointCount = GetU32(p + 8);
    const std::uint32_t descriptorCount = GetU32(p + 12);
    if (GetU32(p + 16) != kDescriptorBytes || GetU32(p + 20) != 0) {
        Fail(error, "unsupported descriptor layout");
        return std::nullopt;
    }
    if (pointCount == 0 || pointCount > kMaxMapPoints || descriptorCount < pointCount ||
        descriptorCount > kMaxMapDescriptors) {
        Fail(error, "counts out of range");
        return std::nullopt;
    }
    // Counts are bounded above, so this cannot overflow 64 bits.
    const std::uint64_t expected = kHeaderBytes + std::uint64_t{pointCount} * kPointBytes +
                                   std::uint64_t{descriptorCount} * kDescriptorRecordBytes +
                                   kCrcBytes;
    // Equality refuses both missing and trailing bytes, and comes before the resizes so that the
    // counts cannot ask for more memory than the file's size warrants.
    if (bytes.size() != expected) {
        Fail(error, "size does not match the counts");
        return std::nullopt;
    }
    const std::size_t body = bytes.size() - kCrcBytes;
    if (Crc32(bytes.first(body)) != GetU32(p + body)) {
        Fail(error, "checksum mismatch");
        return std::nullopt;
    }

    MapData map;
    // Offsets run from 24 to 120, and the last double ends at 128, where the points begin.
    for (int i = 0; i < 13; ++i)
        map.mapToEcef[i] = GetF64(p + 24 + 8 * i);
    map.points.resize(pointCount);
    const std::uint8_t* q = p + kHeaderBytes;
    for (MapPoint& pt : map.points) {
        pt.x = GetF32(q);
        pt.y = GetF32(q + 4);
        pt.z = GetF32(q + 8);
        q += kPointBytes;
    }
    map.descriptors.resize(descriptorCount);
    for (MapDescriptor& d : map.descriptors) {
        d.pointIndex = GetU32(q);
        std::memcpy(d.bytes.data(), q + 4, kDescriptorBytes);
        q += kDescriptorRecordBytes;
    }
    // A matching checksum shows only that the bytes are intact, so indices, coordinates and
    // mapToEcef are still checked.
    if (!ValidateMap(map, error))
        return std::nullopt;
    return map;
}

}  // namespace platform::poseplugin
