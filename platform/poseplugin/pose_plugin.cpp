// The C boundary of the localization library. Every export catches all
// exceptions and turns them into result codes: nothing unwinds into a C
// caller.

#include "platform/poseplugin/pose_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/poseplugin/capture_encoder.h"
#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/localizer.h"
#include "platform/poseplugin/map_registry.h"
#include "platform/poseplugin/plugin_settings.h"

namespace {

using namespace platform::poseplugin;

// One instance serves the whole process, so maps, settings and capture history are shared by all
// callers and threads.
struct LibraryState {
    MapRegistry maps;
    PluginSettings settings;
    CaptureEncoder captures;
};

// Never destroyed: worker threads may still call in while the process exits.
LibraryState& State() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static LibraryState* state = new LibraryState();
    return *state;
}

// Runs an export's body and passes its result through. The bodies declare int32_t as their return
// type so that handles, counts and error codes can leave through the same lambda.
template <typename F>
int32_t Guard(F&& f) {
    try {
        return f();
    } catch (...) {
        return ICV_ERROR_INTERNAL;
    }
}

// Copies the 13 doubles without judging them; false means only a null array. Whether they form a
// usable transform is decided later by the conversion or by IsValidMapToEcef.
bool ReadMapToEcef(const double* in, MapToEcefArray& out) {
    if (!in)
        return false;
    std::copy(in, in + 13, out.begin());
    return true;
}

cv::Vec3d ReadVec(const float* p) {
    return {p[0], p[1], p[2]};
}
cv::Vec3d ReadVec(const double* p) {
    return {p[0], p[1], p[2]};
}

// The bound sits just under the largest float, about 3.4e38, so a position that passes can be
// narrowed to float and stay finite. A value of 1e39 is finite as a double but is refused here.
bool FinitePosition(const cv::Vec3d& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) &&
           std::fabs(v[0]) <= 3.0e38 && std::fabs(v[1]) <= 3.0e38 && std::fabs(v[2]) <= 3.0e38;
}

void WriteVec(const cv::Vec3d& v, double* out) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// Narrows to float, so the caller must make sure the values fit; icvPosEcefToMap does so with
// FinitePosition.
void WriteVec(const cv::Vec3d& v, float* out) {
    out[0] = static_cast<float>(v[0]);
    out[1] = static_cast<float>(v[1]);
    out[2] = static_cast<float>(v[2]);
}

void WriteQuat(const Quat& q, float* out) {
    out[0] = static_cast<float>(q.x);
    out[1] = static_cast<float>(q.y);
    out[2] = static_cast<float>(q.z);
    out[3] = static_cast<float>(q.w);
}

}  // namespace

extern "C" {

int32_t icvLoadMap(const void* mapBytes, int32_t size) {
    return Guard([&]() -> int32_t {
        // The sign test has to come before the cast to size_t, where -1 would turn into a huge
        // length.
        if (!mapBytes || size <= 0)
            return ICV_ERROR_ARGUMENT;
        std::optional<MapData> map = ParseMap(
            std::span(static_cast<const std::uint8_t*>(mapBytes), static_cast<std::size_t>(size)));
        if (!map)
            return ICV_ERROR_MALFORMED;
        // Handles share the return value with error codes, so a negative result from Add is
        // replaced by a defined code.
        const int handle = State().maps.Add(LocalizationMap::Make(std::move(*map)));
        return handle >= 0 ? handle : ICV_ERROR_INTERNAL;
    });
}

int32_t icvFreeMap(int32_t handle) {
    // The result is a yes or no, not a status: 0 means nothing was removed, although ICV_OK is
    // also 0.
    return Guard([&]() -> int32_t { return State().maps.Remove(handle) ? 1 : 0; });
}

int32_t icvPointsGet(int32_t handle, float* points, int32_t maxCount) {
    return Guard([&]() -> int32_t {
        // A null array is accepted when maxCount is 0; the call then returns 0 for a loaded map
        // and so only tests the handle.
        if (maxCount < 0 || (maxCount > 0 && !points))
            return ICV_ERROR_ARGUMENT;
        const auto map = State().maps.Find(handle);
        if (!map)
            return ICV_ERROR_NOT_FOUND;
        const auto& source = map->data().points;
        // Capping at maxCount also keeps the count within int32_t. With 5 points and maxCount 3,
        // nine floats are written and 3 is returned.
        const std::size_t count = std::min(source.size(), static_cast<std::size_t>(maxCount));
        for (std::size_t i = 0; i < count; ++i) {
            points[3 * i] = source[i].x;
            points[3 * i + 1] = source[i].y;
            points[3 * i + 2] = source[i].z;
        }
        return static_cast<int32_t>(count);
    });
}

// Returns a struct, so it cannot use Guard and has its own catch. Bad arguments and exceptions
// both come back as {0, 0}, with no code to tell them apart.
icvCaptureInfo icvCaptureImage(void* buffer, int32_t bufferSize, const void* pixels, int32_t width,
                               int32_t height, int32_t channels) {
    icvCaptureInfo info{0, 0};
    try {
        if (!buffer || bufferSize <= 0 || !pixels)
            return info;
        const CaptureEncoder::Result r = State().captures.Capture(
            std::span(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(bufferSize)),
            static_cast<const std::uint8_t*>(pixels), width, height, channels);
        info.captureSize = r.captureSize;
        info.connected = r.connected ? 1 : 0;
    } catch (...) {
        info = {0, 0};
    }
    return info;
}

int32_t icvLocalize(float* position, float* rotation, int32_t width, int32_t height,
                    const float* intrinsics, const void* pixels, int32_t param1, int32_t param2,
                    float param3, float param4, int32_t method) {
    return Guard([&]() -> int32_t {
        if (!position || !rotation || !intrinsics || !pixels || width <= 0 || height <= 0)
            return ICV_ERROR_ARGUMENT;
        LibraryState& state = State();
        LocalizerOptions options;
        // The pixel limit is read once here and goes into this call's options, so a later
        // icvSetInteger does not change the limit partway through.
        if (!LocalizerOptionsFromParams(param1, param2, param3, param4, method,
                                        state.settings.localizationMaxPixels(), options))
            return ICV_ERROR_ARGUMENT;
        LocalizeImage image;
        image.pixels = static_cast<const std::uint8_t*>(pixels);
        image.width = width;
        image.height = height;
        for (int i = 0; i < 4; ++i)
            image.intrinsics[i] = intrinsics[i];
        // Work goes on from this snapshot, so maps loaded or freed meanwhile do not change the
        // list being searched. The shared pointers keep each map alive until the call ends, even
        // if icvFreeMap removes it.
        const std::vector<MapRegistry::Entry> entries = state.maps.Snapshot();
        if (entries.empty())
            return ICV_ERROR_NOT_FOUND;
        std::vector<std::shared_ptr<const LocalizationMap>> maps;
        maps.reserve(entries.size());
        // Filled in the order of entries, because outcome->mapIndex is a position in maps and is
        // used below to look up the handle in entries.
        for (const auto& e : entries)
            maps.push_back(e.map);
        const std::optional<LocalizeOutcome> outcome = Localizer(options).Localize(image, maps);
        if (!outcome)
            return ICV_ERROR_NOT_FOUND;
        // The outputs are first touched here, after every failure return, which is what leaves the
        // caller's arrays alone when localization fails.
        WriteVec(outcome->pose.position, position);
        WriteQuat(outcome->pose.rotation, rotation);
        return entries[outcome->mapIndex].handle;
    });
}

int32_t icvMapToEcefGet(double* mapToEcef, int32_t handle) {
    return Guard([&]() -> int32_t {
        if (!mapToEcef)
            return ICV_ERROR_ARGUMENT;
        const auto map = State().maps.Find(handle);
        if (!map)
            return ICV_ERROR_NOT_FOUND;
        // A map that is not georeferenced still succeeds and hands back its thirteen zeros; the
        // failure appears when those are passed to a conversion.
        std::copy(map->data().mapToEcef.begin(), map->data().mapToEcef.end(), mapToEcef);
        return ICV_OK;
    });
}

int32_t icvPosMapToEcef(double* ecef, const float* position, const double* mapToEcef) {
    return Guard([&]() -> int32_t {
        // The transform and the position are both copied into locals before ecef is written, so
        // the output may overlap either input.
        MapToEcefArray m;
        if (!ecef || !position || !ReadMapToEcef(mapToEcef, m))
            return ICV_ERROR_ARGUMENT;
        const cv::Vec3d p = ReadVec(position);
        // Checked before converting, so that a bad position is reported as an argument error and a
        // failure of PosMapToEcef can be put down to the transform.
        if (!FinitePosition(p))
            return ICV_ERROR_ARGUMENT;
        cv::Vec3d out;
        if (!PosMapToEcef(m, p, out))
            return ICV_ERROR_MAP_TO_ECEF;
        WriteVec(out, ecef);
        return ICV_OK;
    });
}

int32_t icvPosEcefToWgs84(double* wgs84, const double* ecef) {
    return Guard([&]() -> int32_t {
        if (!wgs84 || !ecef)
            return ICV_ERROR_ARGUMENT;
        // The result is built in a local and written only on success, so a failed call leaves
        // wgs84 unchanged, even when it is the same memory as ecef.
        cv::Vec3d out;
        if (!EcefToWgs84(ReadVec(ecef), out))
            return ICV_ERROR_ARGUMENT;
        WriteVec(out, wgs84);
        return ICV_OK;
    });
}

int32_t icvPosWgs84ToEcef(double* ecef, const double* wgs84) {
    return Guard([&]() -> int32_t {
        if (!ecef || !wgs84)
            return ICV_ERROR_ARGUMENT;
        cv::Vec3d out;
        // A refused coordinate is the caller's input, hence the argument code; no transform is
        // involved.
        if (!Wgs84ToEcef(ReadVec(wgs84), out))
            return ICV_ERROR_ARGUMENT;
        WriteVec(out, ecef);
        return ICV_OK;
    });
}

int32_t icvPosEcefToMap(float* position, const double* ecef, const double* mapToEcef) {
    return Guard([&]() -> int32_t {
        MapToEcefArray m;
        if (!position || !ecef || !ReadMapToEcef(mapToEcef, m))
            return ICV_ERROR_ARGUMENT;
        const cv::Vec3d e = ReadVec(ecef);
        if (!FinitePosition(e))
            return ICV_ERROR_ARGUMENT;
        cv::Vec3d out;
        if (!PosEcefToMap(m, e, out))
            return ICV_ERROR_MAP_TO_ECEF;
        // The result is checked as well as the input, since it is narrowed to float: dividing by a
        // scale below 1 can carry an accepted ECEF value past the float range.
        if (!FinitePosition(out))
            return ICV_ERROR_ARGUMENT;
        WriteVec(out, position);
        return ICV_OK;
    });
}

int32_t icvRotMapToEcef(float* ecefRotation, const float* rotation, const double* mapToEcef) {
    return Guard([&]() -> int32_t {
        MapToEcefArray m;
        if (!ecefRotation || !rotation || !ReadMapToEcef(mapToEcef, m))
            return ICV_ERROR_ARGUMENT;
        // Tested separately so the two failures get different codes: a bad transform is reported
        // here, and a false from RotMapToEcef then counts against the rotation.
        if (!IsValidMapToEcef(m))
            return ICV_ERROR_MAP_TO_ECEF;
        Quat out;
        if (!RotMapToEcef(m, Quat{rotation[0], rotation[1], rotation[2], rotation[3]}, out))
            return ICV_ERROR_ARGUMENT;
        WriteQuat(out, ecefRotation);
        return ICV_OK;
    });
}

int32_t icvRotEcefToMap(float* rotation, const float* ecefRotation, const double* mapToEcef) {
    return Guard([&]() -> int32_t {
        MapToEcefArray m;
        if (!rotation || !ecefRotation || !ReadMapToEcef(mapToEcef, m))
            return ICV_ERROR_ARGUMENT;
        // Same order as in icvRotMapToEcef: the transform is judged first, then the rotation.
        if (!IsValidMapToEcef(m))
            return ICV_ERROR_MAP_TO_ECEF;
        Quat out;
        if (!RotEcefToMap(
                m, Quat{ecefRotation[0], ecefRotation[1], ecefRotation[2], ecefRotation[3]}, out))
            return ICV_ERROR_ARGUMENT;
        WriteQuat(out, rotation);
        return ICV_OK;
    });
}

int32_t icvSetInteger(const char* name, int32_t value) {
    return Guard([&]() -> int32_t {
        if (!name)
            return ICV_ERROR_ARGUMENT;
        // Set takes a string_view, and building one from a null pointer is undefined, so the null
        // test above must stay first.
        switch (State().settings.Set(name, value)) {
            case PluginSettings::SetResult::kOk:
                return ICV_OK;
            case PluginSettings::SetResult::kUnknownName:
                return ICV_ERROR_NOT_FOUND;
            case PluginSettings::SetResult::kInvalidValue:
                return ICV_ERROR_ARGUMENT;
        }
        // Reached only if Set returns a value outside the three cases; a new SetResult needs its
        // own case above.
        return ICV_ERROR_INTERNAL;
    });
}

int32_t icvGetInteger(const char* name) {
    return Guard([&]() -> int32_t {
        if (!name)
            return ICV_ERROR_ARGUMENT;
        const std::optional<int> value = State().settings.Get(name);
        // Value and error code share one return. This is unambiguous while settings are at least
        // 1; a setting that allowed -1 would look like an unknown name.
        return value ? *value : ICV_ERROR_NOT_FOUND;
    });
}

}  // extern "C"
