#pragma once
// Encodes captured camera images for the localization service and tells
// whether a capture links to the ones before it.
//
// Encoding: baseline JPEG (grey for 1 channel, colour for 3), written into
// the caller's buffer and never past its size; when an image does not fit at
// the preferred quality, lower qualities are tried before giving up.
//
// Connection: a capture is connected when it shares enough features with an
// earlier capture of the run, i.e. when ORB matches between the two survive a
// fundamental-matrix RANSAC with at least kConnectedInliers inliers. The run
// is the capture history of this encoder, bounded to the most recent
// `historySize` captures.
//
// Safe from any thread: encoding and feature extraction run unlocked; the
// history is guarded by a mutex.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/poseplugin/orb_features.h"

namespace platform::poseplugin {

inline constexpr int kConnectedInliers = 30;

// Encodes compact 8-bit pixels (1 or 3 channels, RGB order, row 0 at the top)
// as JPEG into `buffer`. Returns the byte count, or 0 when the input is
// invalid or the image does not fit.
int EncodeJpeg(std::span<std::uint8_t> buffer, const std::uint8_t* pixels, int width, int height,
               int channels);

struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 1 for grey captures, 3 (RGB) otherwise
    std::vector<std::uint8_t> pixels;  // compact rows, row 0 at the top
};

// Decodes a capture made by EncodeJpeg (or any baseline JPEG). Nothing for
// malformed input.
std::optional<DecodedImage> DecodeCapture(std::span<const std::uint8_t> bytes);

class CaptureEncoder {
  public:
    struct Result {
        int captureSize = 0;  // 0: nothing was written
        bool connected = false;
    };

    explicit CaptureEncoder(std::size_t historySize = 64) : m_historySize(historySize) {}

    // Encodes the image into `buffer` and compares its features with the
    // history; a successful capture joins the history.
    Result Capture(std::span<std::uint8_t> buffer, const std::uint8_t* pixels, int width,
                   int height, int channels);

  private:
    std::size_t m_historySize;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<const FeatureSet>> m_history;  // newest first, guarded by m_mutex
};

}  // namespace platform::poseplugin
