/*
 * Turns a pushed frame into a JPEG in three steps: copy the cropped pixels, scale them to the send
 * size, and compress them. The size comes from SendSize, and the scaling is repeated halving
 * followed by one bilinear pass. Encode ties these together and then feeds the length of the JPEG
 * back through Adapt, so each picture sets the quality of the next. The scaled picture and the
 * output buffer stay in the encoder between calls, and rows stay bottom first until the compressor
 * turns them over.
 */
#include "platform/rtc/frame_encoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::rtc {
namespace {

int PixelFormatOf(VideoPixelFormat format) { return format == VideoPixelFormat::BGRA ? TJPF_BGRA : TJPF_RGBA; }

// Averages 2 × 2 blocks: width / 2 × height / 2 (rounded down).
SourcePicture Halve(const SourcePicture& src) {
    SourcePicture out;
    out.width = std::max(1, src.width / 2);
    out.height = std::max(1, src.height / 2);
    out.format = src.format;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    const size_t srcRow = static_cast<size_t>(src.width) * 4;
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* a = src.pixels.data() + static_cast<size_t>(2 * y) * srcRow;
        // Output sizes round down, so the row below is missing only when the source is one pixel
        // high; the same row is then used twice. An odd width such as 721 gives 360, and column
        // 720 is left out.
        const uint8_t* b = a + (2 * y + 1 < src.height ? srcRow : 0);
        uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * out.width * 4;
        for (int x = 0; x < out.width; ++x) {
            const size_t i = static_cast<size_t>(2 * x) * 4;
            const size_t j = (2 * x + 1 < src.width) ? i + 4 : i;
            for (int c = 0; c < 4; ++c) {
                // Adding 2 before the shift rounds the average of four to nearest; cutting off
                // would darken the picture a little with each halving.
                d[x * 4 + c] = static_cast<uint8_t>((a[i + c] + a[j + c] + b[i + c] + b[j + c] + 2) >> 2);
            }
        }
    }
    return out;
}

// Bilinear resample with pixel centres aligned (8-bit weights), into `out`
// (its storage is reused).
void Bilinear(const SourcePicture& src, int width, int height, bool mirror, SourcePicture& out) {
    out.width = width;
    out.height = height;
    out.format = src.format;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);

    struct Tap {
        int i0, i1, w;  // sample indices and the weight of i1 (0 … 256)
    };
    // Maps each output pixel to its two source neighbours along one axis. Going from 4 to 2, pixel
    // 0 lands at 0.5 × 2 - 0.5 = 0.5, so it takes samples 0 and 1 with weight 128 each. Clamping
    // keeps the edge pixels inside the source.
    auto taps = [](int dst, int srcSize) {
        std::vector<Tap> t(static_cast<size_t>(dst));
        const double scale = static_cast<double>(srcSize) / dst;
        for (int d = 0; d < dst; ++d) {
            double s = (d + 0.5) * scale - 0.5;
            s = std::clamp(s, 0.0, static_cast<double>(srcSize - 1));
            const int i0 = static_cast<int>(s);
            const int i1 = std::min(i0 + 1, srcSize - 1);
            t[static_cast<size_t>(d)] = Tap{i0, i1, static_cast<int>(std::lround((s - i0) * 256.0))};
        }
        return t;
    };
    std::vector<Tap> xs = taps(width, src.width);
    // Reversing the column table is all that mirroring needs; the pixel loop stays the same.
    if (mirror) std::reverse(xs.begin(), xs.end());
    const std::vector<Tap> ys = taps(height, src.height);
    const size_t srcRow = static_cast<size_t>(src.width) * 4;
    for (int y = 0; y < height; ++y) {
        const Tap& ty = ys[static_cast<size_t>(y)];
        const uint8_t* r0 = src.pixels.data() + static_cast<size_t>(ty.i0) * srcRow;
        const uint8_t* r1 = src.pixels.data() + static_cast<size_t>(ty.i1) * srcRow;
        const int wy = ty.w;
        uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const Tap& tx = xs[static_cast<size_t>(x)];
            const uint8_t* a = r0 + tx.i0 * 4;
            const uint8_t* b = r0 + tx.i1 * 4;
            const uint8_t* c = r1 + tx.i0 * 4;
            const uint8_t* e = r1 + tx.i1 * 4;
            const int wx = tx.w;
            for (int k = 0; k < 4; ++k) {
                const int top = a[k] * (256 - wx) + b[k] * wx;
                const int bottom = c[k] * (256 - wx) + e[k] * wx;
                // The two weights multiply to a total of 65536, hence the shift by 16, with half
                // of that added to round. The largest sum, 255 × 65536 + 32768, fits in an int.
                d[x * 4 + k] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + (1 << 15)) >> 16);
            }
        }
    }
}

}  // namespace

FrameSize SendSize(int frameWidth, int frameHeight, const VideoEncoderConfiguration& config) {
    const int shortSide = std::min(config.width, config.height);
    const int longSide = std::max(config.width, config.height);
    bool landscape = frameWidth > frameHeight;
    if (config.orientationMode == OrientationMode::FixedLandscape) landscape = true;
    if (config.orientationMode == OrientationMode::FixedPortrait) landscape = false;
    const int boxW = landscape ? longSide : shortSide;
    const int boxH = landscape ? shortSide : longSide;
    if (frameWidth <= 0 || frameHeight <= 0) return FrameSize{1, 1};
    // The 1.0 in the list is what prevents enlarging. For 1080 × 2400 in a 720 × 1280 box the
    // height decides: 1280 / 2400 = 0.533, which gives 576 × 1280.
    const double scale = std::min({1.0, static_cast<double>(boxW) / frameWidth,
                                   static_cast<double>(boxH) / frameHeight});
    FrameSize size;
    size.width = std::clamp(static_cast<int>(std::lround(frameWidth * scale)), 1, std::max(1, boxW));
    size.height = std::clamp(static_cast<int>(std::lround(frameHeight * scale)), 1, std::max(1, boxH));
    return size;
}

int FrameBudgetBytes(const VideoEncoderConfiguration& config) {
    const double bytesPerSecond = EffectiveBitrateKbps(config) * 1000.0 / 8.0;
    // The result is at least 1, so Adapt can divide by it; a frame rate below 1 counts as 1.
    return std::max(1, static_cast<int>(bytesPerSecond / std::max(1, config.frameRate)));
}

void CopyPushedPicture(const ExternalVideoFrame& frame, SourcePicture& out) {
    // The stride is counted in pixels, and the width is what remains of it after both side crops.
    // Padding at the end of a row must therefore be part of cropRight.
    const int width = frame.stride - frame.cropLeft - frame.cropRight;
    const int height = frame.height - frame.cropTop - frame.cropBottom;
    out.width = width;
    out.height = height;
    out.format = frame.format;
    const size_t rowBytes = static_cast<size_t>(frame.stride) * 4;
    const size_t outRow = static_cast<size_t>(width) * 4;
    // resize() keeps the bytes of a reused buffer: no clearing pass.
    out.pixels.resize(outRow * static_cast<size_t>(height));
    const uint8_t* first = frame.buffer + static_cast<size_t>(frame.cropBottom) * rowBytes +
                           static_cast<size_t>(frame.cropLeft) * 4;
    if (outRow == rowBytes) {
        std::memcpy(out.pixels.data(), first, out.pixels.size());
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.pixels.data() + static_cast<size_t>(y) * outRow, first + static_cast<size_t>(y) * rowBytes,
                    outRow);
    }
}

// `out` must not be `source`: the resampler resizes and writes `out` while it still reads the
// source.
void ScalePicture(const SourcePicture& source, int width, int height, bool mirror, SourcePicture& out) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (source.width == width && source.height == height && !mirror) {
        out = source;
        return;
    }
    const SourcePicture* current = &source;
    SourcePicture halved;
    // Both sides must be at least twice the target, so halving never goes below it. From 1080 ×
    // 1920 to 360 × 640 there is one halving, to 540 × 960, and the bilinear pass does the rest.
    while (current->width >= 2 * width && current->height >= 2 * height) {
        // Halve returns a new picture before the assignment replaces the old one, so `current` may
        // point at `halved` here.
        halved = Halve(*current);
        current = &halved;
    }
    Bilinear(*current, width, height, mirror, out);
}

SourcePicture ScalePicture(const SourcePicture& source, int width, int height, bool mirror) {
    SourcePicture out;
    ScalePicture(source, width, height, mirror, out);
    return out;
}

FrameEncoder::FrameEncoder() : m_handle(tjInitCompress()) {}

FrameEncoder::~FrameEncoder() {
    if (m_handle) tjDestroy(static_cast<tjhandle>(m_handle));
    if (m_out) tjFree(static_cast<unsigned char*>(m_out));
}

void FrameEncoder::SetQuality(int quality) { m_quality = std::clamp(quality, kMinQuality, kMaxQuality); }

// Between 0.85 and 1.1 times the budget the quality stays put, which keeps it from swinging around
// the target. A picture of twice the budget lowers it by 8, from 70 to 62; one of half the budget
// raises it by 4, the most a single step may add.
void FrameEncoder::Adapt(size_t bytes, int budgetBytes) {
    if (budgetBytes <= 0) return;
    const double ratio = static_cast<double>(bytes) / budgetBytes;
    if (ratio > 1.1) {
        m_quality -= std::clamp(static_cast<int>(std::lround((ratio - 1.0) * 8.0)), 1, 10);
    } else if (ratio < 0.85) {
        // An empty picture has no inverse ratio; 4.0 stands in and leads to the largest step up.
        const double under = ratio > 0 ? 1.0 / ratio - 1.0 : 4.0;
        m_quality += std::clamp(static_cast<int>(std::lround(under * 4.0)), 1, 4);
    }
    m_quality = std::clamp(m_quality, kMinQuality, kMaxQuality);
}

files::Result<FrameEncoder::Encoded> FrameEncoder::Encode(const SourcePicture& source,
                                                          const VideoEncoderConfiguration& config,
                                                          SourcePicture* scaled) {
    if (!m_handle) return files::Fail("the JPEG compressor could not be made");
    if (source.width <= 0 || source.height <= 0 ||
        source.pixels.size() < static_cast<size_t>(source.width) * source.height * 4) {
        return files::Fail("frame has no pixels");
    }
    const FrameSize size = SendSize(source.width, source.height, config);
    const bool mirror = config.mirrorMode == MirrorMode::Enabled;
    // When the size already fits and no mirroring is asked for, the source is compressed directly,
    // without a copy.
    const SourcePicture* picture = &source;
    if (size.width != source.width || size.height != source.height || mirror) {
        ScalePicture(source, size.width, size.height, mirror, m_resized);
        picture = &m_resized;
    }

    // The output buffer is kept from picture to picture, large enough for
    // the worst case, so the compressor never allocates.
    const unsigned long worst = tjBufSize(picture->width, picture->height, TJSAMP_420);
    // The buffer only grows. After a failed allocation the capacity is 0 and the pointer null, so
    // the next call tries again.
    if (!m_out || m_outCapacity < worst) {
        if (m_out) tjFree(static_cast<unsigned char*>(m_out));
        m_out = tjAlloc(static_cast<int>(worst));
        m_outCapacity = m_out ? worst : 0;
        if (!m_out) return files::Fail("no memory for the JPEG picture");
    }
    auto* out = static_cast<unsigned char*>(m_out);
    // Goes in as the capacity and comes back as the length of the JPEG. TJFLAG_NOREALLOC keeps
    // `out` at the buffer that m_out owns.
    unsigned long outSize = m_outCapacity;
    const int quality = m_quality;
    if (tjCompress2(static_cast<tjhandle>(m_handle), picture->pixels.data(), picture->width, picture->width * 4,
                    picture->height, PixelFormatOf(picture->format), &out, &outSize, TJSAMP_420, quality,
                    TJFLAG_BOTTOMUP | TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
        return files::Fail(std::string("JPEG encoding failed: ") + tjGetErrorStr2(static_cast<tjhandle>(m_handle)));
    }
    Encoded encoded;
    encoded.jpeg.assign(out, out + outSize);
    encoded.width = picture->width;
    encoded.height = picture->height;
    encoded.quality = quality;
    if (scaled) *scaled = *picture;
    // Runs only after a successful picture, so a failure leaves the quality as it was.
    // `encoded.quality` already holds the value used for this one.
    Adapt(encoded.jpeg.size(), FrameBudgetBytes(config));
    return encoded;
}

}  // namespace platform::rtc
