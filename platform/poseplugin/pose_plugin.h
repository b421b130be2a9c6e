/* PosePlugin: the native localization library.
 *
 * Loads point-cloud maps, localizes camera images against them, encodes
 * images for the localization service and converts between map space, ECEF
 * and WGS84. A plain C interface; every function may be called from any
 * thread, never throws, and reports failures through its result.
 *
 * Conventions
 *   Map space and camera poses: the engine frame (metres, left-handed, Y up;
 *     a camera has x right, y up and looks along +z). Position: 3 floats.
 *     Rotation: 4 floats (x, y, z, w).
 *   Intrinsics: 4 floats (fx, fy, ox, oy) in pixels of the given image;
 *     pixel centres at integer coordinates, (0, 0) the centre of the first
 *     pixel of row 0.
 *   Images: 8-bit samples, rows of exactly width × channels bytes, row 0 at
 *     the top of the picture, RGB order for 3 channels.
 *   ECEF: 3 doubles, metres. WGS84: 3 doubles (latitude, longitude in
 *     degrees; altitude in metres above the ellipsoid).
 *   mapToEcef: 13 doubles. [0..2] ECEF position of the map origin; [3..11]
 *     a 3 × 3 matrix M, row-major, whose columns are the map's axes in ECEF
 *     (determinant -1: map space is left-handed); [12] scale s, so that
 *     ecef = t + s · M · map. Thirteen zeros: the map is not georeferenced,
 *     and conversions through it fail. An ECEF rotation is that of the
 *     right-handed body frame (x right, y up, z backward) matching an engine
 *     frame: R_ecef = M · R_map · diag(1, 1, -1).
 *   Aliasing: an output array may be the same memory as an input array.
 */
#ifndef ORVEL_PLATFORM_POSEPLUGIN_POSE_PLUGIN_H
#define ORVEL_PLATFORM_POSEPLUGIN_POSE_PLUGIN_H

#include <stdint.h>

#if defined(__GNUC__)
#define ICV_API __attribute__((visibility("default")))
#else
#define ICV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Handles and counts are 0 or more; failures are negative. */
#define ICV_OK 0
#define ICV_ERROR_NOT_FOUND (-1)   /* no map localized the image; unknown handle or name */
#define ICV_ERROR_ARGUMENT (-2)    /* missing array, bad size, non-finite or out-of-range value */
#define ICV_ERROR_MAP_TO_ECEF (-3) /* the mapToEcef is zero or not a valid transform */
#define ICV_ERROR_MALFORMED (-4)   /* map bytes that are not a valid map file */
#define ICV_ERROR_INTERNAL (-5)    /* out of memory or an unexpected failure */

typedef struct icvCaptureInfo {
    int32_t captureSize; /* bytes written to the buffer; 0 when nothing was written */
    int32_t connected;   /* non-zero when the capture shares enough features with an earlier one */
} icvCaptureInfo;

/* Loads a map file of `size` bytes. Returns its handle, or a negative code
 * when the bytes are not a valid map. The bytes are copied. */
ICV_API int32_t icvLoadMap(const void* mapBytes, int32_t size);

/* Frees a loaded map: 1 when freed, 0 when the handle was not loaded. A
 * localization already running against the map finishes normally. */
ICV_API int32_t icvFreeMap(int32_t handle);

/* Writes up to maxCount map-space points (3 floats each) to `points`, best
 * observed first. Returns the number written, or a negative code. */
ICV_API int32_t icvPointsGet(int32_t handle, float* points, int32_t maxCount);

/* Encodes an image (1 or 3 channels) as JPEG into `buffer`, never writing
 * more than bufferSize bytes. `connected` is non-zero when the image shares
 * enough features with one of the recent earlier captures of this process
 * (the last 64). */
ICV_API icvCaptureInfo icvCaptureImage(void* buffer, int32_t bufferSize, const void* pixels,
                                       int32_t width, int32_t height, int32_t channels);

/* Localizes a luminance image (1 channel) against every loaded map. On
 * success returns the matched map's handle and writes the camera's pose in
 * that map to position and rotation; otherwise returns a negative code and
 * leaves them alone. Their input values are not used.
 *   param1  ORB feature count (0: 2000; at most 10000)
 *   param2  minimum inlier count (0: 12; at least 6 is used)
 *   param3  ratio-test threshold in (0, 1] (0: 0.8)
 *   param4  inlier reprojection error in pixels, at most 50 (0: 2)
 *   method  0: single-pass PnP RANSAC; 1: adds matching guided by the first pose
 * Images with more pixels than the integer "LocalizationMaxPixels" are scaled
 * down to at most that many first. */
ICV_API int32_t icvLocalize(float* position, float* rotation, int32_t width, int32_t height,
                            const float* intrinsics, const void* pixels, int32_t param1,
                            int32_t param2, float param3, float param4, int32_t method);

/* Copies a loaded map's 13-double mapToEcef. ICV_OK or a negative code. */
ICV_API int32_t icvMapToEcefGet(double* mapToEcef, int32_t handle);

/* Coordinate conversions; ICV_OK or a negative code. */
ICV_API int32_t icvPosMapToEcef(double* ecef, const float* position, const double* mapToEcef);
ICV_API int32_t icvPosEcefToWgs84(double* wgs84, const double* ecef);
ICV_API int32_t icvPosWgs84ToEcef(double* ecef, const double* wgs84);
ICV_API int32_t icvPosEcefToMap(float* position, const double* ecef, const double* mapToEcef);
ICV_API int32_t icvRotMapToEcef(float* ecefRotation, const float* rotation,
                                const double* mapToEcef);
ICV_API int32_t icvRotEcefToMap(float* rotation, const float* ecefRotation,
                                const double* mapToEcef);

/* Named integer settings. The one name is "LocalizationMaxPixels" (at least
 * 1, default 2147483647). icvSetInteger returns ICV_OK, ICV_ERROR_NOT_FOUND
 * for an unknown name or ICV_ERROR_ARGUMENT for a bad value; icvGetInteger
 * returns the value, or ICV_ERROR_NOT_FOUND for an unknown name. */
ICV_API int32_t icvSetInteger(const char* name, int32_t value);
ICV_API int32_t icvGetInteger(const char* name);

#ifdef __cplusplus
}
#endif

#endif
