/*
 * Forwards each call to the C-style Native functions, turning spans, arrays and strings into raw
 * pointers and 32-bit counts. Lengths known only at run time are checked or clamped here, because
 * a bare pointer no longer carries them; std::array parameters need no check, as their type fixes
 * the length. No state is kept between calls, and a loaded map is known only by the handle the
 * caller holds.
 */
#include "platform/poseplugin/core.h"

#include <climits>

#include "platform/poseplugin/native.h"

namespace platform::poseplugin {

namespace {
constexpr std::size_t kMapToEcefSize = 13;

// Limits a count to what int32_t can hold: 3,000,000,000 becomes 2,147,483,647. The library is
// then told of less room than there is, never of a negative or larger amount.
int32_t ClampSize(std::size_t n) {
    return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}
}  // namespace

int32_t Core::LoadMap(std::span<const std::uint8_t> mapBytes) {
    // Refused rather than clamped: a smaller capacity is harmless for an output buffer, but here
    // it would pass on a truncated map.
    if (mapBytes.size() > static_cast<std::size_t>(INT32_MAX))
        return ICV_ERROR_ARGUMENT;
    return Native::icvLoadMap(mapBytes.data(), static_cast<int32_t>(mapBytes.size()));
}

int32_t Core::FreeMap(int32_t handle) {
    return Native::icvFreeMap(handle);
}

int32_t Core::GetPointCloud(int32_t handle, std::span<std::array<float, 3>> points) {
    // Reaching the first float goes through the first element, which an empty span does not have,
    // so null is passed with a count of 0.
    return Native::icvPointsGet(handle, points.empty() ? nullptr : points.data()->data(),
                                ClampSize(points.size()));
}

icvCaptureInfo Core::CaptureImage(std::span<std::uint8_t> buffer,
                                  std::span<const std::uint8_t> pixels, int32_t width,
                                  int32_t height, int32_t channels) {
    // Dividing avoids the overflow that width × height × channels could cause, and rounding down
    // does not change the verdict: for 32 × 32 × 1, 1024 bytes give 1 and pass, while 992 give 0
    // and are refused. The sign checks come first because they also rule out division by zero.
    if (width <= 0 || height <= 0 || channels <= 0 ||
        pixels.size() / static_cast<std::size_t>(width) / static_cast<std::size_t>(height) <
            static_cast<std::size_t>(channels))
        return {0, 0};
    return Native::icvCaptureImage(buffer.data(), ClampSize(buffer.size()), pixels.data(), width,
                                   height, channels);
}

int32_t Core::LocalizeImage(std::array<float, 3>& position, std::array<float, 4>& rotation,
                            int32_t width, int32_t height, const std::array<float, 4>& intrinsics,
                            const void* pixels, int32_t param1, int32_t param2, float param3,
                            float param4, int32_t method) {
    // The untyped pixel pointer has no length to compare with width and height, so the size of the
    // image is the caller's responsibility.
    return Native::icvLocalize(position.data(), rotation.data(), width, height, intrinsics.data(),
                               pixels, param1, param2, param3, param4, method);
}

int32_t Core::MapToEcefGet(std::span<double> mapToEcef, int32_t handle) {
    if (mapToEcef.size() < kMapToEcefSize)
        return ICV_ERROR_ARGUMENT;
    return Native::icvMapToEcefGet(mapToEcef.data(), handle);
}

// ECEF values stay double because float is too coarse for them: near 6,000,000 m neighbouring
// floats are half a metre apart. Map positions are passed as float.
int32_t Core::PosMapToEcef(std::array<double, 3>& ecef, const std::array<float, 3>& position,
                           std::span<const double> mapToEcef) {
    if (mapToEcef.size() < kMapToEcefSize)
        return ICV_ERROR_ARGUMENT;
    return Native::icvPosMapToEcef(ecef.data(), position.data(), mapToEcef.data());
}

int32_t Core::PosEcefToWgs84(std::array<double, 3>& wgs84, const std::array<double, 3>& ecef) {
    return Native::icvPosEcefToWgs84(wgs84.data(), ecef.data());
}

int32_t Core::PosWgs84ToEcef(std::array<double, 3>& ecef, const std::array<double, 3>& wgs84) {
    return Native::icvPosWgs84ToEcef(ecef.data(), wgs84.data());
}

int32_t Core::PosEcefToMap(std::array<float, 3>& position, const std::array<double, 3>& ecef,
                           std::span<const double> mapToEcef) {
    if (mapToEcef.size() < kMapToEcefSize)
        return ICV_ERROR_ARGUMENT;
    return Native::icvPosEcefToMap(position.data(), ecef.data(), mapToEcef.data());
}

int32_t Core::PosMapToWgs84(std::array<double, 3>& wgs84, const std::array<float, 3>& position,
                            std::span<const double> mapToEcef) {
    // Holds the intermediate position, so wgs84 is not touched when the first step fails. The
    // length of mapToEcef is checked inside PosMapToEcef, whose ICV_ERROR_ARGUMENT is returned
    // from here like any other code.
    std::array<double, 3> ecef{};
    const int32_t rc = PosMapToEcef(ecef, position, mapToEcef);
    if (rc != ICV_OK)
        return rc;
    return PosEcefToWgs84(wgs84, ecef);
}

int32_t Core::RotMapToEcef(std::array<float, 4>& ecefRotation, const std::array<float, 4>& rotation,
                           std::span<const double> mapToEcef) {
    if (mapToEcef.size() < kMapToEcefSize)
        return ICV_ERROR_ARGUMENT;
    return Native::icvRotMapToEcef(ecefRotation.data(), rotation.data(), mapToEcef.data());
}

int32_t Core::RotEcefToMap(std::array<float, 4>& rotation, const std::array<float, 4>& ecefRotation,
                           std::span<const double> mapToEcef) {
    if (mapToEcef.size() < kMapToEcefSize)
        return ICV_ERROR_ARGUMENT;
    return Native::icvRotEcefToMap(rotation.data(), ecefRotation.data(), mapToEcef.data());
}

int32_t Core::SetInteger(const std::string& name, int32_t value) {
    // The name is passed as a C string, so it ends at the first null character even if the
    // std::string is longer.
    return Native::icvSetInteger(name.c_str(), value);
}

int32_t Core::GetInteger(const std::string& name) {
    return Native::icvGetInteger(name.c_str());
}

}  // namespace platform::poseplugin
