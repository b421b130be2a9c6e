#pragma once
// The C++ facade over the localization library: takes arrays as spans and
// fixed-size arrays, checks that each is large enough for the call (a short
// array gives ICV_ERROR_ARGUMENT instead of an overrun), and otherwise returns
// the library's code unchanged. Stateless; safe from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/poseplugin/pose_plugin.h"

namespace platform::poseplugin {

class Core {
  public:
    static int32_t LoadMap(std::span<const std::uint8_t> mapBytes);
    static int32_t FreeMap(int32_t handle);
    // Passes the array length as maxCount; returns the count written or a code.
    static int32_t GetPointCloud(int32_t handle, std::span<std::array<float, 3>> points);
    // `pixels` must hold width × height × channels bytes.
    static icvCaptureInfo CaptureImage(std::span<std::uint8_t> buffer,
                                       std::span<const std::uint8_t> pixels, int32_t width,
                                       int32_t height, int32_t channels);
    // `pixels`: width × height luminance bytes, valid until the call returns.
    static int32_t LocalizeImage(std::array<float, 3>& position, std::array<float, 4>& rotation,
                                 int32_t width, int32_t height,
                                 const std::array<float, 4>& intrinsics, const void* pixels,
                                 int32_t param1, int32_t param2, float param3, float param4,
                                 int32_t method);
    // `mapToEcef` arrays hold at least 13 doubles.
    static int32_t MapToEcefGet(std::span<double> mapToEcef, int32_t handle);
    static int32_t PosMapToEcef(std::array<double, 3>& ecef, const std::array<float, 3>& position,
                                std::span<const double> mapToEcef);
    static int32_t PosEcefToWgs84(std::array<double, 3>& wgs84, const std::array<double, 3>& ecef);
    static int32_t PosWgs84ToEcef(std::array<double, 3>& ecef, const std::array<double, 3>& wgs84);
    static int32_t PosEcefToMap(std::array<float, 3>& position, const std::array<double, 3>& ecef,
                                std::span<const double> mapToEcef);
    // Map → ECEF → WGS84; the first non-zero code ends the chain.
    static int32_t PosMapToWgs84(std::array<double, 3>& wgs84, const std::array<float, 3>& position,
                                 std::span<const double> mapToEcef);
    static int32_t RotMapToEcef(std::array<float, 4>& ecefRotation,
                                const std::array<float, 4>& rotation,
                                std::span<const double> mapToEcef);
    static int32_t RotEcefToMap(std::array<float, 4>& rotation,
                                const std::array<float, 4>& ecefRotation,
                                std::span<const double> mapToEcef);
    static int32_t SetInteger(const std::string& name, int32_t value);
    static int32_t GetInteger(const std::string& name);
};

}  // namespace platform::poseplugin
