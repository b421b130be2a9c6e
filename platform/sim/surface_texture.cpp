/*
 * Paints a repeatable RGB picture for a surface from its seed, size, style and base colour.
 * GenerateSurfaceTexture fills the image with the base colour, lets the style's painter draw on
 * it, scatters small shapes over the result, blurs it slightly and copies it out with the
 * brightness applied. All painters draw from one Rng passed by reference, so an added, removed or
 * reordered draw changes everything painted after it. Sizes given in metres become texels through
 * the texel density.
 */
#include "platform/sim/surface_texture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace platform::sim {

namespace {

// Wraps one generator whose state advances with each draw. The distributions are created per call
// and keep nothing between calls, so the seed and the sequence of calls decide the values. Both
// ranges need lo <= hi.
class Rng {
  public:
    explicit Rng(std::uint32_t seed) : m_rng(seed) {}
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(m_rng);
    }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    cv::Scalar Colour(double minLuma = 0, double maxLuma = 255) {
        // A random hue at a random brightness: the luminance contrast is what
        // a grey-level detector sees.
        const double luma = Uniform(minLuma, maxLuma);
        const double r = Uniform(-60, 60), g = Uniform(-60, 60), b = Uniform(-60, 60);
        // This is the luminance of the random offsets. Subtracting it leaves the colour at the
        // chosen luma, since the weights add up to 1. For luma 100 and offsets (60, 0, 0) the mean
        // is 17.94, giving (142.06, 82.06, 82.06), which weighs back to 100. Near 0 or 255 the
        // clamp can shift the result.
        const double mean = 0.299 * r + 0.587 * g + 0.114 * b;
        auto clamp = [](double v) { return std::clamp(v, 0.0, 255.0); };
        return cv::Scalar(clamp(luma + r - mean), clamp(luma + g - mean), clamp(luma + b - mean));
    }
    cv::Scalar Tint(const cv::Scalar& base, double spread) {
        // One factor scales all three channels, so the shade changes while the hue stays, except
        // where a channel is clamped. A spread of 0.12 gives factors from 0.88 to 1.12.
        const double f = Uniform(1 - spread, 1 + spread);
        return cv::Scalar(std::clamp(base[0] * f, 0.0, 255.0), std::clamp(base[1] * f, 0.0, 255.0),
                          std::clamp(base[2] * f, 0.0, 255.0));
    }

  private:
    std::mt19937 m_rng;
};

// Random corner-rich shapes of `minSize` … `maxSize` texels, `count` of them.
void Scatter(cv::Mat& img, Rng& rng, int count, double minSize, double maxSize) {
    for (int i = 0; i < count; ++i) {
        // The anchor lies inside the image but the shape may reach past the edge, where OpenCV
        // clips it. Later shapes cover earlier ones.
        const cv::Point c(rng.Int(0, img.cols - 1), rng.Int(0, img.rows - 1));
        // The lower limit keeps shapes at least 2 texels in size on surfaces with a low texel
        // density.
        const int size = std::max(2, static_cast<int>(rng.Uniform(minSize, maxSize)));
        const cv::Scalar colour = rng.Colour();
        // Both ends of the range are included, so the five kinds of shape are equally likely and
        // `default` stands for 4.
        switch (rng.Int(0, 4)) {
            case 0:
                cv::rectangle(img, c,
                              c + cv::Point(size, static_cast<int>(size * rng.Uniform(0.4, 1.6))),
                              colour, cv::FILLED);
                break;
            case 1:
                cv::circle(img, c, std::max(2, size / 2), colour, cv::FILLED, cv::LINE_AA);
                break;
            case 2: {
                const std::vector<cv::Point> tri{c, c + cv::Point(size, rng.Int(-size, size)),
                                                 c + cv::Point(rng.Int(-size, size), size)};
                cv::fillConvexPoly(img, tri, colour, cv::LINE_AA);
                break;
            }
            case 3: {
                // An L or a cross: corners without a filled area.
                const int t = std::max(1, size / 5);
                cv::rectangle(img, c, c + cv::Point(size, t), colour, cv::FILLED);
                cv::rectangle(img, c, c + cv::Point(t, size), colour, cv::FILLED);
                break;
            }
            default:
                cv::line(img, c,
                         c + cv::Point(rng.Int(-2 * size, 2 * size), rng.Int(-2 * size, 2 * size)),
                         colour, std::max(1, size / 6), cv::LINE_AA);
                break;
        }
    }
}

// Channels are stored in R, G, B order, not OpenCV's customary B, G, R; the painters and the
// output copy keep this order. Alpha is dropped.
cv::Scalar Base(const engine::Color32& c) {
    return cv::Scalar(c.r, c.g, c.b);
}

void Floor(cv::Mat& img, Rng& rng, const cv::Scalar& base, double texelsPerMetre) {
    // Tiles of about 60 cm, each with its own shade, and dark joints.
    const int tile = std::max(8, static_cast<int>(0.6 * texelsPerMetre));
    for (int y = 0; y < img.rows; y += tile) {
        for (int x = 0; x < img.cols; x += tile)
            cv::rectangle(img, {x, y}, {x + tile - 1, y + tile - 1}, rng.Tint(base, 0.12),
                          cv::FILLED);
    }
    // The joints come after the tiles because they run along each tile's first row and column,
    // which the tile fill would otherwise cover.
    const cv::Scalar joint = base * 0.45;
    for (int y = 0; y < img.rows; y += tile)
        cv::line(img, {0, y}, {img.cols - 1, y}, joint, 1);
    for (int x = 0; x < img.cols; x += tile)
        cv::line(img, {x, 0}, {x, img.rows - 1}, joint, 1);
}

void Posters(cv::Mat& img, Rng& rng, double texelsPerMetre, double area) {
    // The count grows with the wall area in square metres, and the added 1 gives even a small wall
    // a poster: 10 square metres give 3 + 1 = 4.
    const int count = static_cast<int>(area * 0.35) + 1;
    for (int i = 0; i < count; ++i) {
        const int w = static_cast<int>(rng.Uniform(0.25, 0.8) * texelsPerMetre);
        const int h = static_cast<int>(rng.Uniform(0.25, 0.8) * texelsPerMetre);
        // When a poster is larger than the wall, the upper bound would be negative; max turns it
        // into 0, so the poster starts at the edge and is clipped.
        const cv::Point c(rng.Int(0, std::max(0, img.cols - w)),
                          rng.Int(0, std::max(0, img.rows - h)));
        cv::rectangle(img, c, c + cv::Point(w, h), rng.Colour(20, 235), cv::FILLED);
        const int frame = std::max(1, static_cast<int>(0.012 * texelsPerMetre));
        cv::rectangle(img, c, c + cv::Point(w, h), rng.Colour(0, 80), frame);
        // The region shares its pixels with `img`, so Scatter paints straight into the wall while
        // its shapes are clipped to the poster. The size is cut to what remains of the image,
        // because OpenCV throws for a region that leaves it.
        cv::Mat roi =
            img(cv::Rect(c, cv::Size(std::min(w, img.cols - c.x), std::min(h, img.rows - c.y))));
        // About 150 marks per square metre plus 3: a poster of 0.5 m by 0.5 m gets 37 + 3 = 40.
        Scatter(roi, rng, static_cast<int>(w * h / (texelsPerMetre * texelsPerMetre) * 150) + 3,
                0.02 * texelsPerMetre, 0.1 * texelsPerMetre);
    }
}

void WoodGrain(cv::Mat& img, Rng& rng, const cv::Scalar& base) {
    // Lines start 2 to 6 texels apart, and the right end is shifted by up to 3 texels, so
    // neighbouring grains can touch or cross.
    for (int y = 0; y < img.rows; y += rng.Int(2, 6))
        cv::line(img, {0, y}, {img.cols - 1, y + rng.Int(-3, 3)}, rng.Tint(base, 0.15), 1);
}

void Packaging(cv::Mat& img, Rng& rng, const cv::Scalar& base) {
    // A label band, a logo disc and rows of "text": bold, high-contrast marks
    // like printed boxes and bottles.
    const int band = std::max(2, img.rows / rng.Int(3, 6));
    const int bandY = rng.Int(0, std::max(0, img.rows - band));
    cv::rectangle(img, {0, bandY}, {img.cols - 1, bandY + band}, rng.Colour(30, 230), cv::FILLED);
    cv::circle(img, {rng.Int(0, img.cols - 1), rng.Int(0, img.rows - 1)},
               std::max(2, std::min(img.cols, img.rows) / rng.Int(3, 6)), rng.Colour(), cv::FILLED,
               cv::LINE_AA);
    const int lines = rng.Int(2, 6);
    for (int l = 0; l < lines; ++l) {
        const int y = rng.Int(0, img.rows - 1);
        int x = rng.Int(0, std::max(1, img.cols / 6));
        const int h = std::max(1, img.rows / rng.Int(14, 24));
        // The ink contrasts with the base colour: near-black when the mean of its channels is
        // above 128, near-white otherwise.
        const cv::Scalar ink = (base[0] + base[1] + base[2]) / 3 > 128 ? cv::Scalar(20, 20, 20)
                                                                       : cv::Scalar(240, 240, 240);
        while (x < img.cols - 2) {
            const int w = rng.Int(1, std::max(2, img.cols / 10));
            cv::rectangle(img, {x, y}, {x + w, y + h}, ink, cv::FILLED);
            // The word width and the gap are both at least 1, so x grows by 2 or more each time
            // and the row ends.
            x += w + rng.Int(1, std::max(2, img.cols / 20));
        }
    }
}

}  // namespace

// Returns width * height * 3 bytes, row after row without padding. A width or height below 1 is
// treated as 1.
std::vector<std::uint8_t> GenerateSurfaceTexture(const SurfaceTexture& surface) {
    const int w = std::max(1, surface.width), h = std::max(1, surface.height);
    Rng rng(surface.seed);
    const cv::Scalar base = Base(surface.baseColor);
    cv::Mat img(h, w, CV_8UC3, base);
    // Shapes are sized in metres through the texel density.
    const double tpm = std::max(1.0, surface.texelsPerMetre);
    switch (surface.style) {
        case TextureStyle::Floor:
            Floor(img, rng, base, tpm);
            break;
        // Walls keep the plain base colour here; their posters need the area and are painted after
        // the switch.
        case TextureStyle::Wall:
            break;
        case TextureStyle::Panel:
            WoodGrain(img, rng, base);
            break;
        case TextureStyle::Product:
            Packaging(img, rng, base);
            break;
    }
    // Area in square metres: 400 by 300 texels at 100 texels per metre is 12, which gives 12 * 110
    // + 2 = 1322 scattered shapes for any style but Product.
    const double area = static_cast<double>(w) * h / (tpm * tpm);
    if (surface.style == TextureStyle::Wall)
        Posters(img, rng, tpm, area);
    const double density = surface.style == TextureStyle::Product ? 260 : 110;
    Scatter(img, rng, static_cast<int>(area * density) + 2, 0.025 * tpm, 0.14 * tpm);
    // A kernel size of zero makes OpenCV derive it from the sigma of 0.8. The blur comes after all
    // drawing so that it softens every edge.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 3);
    const double k = std::clamp(surface.brightness, 0.0, 2.0);
    // Copied row by row through ptr, which holds even if the image's rows are padded, while the
    // output is packed.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = img.ptr<std::uint8_t>(y);
        std::uint8_t* dst = out.data() + static_cast<size_t>(y) * w * 3;
        // Adding 0.5 makes the cast round to nearest, and the cap stops bright values from
        // wrapping: with k = 1.5, 101 becomes 152 and 200 becomes 255.
        for (int i = 0; i < w * 3; ++i)
            dst[i] = static_cast<std::uint8_t>(std::min(255.0, src[i] * k + 0.5));
    }
    return out;
}

}  // namespace platform::sim
