/*
 * Gives C++ callers a class whose static methods each pass their arguments unchanged to the global
 * C function of the same name and hand back its result. Nothing is checked, converted or stored on
 * the way, so buffer sizes, handles and return codes mean exactly what they mean in the C
 * interface. A change to an export's signature has to be repeated here.
 */
#pragma once
// One-to-one bindings of the localization library's C exports, for callers
// that want the raw interface (see pose_plugin.h for the contract of each).
// Stateless; safe from any thread, as the exports are.

#include "platform/poseplugin/pose_plugin.h"

namespace platform::poseplugin {

class Native {
  public:
    static int32_t icvLoadMap(const void* mapBytes, int32_t size) {
        // The leading :: picks the global function. Without it the name would resolve to this
        // member, which would call itself without end; the same holds for the methods below.
        return ::icvLoadMap(mapBytes, size);
    }
    static int32_t icvFreeMap(int32_t handle) { return ::icvFreeMap(handle); }
    static int32_t icvPointsGet(int32_t handle, float* points, int32_t maxCount) {
        return ::icvPointsGet(handle, points, maxCount);
    }
    static icvCaptureInfo icvCaptureImage(void* buffer, int32_t bufferSize, const void* pixels,
                                          int32_t width, int32_t height, int32_t channels) {
        return ::icvCaptureImage(buffer, bufferSize, pixels, width, height, channels);
    }
    static int32_t icvLocalize(float* position, float* rotation, int32_t width, int32_t height,
                               const float* intrinsics, const void* pixels, int32_t param1,
                               int32_t param2, float param3, float param4, int32_t method) {
        return ::icvLocalize(position, rotation, width, height, intrinsics, pixels, param1, param2,
                             param3, param4, method);
    }
    // The output comes first and the handle second, the reverse of icvPointsGet.
    static int32_t icvMapToEcefGet(double* mapToEcef, int32_t handle) {
        return ::icvMapToEcefGet(mapToEcef, handle);
    }
    // Map positions are floats but ECEF positions are doubles: near 6.4 million metres, about the
    // Earth's radius, neighbouring floats lie half a metre apart.
    static int32_t icvPosMapToEcef(double* ecef, const float* position, const double* mapToEcef) {
        return ::icvPosMapToEcef(ecef, position, mapToEcef);
    }
    static int32_t icvPosEcefToWgs84(double* wgs84, const double* ecef) {
        return ::icvPosEcefToWgs84(wgs84, ecef);
    }
    static int32_t icvPosWgs84ToEcef(double* ecef, const double* wgs84) {
        return ::icvPosWgs84ToEcef(ecef, wgs84);
    }
    static int32_t icvPosEcefToMap(float* position, const double* ecef, const double* mapToEcef) {
        return ::icvPosEcefToMap(position, ecef, mapToEcef);
    }
    static int32_t icvRotMapToEcef(float* ecefRotation, const float* rotation,
                                   const double* mapToEcef) {
        return ::icvRotMapToEcef(ecefRotation, rotation, mapToEcef);
    }
    static int32_t icvRotEcefToMap(float* rotation, const float* ecefRotation,
                                   const double* mapToEcef) {
        return ::icvRotEcefToMap(rotation, ecefRotation, mapToEcef);
    }
    static int32_t icvSetInteger(const char* name, int32_t value) {
        return ::icvSetInteger(name, value);
    }
    static int32_t icvGetInteger(const char* name) { return ::icvGetInteger(name); }
};

}  // namespace platform::poseplugin
