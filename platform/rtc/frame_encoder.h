#pragma once
// FrameEncoder: turns frames the app pushes into the JPEG pictures the relay
// engine sends.
//
// Size. The encoder configuration gives its size in portrait form (the
// shorter side first). Under the adaptive orientation mode a landscape frame
// (wider than high) is fitted into the landscape form of that size, a
// portrait or square one into the portrait form; the fixed modes always use
// the one form. The frame is scaled down to fit inside, keeping its aspect
// ratio, and never scaled up (SendSize). Scaling halves the picture with a
// 2 × 2 box filter while it is more than twice too large, then resamples
// bilinearly, so small details average instead of flickering.
//
// Quality. Each frame may spend its share of the bitrate:
// bitrate / 8 / frame rate bytes. After each picture the JPEG quality moves
// toward that budget: down quickly when a picture is too large, up slowly
// when it is well under, within kMinQuality … kMaxQuality. Frame rate is
// never traded for quality (that is the frame-rate limit's business).
//
// Rows. Frames and scaled pictures are in the engine's texture order (first
// row = bottom); the JPEG is a normal picture (first row = top).
//
// Thread rule: one thread at a time (the relay engine's encoder thread).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files/result.h"
#include "platform/rtc/rtc_types.h"

namespace platform::rtc {

struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The size a frameWidth × frameHeight frame is sent at (see the top of this
// file). Both at least 1.
FrameSize SendSize(int frameWidth, int frameHeight, const VideoEncoderConfiguration& config);

// Bytes one picture may take at the configuration's bitrate and frame rate.
int FrameBudgetBytes(const VideoEncoderConfiguration& config);

// A tightly packed 4-byte-per-pixel picture in texture order.
struct SourcePicture {
    int width = 0;
    int height = 0;
    VideoPixelFormat format = VideoPixelFormat::BGRA;
    std::vector<uint8_t> pixels;
};

// Copies the picture a pushed frame describes (`frame` must have been
// checked: 4-byte pixels, buffer large enough, crop inside) into `out`,
// reusing its storage: the crop's width × height pixels, rows from the
// bottom of the buffer (so the bottom crop is the first rows skipped). One
// copy of the bytes, in one run when the crop keeps whole rows.
void CopyPushedPicture(const ExternalVideoFrame& frame, SourcePicture& out);

// Scales `source` to width × height (both ≥ 1), mirrored left to right when
// `mirror`; same pixel format. The second form reuses the storage of `out`.
SourcePicture ScalePicture(const SourcePicture& source, int width, int height, bool mirror = false);
void ScalePicture(const SourcePicture& source, int width, int height, bool mirror, SourcePicture& out);

class FrameEncoder {
public:
    static constexpr int kInitialQuality = 70;
    static constexpr int kMinQuality = 10;
    static constexpr int kMaxQuality = 90;

    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    struct Encoded {
        std::vector<uint8_t> jpeg;
        int width = 0;
        int height = 0;
        int quality = 0;   // the quality this picture was encoded at
    };

    // Scales `source` for `config` and encodes it, then adapts the quality.
    // When `scaled` is given it receives the picture that was encoded.
    files::Result<Encoded> Encode(const SourcePicture& source, const VideoEncoderConfiguration& config,
                                  SourcePicture* scaled = nullptr);

    // The quality the next picture is encoded at.
    int quality() const { return m_quality; }
    // Sets it (clamped to kMinQuality … kMaxQuality).
    void SetQuality(int quality);
    // Moves the quality after a picture of `bytes` against `budgetBytes`.
    void Adapt(size_t bytes, int budgetBytes);

private:
    void* m_handle = nullptr;  // the JPEG compressor
    int m_quality = kInitialQuality;
    // Kept between pictures: the scaled picture and the compressor's output.
    SourcePicture m_resized;
    void* m_out = nullptr;
    unsigned long m_outCapacity = 0;
};

}  // namespace platform::rtc
