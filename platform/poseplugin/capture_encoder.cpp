/*
 * Compresses a camera image to JPEG in a caller's buffer, decodes JPEG bytes back to pixels, and
 * decides whether a new image overlaps recent ones. Capture encodes first, extracts ORB features
 * from a grey image of at most 640 pixels a side, then tests them against a snapshot of the
 * history until one earlier set agrees geometrically. The history is the only state calls change;
 * the mutex is held just to copy or extend it, not during the slow work.
 */
#include "platform/poseplugin/capture_encoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <turbojpeg.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/poseplugin/descriptor_matcher.h"

namespace platform::poseplugin {

namespace {

constexpr int kMaxJpegSide = 65500;
// Compared with the header's dimensions before pixel memory is allocated. The limit is 268,435,456
// pixels, and a colour image needs three bytes for each.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 28;
constexpr int kConnectMaxSide = 640;
constexpr int kConnectFeatures = 1000;
constexpr int kQualities[] = {90, 75, 50, 25};

// Owns the TurboJPEG handle so that early returns release it too. Copying is disabled because two
// owners would destroy the same handle twice.
struct TjHandle {
    explicit TjHandle(tjhandle h) : handle(h) {}
    ~TjHandle() {
        if (handle)
            tjDestroy(handle);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
    tjhandle handle;
};

std::shared_ptr<const FeatureSet> ConnectionFeatures(const std::uint8_t* pixels, int width,
                                                     int height, int channels) {
    cv::Mat gray = GrayView(pixels, width, height, channels);
    if (gray.empty())
        return nullptr;
    const int side = std::max(width, height);
    // Bounds the work of ExtractOrb: 1280 × 960 gives s = 0.5 and so 640 × 480. The lower limit of
    // 1 matters for thin images: 6400 × 4 would otherwise get height 0, which cv::resize rejects.
    if (side > kConnectMaxSide) {
        const double s = static_cast<double>(kConnectMaxSide) / side;
        cv::Mat small;
        cv::resize(gray, small,
                   cv::Size(std::max(1, static_cast<int>(width * s)),
                            std::max(1, static_cast<int>(height * s))),
                   0, 0, cv::INTER_AREA);
        gray = small;
    }
    OrbOptions orb;
    orb.maxFeatures = kConnectFeatures;
    return std::make_shared<const FeatureSet>(ExtractOrb(gray, orb));
}

bool SharesView(const FeatureSet& a, const FeatureSet& b) {
    if (static_cast<int>(a.keypoints.size()) < kConnectedInliers ||
        static_cast<int>(b.keypoints.size()) < kConnectedInliers)
        return false;
    // No groups are passed, so each row of b competes on its own in the ratio test. Using the
    // returned indices on keypoints relies on descriptor row i belonging to keypoint i.
    const std::vector<DescriptorMatch> m =
        MatchDescriptors(a.descriptors, b.descriptors, {}, MatchOptions{});
    if (static_cast<int>(m.size()) < kConnectedInliers)
        return false;
    std::vector<cv::Point2f> pa, pb;
    for (const DescriptorMatch& d : m) {
        pa.push_back(a.keypoints[d.query].pt);
        pb.push_back(b.keypoints[d.train].pt);
    }
    std::vector<std::uint8_t> mask;
    // The 1.5 pixel tolerance applies at the reduced scale, not at the capture's full resolution.
    const cv::Mat f = cv::findFundamentalMat(pa, pb, cv::FM_RANSAC, 1.5, 0.99, mask);
    if (f.empty())
        return false;
    return std::count(mask.begin(), mask.end(), std::uint8_t{1}) >= kConnectedInliers;
}

}  // namespace

int EncodeJpeg(std::span<std::uint8_t> buffer, const std::uint8_t* pixels, int width, int height,
               int channels) {
    if (buffer.empty() || !pixels || width <= 0 || height <= 0 || width > kMaxJpegSide ||
        height > kMaxJpegSide)
        return 0;
    if (channels != 1 && channels != 3)
        return 0;
    if (std::int64_t{width} * channels > INT_MAX)
        return 0;
    TjHandle tj(tjInitCompress());
    if (!tj.handle)
        return 0;
    for (int quality : kQualities) {
        // Starting from null makes TurboJPEG allocate the output, so an oversized result lands in
        // its memory and the caller's buffer is touched only once the size is known to fit.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        const int rc =
            tjCompress2(tj.handle, pixels, width, width * channels, height,
                        channels == 1 ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                        channels == 1 ? TJSAMP_GRAY : TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
        const bool fits = rc == 0 && size > 0 && size <= buffer.size() &&
                          size <= static_cast<unsigned long>(INT_MAX);
        if (fits)
            std::memcpy(buffer.data(), jpeg, size);
        tjFree(jpeg);
        if (fits)
            return static_cast<int>(size);
        // A result that is merely too large goes on to the next quality; a compressor failure ends
        // the attempt.
        if (rc != 0)
            return 0;
    }
    return 0;
}

std::optional<DecodedImage> DecodeCapture(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(ULONG_MAX))
        return std::nullopt;
    TjHandle tj(tjInitDecompress());
    if (!tj.handle)
        return std::nullopt;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsamp, &colorspace) != 0)
        return std::nullopt;
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxDecodedPixels)
        return std::nullopt;
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.channels = colorspace == TJCS_GRAY ? 1 : 3;
    out.pixels.resize(static_cast<std::size_t>(width) * height * out.channels);
    if (tjDecompress2(tj.handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                      out.pixels.data(), width, width * out.channels, height,
                      out.channels == 1 ? TJPF_GRAY : TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        return std::nullopt;
    return out;
}

CaptureEncoder::Result CaptureEncoder::Capture(std::span<std::uint8_t> buffer,
                                               const std::uint8_t* pixels, int width, int height,
                                               int channels) {
    Result result;
    result.captureSize = EncodeJpeg(buffer, pixels, width, height, channels);
    if (result.captureSize <= 0)
        return {};
    std::shared_ptr<const FeatureSet> features =
        ConnectionFeatures(pixels, width, height, channels);
    // The JPEG is already in the buffer, so its size is still reported, but this capture neither
    // connects nor joins the history.
    if (!features)
        return result;
    std::deque<std::shared_ptr<const FeatureSet>> history;
    {
        // Copies pointers, not feature sets; shared ownership keeps a set alive here even if
        // another thread drops it from m_history. The block must end before the second lock, since
        // std::mutex is not recursive.
        std::lock_guard lock(m_mutex);
        history = m_history;
    }
    for (const auto& earlier : history) {
        if (SharesView(*features, *earlier)) {
            result.connected = true;
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    // Added after the comparison so a capture cannot match itself. With a history size of 0 the
    // entry is dropped at once and nothing ever connects.
    m_history.push_front(std::move(features));
    while (m_history.size() > m_historySize)
        m_history.pop_back();
    return result;
}

}  // namespace platform::poseplugin
