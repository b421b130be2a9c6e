/*
 * Builds a room out of textured rectangles and turns camera poses into grey images and finished
 * maps. AddQuad gives each rectangle a random texture and a chain of ever smaller copies; Render
 * casts one ray per pixel, keeps the nearest hit and asks Sample for the grey at a level chosen
 * from the pixel's footprint. BuildMap feeds such renders, with their exact poses, to MapBuilder.
 * Raycast and DistanceToSurface use the same rectangles without the textures, which gives exact
 * geometry to compare with. The plane arithmetic relies on u and v being perpendicular.
 */
#include "platform/poseplugin/synthetic_scene.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

namespace platform::poseplugin::testing {

namespace {

constexpr double kTexelsPerMetre = 200;
constexpr float kBackground = 40;

// Corner-rich texture: a smooth background and many random shapes (boxes,
// discs, triangles, strokes) of random grey, lightly blurred so that the
// renderer's sampling does not alias.
cv::Mat MakeTexture(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    // One random grey per 40 texels (0.2 m), enlarged below with cubic interpolation. The minimum
    // of 2 keeps a narrow texture from getting an empty grid.
    cv::Mat coarse(std::max(2, height / 40), std::max(2, width / 40), CV_8U);
    for (int y = 0; y < coarse.rows; ++y) {
        for (int x = 0; x < coarse.cols; ++x)
            coarse.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(uniform(70, 180));
    }
    cv::Mat tex;
    cv::resize(coarse, tex, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    // 120 shapes per square metre: the 6 m × 6 m floor has 1200 × 1200 texels, so 36 · 120 = 4320.
    const int shapes = static_cast<int>(width * height / (kTexelsPerMetre * kTexelsPerMetre) * 120);
    for (int i = 0; i < shapes; ++i) {
        const cv::Point c(static_cast<int>(uniform(0, width)),
                          static_cast<int>(uniform(0, height)));
        const int size = static_cast<int>(uniform(0.015, 0.12) * kTexelsPerMetre);
        const cv::Scalar grey(uniform(0, 255));
        switch (static_cast<int>(uniform(0, 4))) {
            case 0:
                cv::rectangle(tex, c,
                              c + cv::Point(size, static_cast<int>(size * uniform(0.4, 1.6))), grey,
                              cv::FILLED);
                break;
            case 1:
                cv::circle(tex, c, std::max(2, size / 2), grey, cv::FILLED, cv::LINE_AA);
                break;
            case 2: {
                std::vector<cv::Point> tri{
                    c, c + cv::Point(size, static_cast<int>(uniform(-size, size))),
                    c + cv::Point(static_cast<int>(uniform(-size, size)), size)};
                cv::fillConvexPoly(tex, tri, grey, cv::LINE_AA);
                break;
            }
            default:
                cv::line(tex, c,
                         c + cv::Point(static_cast<int>(uniform(-2 * size, 2 * size)),
                                       static_cast<int>(uniform(-2 * size, 2 * size))),
                         grey, std::max(2, size / 6), cv::LINE_AA);
                break;
        }
    }
    cv::GaussianBlur(tex, tex, cv::Size(0, 0), 1.0);
    return tex;
}

// Reads a CV_32F image, with coordinates clamped to its edges. x0 stops at the second-last column
// so that x1 stays inside: with 10 columns and x = 9, x0 is 8 and fx is 1, which yields column 9.
// With a single column both indices are 0.
float Bilinear(const cv::Mat& img, double x, double y) {
    x = std::clamp(x, 0.0, img.cols - 1.0);
    y = std::clamp(y, 0.0, img.rows - 1.0);
    const int x0 = std::min(static_cast<int>(x), img.cols - 2 < 0 ? 0 : img.cols - 2);
    const int y0 = std::min(static_cast<int>(y), img.rows - 2 < 0 ? 0 : img.rows - 2);
    const int x1 = std::min(x0 + 1, img.cols - 1), y1 = std::min(y0 + 1, img.rows - 1);
    const double fx = x - x0, fy = y - y0;
    const float* r0 = img.ptr<float>(y0);
    const float* r1 = img.ptr<float>(y1);
    return static_cast<float>((r0[x0] * (1 - fx) + r0[x1] * fx) * (1 - fy) +
                              (r1[x0] * (1 - fx) + r1[x1] * fx) * fy);
}

}  // namespace

SceneCamera SceneCamera::WithSize(int width, int height, double horizontalFovDegrees) {
    SceneCamera c;
    c.width = width;
    c.height = height;
    // Dividing by 360 takes half the angle to radians: 640 pixels at 90 degrees give f = 320 / tan
    // 45° = 320.
    const double f = (width / 2.0) / std::tan(horizontalFovDegrees * CV_PI / 360.0);
    c.intrinsics = {f, f, (width - 1) / 2.0, (height - 1) / 2.0};
    return c;
}

void SyntheticScene::AddQuad(const cv::Vec3d& origin, const cv::Vec3d& u, const cv::Vec3d& v,
                             double brightness, std::uint32_t seed) {
    Quad q;
    q.origin = origin;
    q.u = u;
    q.v = v;
    // The sign depends on the order of u and v but does not matter: the ray tests take the
    // absolute value of the denominator, and the sign cancels in lambda.
    q.normal = cv::normalize(u.cross(v));
    q.texelsPerMetre = kTexelsPerMetre;
    q.brightness = brightness;
    const int w = std::max(8, static_cast<int>(cv::norm(u) * kTexelsPerMetre));
    const int h = std::max(8, static_cast<int>(cv::norm(v) * kTexelsPerMetre));
    cv::Mat level;
    MakeTexture(w, h, seed).convertTo(level, CV_32F);
    q.mips.push_back(level);
    // Halves the size until the shorter side drops below 16, for example 1200, 600, 300, 150, 75,
    // 38, 19, 10. next is a new Mat in each pass; reusing one could overwrite a stored level,
    // since Mat copies share pixels.
    while (std::min(level.cols, level.rows) >= 16) {
        cv::Mat next;
        cv::pyrDown(level, next);
        q.mips.push_back(next);
        level = next;
    }
    m_quads.push_back(std::move(q));
}

SyntheticScene SyntheticScene::RoomCorner(std::uint32_t seed) {
    SyntheticScene s;
    // Each quad takes the next texture seed, so no two in a scene share one; seed 1 uses 7919 to
    // 7925.
    std::uint32_t n = seed * 7919u;
    s.AddQuad({0, 0, 0}, {6, 0, 0}, {0, 0, 6}, 0.85, n++);  // floor
    s.AddQuad({0, 0, 6}, {6, 0, 0}, {0, 3, 0}, 1.0, n++);   // back wall, z = 6
    s.AddQuad({0, 0, 0}, {0, 0, 6}, {0, 3, 0}, 0.92, n++);  // left wall, x = 0
    const double x0 = 1.0, x1 = 2.2, z0 = 4.2, z1 = 5.4, top = 1.0;
    s.AddQuad({x0, top, z0}, {x1 - x0, 0, 0}, {0, 0, z1 - z0}, 1.05, n++);  // box top
    s.AddQuad({x0, 0, z0}, {x1 - x0, 0, 0}, {0, top, 0}, 0.8, n++);         // box front
    s.AddQuad({x1, 0, z0}, {0, 0, z1 - z0}, {0, top, 0}, 0.7, n++);         // box right side
    s.AddQuad({x0, 0, z0}, {0, 0, z1 - z0}, {0, top, 0}, 0.75, n++);        // box left side
    return s;
}

// Blends the two levels on either side of lod: 1.25 gives 0.75 of level 1 and 0.25 of level 2.
// Scaling s and t by the level's own size minus one lets the same pair address levels of different
// sizes.
float SyntheticScene::Sample(const Quad& q, double s, double t, double lod) const {
    lod = std::clamp(lod, 0.0, static_cast<double>(q.mips.size() - 1));
    const int l0 = static_cast<int>(lod);
    const int l1 = std::min(l0 + 1, static_cast<int>(q.mips.size()) - 1);
    const double f = lod - l0;
    auto at = [&](int l) {
        const cv::Mat& m = q.mips[l];
        return Bilinear(m, s * (m.cols - 1), t * (m.rows - 1));
    };
    return static_cast<float>(at(l0) * (1 - f) + at(l1) * f);
}

std::vector<std::uint8_t> SyntheticScene::Render(const Pose& cameraToMap, const SceneCamera& camera,
                                                 double noiseSigma, std::uint32_t noiseSeed) const {
    const cv::Matx33d R = QuatToMatrix(cameraToMap.rotation);
    const cv::Vec3d o = cameraToMap.position;
    const auto& k = camera.intrinsics;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(camera.width) * camera.height);
    std::mt19937 rng(noiseSeed);
    // normal_distribution needs a positive sigma, so 1.0 fills in when there is no noise; nothing
    // is drawn from it then.
    std::normal_distribution<double> noise(0.0, noiseSigma > 0 ? noiseSigma : 1.0);
    for (int row = 0; row < camera.height; ++row) {
        for (int col = 0; col < camera.width; ++col) {
            // Rows count downward while y points up, hence the minus. With z fixed at 1, lambda
            // below is depth along the camera axis, not distance along the ray.
            const cv::Vec3d dc((col - k[2]) / k[0], -(row - k[3]) / k[1], 1.0);
            const cv::Vec3d d = R * dc;
            double bestDepth = 1e30;
            float value = kBackground;
            for (const Quad& q : m_quads) {
                const double denom = q.normal.dot(d);
                if (std::fabs(denom) < 1e-9)
                    continue;
                const double lambda = q.normal.dot(q.origin - o) / denom;
                if (lambda <= 1e-3 || lambda >= bestDepth)
                    continue;
                const cv::Vec3d p = o + lambda * d - q.origin;
                // Projects the hit onto each edge as a fraction of its length: for u = (6, 0, 0)
                // and p = (3, 0, 1.5), s = 18 / 36 = 0.5.
                const double s = p.dot(q.u) / q.u.dot(q.u);
                const double t = p.dot(q.v) / q.v.dot(q.v);
                if (s < 0 || s > 1 || t < 0 || t > 1)
                    continue;
                bestDepth = lambda;
                const double cosine = std::fabs(denom) / cv::norm(d);
                // Size of the pixel on the surface, larger at slanting angles, with the cosine
                // held to at least 0.05. Head-on at 5.2 m it is 5.2 / 520 = 0.01 m; times 200
                // texels per metre that is 2 texels, so lod = log2(2) = 1.
                const double metresPerPixel =
                    lambda * cv::norm(d) / k[0] / std::sqrt(std::max(cosine, 0.05));
                const double lod = std::log2(std::max(1e-6, metresPerPixel * q.texelsPerMetre));
                value = static_cast<float>(Sample(q, s, t, lod) * q.brightness);
            }
            double out = value;
            if (noiseSigma > 0)
                out += noise(rng);
            // Without the clamp, noise that takes a value to 256 would wrap round to 0.
            image[static_cast<std::size_t>(row) * camera.width + col] =
                static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
        }
    }
    return image;
}

std::optional<double> SyntheticScene::Raycast(const cv::Vec3d& o, const cv::Vec3d& d) const {
    std::optional<double> best;
    for (const Quad& q : m_quads) {
        const double denom = q.normal.dot(d);
        if (std::fabs(denom) < 1e-9)
            continue;
        // lambda counts in lengths of d, so it is a distance in metres only for a unit vector.
        const double lambda = q.normal.dot(q.origin - o) / denom;
        if (lambda <= 1e-3 || (best && lambda >= *best))
            continue;
        const cv::Vec3d p = o + lambda * d - q.origin;
        const double s = p.dot(q.u) / q.u.dot(q.u);
        const double t = p.dot(q.v) / q.v.dot(q.v);
        if (s < 0 || s > 1 || t < 0 || t > 1)
            continue;
        best = lambda;
    }
    return best;
}

double SyntheticScene::DistanceToSurface(const cv::Vec3d& point) const {
    double best = 1e30;
    for (const Quad& q : m_quads) {
        const cv::Vec3d p = point - q.origin;
        // Clamping s and t gives the closest point of the rectangle, edges and corners included,
        // provided u and v are perpendicular.
        const double s = std::clamp(p.dot(q.u) / q.u.dot(q.u), 0.0, 1.0);
        const double t = std::clamp(p.dot(q.v) / q.v.dot(q.v), 0.0, 1.0);
        best = std::min(best, cv::norm(point - (q.origin + s * q.u + t * q.v)));
    }
    return best;
}

std::optional<MapData> SyntheticScene::BuildMap(const SceneCamera& camera,
                                                const std::vector<Pose>& views,
                                                const MapBuildOptions& options,
                                                MapBuildReport* report) const {
    MapBuilder builder(options);
    // A seed of its own for each view (100, 101 and so on) keeps the same noise pattern from
    // repeating across the images.
    std::uint32_t noiseSeed = 100;
    for (const Pose& view : views) {
        const std::vector<std::uint8_t> pixels = Render(view, camera, 1.5, noiseSeed++);
        PosedImage image;
        // Borrowed pointer: pixels is destroyed at the end of this pass, so it is valid for the
        // AddImage call but not for Build.
        image.pixels = pixels.data();
        image.width = camera.width;
        image.height = camera.height;
        image.channels = 1;
        image.intrinsics = camera.intrinsics;
        image.position = {view.position[0], view.position[1], view.position[2]};
        image.rotation = {view.rotation.x, view.rotation.y, view.rotation.z, view.rotation.w};
        if (!builder.AddImage(image))
            return std::nullopt;
    }
    return builder.Build(report);
}

std::vector<Pose> SyntheticScene::MappingViews() {
    std::vector<Pose> views;
    // Two depths, four widths and two targets make 16 views at a height of 1.5 m. Callers may pick
    // views by index, so the loop order matters: index 3 is x = 3.3, z = 0.9 with the second
    // target.
    const cv::Vec3d targets[] = {{1.8, 0.9, 5.6}, {0.4, 1.0, 3.6}};
    for (double z : {0.9, 2.5}) {
        for (double x : {2.4, 3.3, 4.2, 5.1}) {
            for (const cv::Vec3d& target : targets) {
                Pose p;
                p.position = {x, 1.5, z};
                p.rotation = LookRotation(target - p.position);
                views.push_back(p);
            }
        }
    }
    return views;
}

std::vector<Pose> SyntheticScene::RandomViews(int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    std::vector<Pose> views;
    for (int i = 0; i < count; ++i) {
        Pose p;
        p.position = {uniform(2.5, 5.0), uniform(1.3, 1.7), uniform(1.0, 2.4)};
        const cv::Vec3d target(uniform(0.5, 2.2), uniform(0.6, 1.3), uniform(3.8, 5.8));
        const double roll = uniform(-6, 6) * CV_PI / 180.0;
        // Tilts the camera's up direction by at most 6 degrees either way; at 6 it is about
        // (0.105, 0.995, 0).
        const cv::Vec3d up(std::sin(roll), std::cos(roll), 0);
        p.rotation = LookRotation(target - p.position, up);
        views.push_back(p);
    }
    return views;
}

}  // namespace platform::poseplugin::testing
