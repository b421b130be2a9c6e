/*
 * Estimates the camera pose of a grey image against the given maps and keeps the pose with the
 * most inliers. Localize checks the input, shrinks large images and extracts features once into a
 * Frame. LocalizeInMap then matches them to one map, solves with RANSAC, refines, and can search
 * again around projected points. Image size, intrinsics and pixel threshold in the Frame must all
 * refer to the same, possibly shrunk, image. A map that yields no estimate is passed over and
 * doesn't end the call.
 */
#include "platform/poseplugin/localizer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/poseplugin/descriptor_matcher.h"
#include "platform/poseplugin/orb_features.h"

namespace platform::poseplugin {

namespace {

constexpr int kMaxImageSide = 1 << 15;
constexpr int kRansacIterations = 1000;
constexpr double kRansacConfidence = 0.999;
constexpr int kMaxMatchDistance = 64;
constexpr double kGuidedRatio = 0.9;
constexpr int kGridCell = 16;

// Three parallel arrays: entry i of each belongs to the same match, so they must be filled and
// filtered together.
struct Correspondences {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    std::vector<int> keypoint;
};

// Keypoints bucketed by image cell, for lookups around a projected point.
class KeypointGrid {
  public:
    // A width of 640 gives 41 columns, so x = 640 still has a cell. Keypoints beyond the edges are
    // clamped into the border cells, so none is lost.
    KeypointGrid(const std::vector<cv::KeyPoint>& keypoints, int width, int height)
        : m_cols(width / kGridCell + 1), m_rows(height / kGridCell + 1), m_cells(m_cols * m_rows) {
        for (int i = 0; i < static_cast<int>(keypoints.size()); ++i) {
            const int cx =
                std::clamp(static_cast<int>(keypoints[i].pt.x) / kGridCell, 0, m_cols - 1);
            const int cy =
                std::clamp(static_cast<int>(keypoints[i].pt.y) / kGridCell, 0, m_rows - 1);
            m_cells[cy * m_cols + cx].push_back(i);
        }
    }

    template <typename F>
    void ForEachNear(const cv::Point2d& p, double radius, F&& f) const {
        // Visits whole cells that touch the square around p, so f also gets keypoints outside the
        // radius and must test the distance itself. For p.x = 100 and radius 6, columns 5 and 6
        // are read.
        const int x0 = std::max(0, static_cast<int>((p.x - radius) / kGridCell));
        const int x1 = std::min(m_cols - 1, static_cast<int>((p.x + radius) / kGridCell));
        const int y0 = std::max(0, static_cast<int>((p.y - radius) / kGridCell));
        const int y1 = std::min(m_rows - 1, static_cast<int>((p.y + radius) / kGridCell));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                for (int i : m_cells[y * m_cols + x])
                    f(i);
            }
        }
    }

  private:
    // Must stay declared before m_cells, whose size is computed from these two during
    // construction.
    int m_cols, m_rows;
    std::vector<std::vector<int>> m_cells;
};

// k and K hold the same intrinsics, one for the projections written out here and one for OpenCV,
// so a change to k needs K rebuilt. The grid stays empty until guided matching first needs it.
struct Frame {
    FeatureSet features;
    std::array<double, 4> k{};
    cv::Matx33d K;
    int width = 0, height = 0;
    double threshold = 2.0;
    std::optional<KeypointGrid> grid;
};

struct Estimate {
    cv::Vec3d rvec, tvec;
    int inliers = 0;
    double rms = 0;
};

cv::Matx33d CameraMatrix(const std::array<double, 4>& k) {
    return cv::Matx33d(k[0], 0, k[2], 0, k[1], k[3], 0, 0, 1);
}

// Inliers of a pose among correspondences: in front of the camera and within
// the threshold.
std::vector<int> Inliers(const Correspondences& c, const cv::Vec3d& rvec, const cv::Vec3d& tvec,
                         const std::array<double, 4>& k, double threshold, double* rms) {
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    std::vector<int> in;
    double sum = 0;
    const double t2 = threshold * threshold;
    for (int i = 0; i < static_cast<int>(c.object.size()); ++i) {
        const cv::Vec3d X = R * cv::Vec3d(c.object[i].x, c.object[i].y, c.object[i].z) + tvec;
        // Written as a negated test so that a NaN depth is dropped too.
        if (!(X[2] > 1e-6))
            continue;
        const double du = k[2] + k[0] * X[0] / X[2] - c.image[i].x;
        const double dv = k[3] + k[1] * X[1] / X[2] - c.image[i].y;
        const double e2 = du * du + dv * dv;
        if (e2 <= t2) {
            in.push_back(i);
            sum += e2;
        }
    }
    if (rms)
        *rms = in.empty() ? 0 : std::sqrt(sum / in.size());
    return in;
}

Correspondences Subset(const Correspondences& c, const std::vector<int>& idx) {
    Correspondences s;
    for (int i : idx) {
        s.object.push_back(c.object[i]);
        s.image.push_back(c.image[i]);
        s.keypoint.push_back(c.keypoint[i]);
    }
    return s;
}

void Refine(const Correspondences& c, const cv::Matx33d& K, cv::Vec3d& rvec, cv::Vec3d& tvec) {
    // A pose has 6 parameters; with fewer than 6 points it is left as it is.
    if (c.object.size() < 6)
        return;
    // These matrices copy the vectors, so the refined values have to be copied back below.
    cv::Mat r(rvec), t(tvec);
    cv::solvePnPRefineLM(
        c.object, c.image, K, cv::noArray(), r, t,
        cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 1e-10));
    rvec = cv::Vec3d(r.ptr<double>());
    tvec = cv::Vec3d(t.ptr<double>());
}

// Correspondences found by projecting every map point with the current pose
// and comparing it with the keypoints around its projection.
Correspondences GuidedMatches(const Frame& f, const LocalizationMap& map, const cv::Vec3d& rvec,
                              const cv::Vec3d& tvec) {
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    // Wider than the inlier threshold, as the current pose may still be slightly off: a threshold
    // of 2 gives 6 pixels, and a threshold of 1 gives the floor of 4.
    const double radius = std::max(4.0, 3.0 * f.threshold);
    const double r2 = radius * radius;
    const auto& points = map.cvPoints();
    const auto& offsets = map.pointOffsets();
    const auto& rows = map.pointDescriptors();
    // Best map point per keypoint: (distance, point).
    std::vector<std::pair<int, int>> bestForKeypoint(f.features.keypoints.size(), {INT_MAX, -1});
    for (int p = 0; p < static_cast<int>(points.size()); ++p) {
        const cv::Vec3d X = R * cv::Vec3d(points[p].x, points[p].y, points[p].z) + tvec;
        if (!(X[2] > 1e-6))
            continue;
        const cv::Point2d uv(f.k[2] + f.k[0] * X[0] / X[2], f.k[3] + f.k[1] * X[1] / X[2]);
        if (uv.x < 0 || uv.y < 0 || uv.x > f.width - 1 || uv.y > f.height - 1)
            continue;
        int best = INT_MAX, second = INT_MAX, bestKp = -1;
        f.grid->ForEachNear(uv, radius, [&](int kp) {
            const cv::Point2f& q = f.features.keypoints[kp].pt;
            const double dx = q.x - uv.x, dy = q.y - uv.y;
            if (dx * dx + dy * dy > r2)
                return;
            // A keypoint's distance to the point is taken from the closest of the point's
            // descriptors. A point with no descriptors keeps INT_MAX and so never finds a
            // keypoint.
            int d = INT_MAX;
            for (std::uint32_t j = offsets[p]; j < offsets[p + 1]; ++j)
                d = std::min(d, HammingDistance(f.features.descriptors.ptr(kp),
                                                map.descriptors().ptr(rows[j])));
            if (d < best) {
                second = best;
                best = d;
                bestKp = kp;
            } else if (d < second) {
                second = d;
            }
        });
        if (bestKp < 0 || best > kMaxMatchDistance)
            continue;
        // The rival is another keypoint near the projection. With a best of 40, a second of 45
        // passes (40 < 40.5) but 44 fails (40 < 39.6 is false). A lone candidate has no rival and
        // passes.
        if (second != INT_MAX && !(best < kGuidedRatio * second))
            continue;
        auto& slot = bestForKeypoint[bestKp];
        // Several points may choose the same keypoint; the closest wins, and on a tie the lower
        // point index stays.
        if (best < slot.first)
            slot = {best, p};
    }
    Correspondences c;
    for (int kp = 0; kp < static_cast<int>(bestForKeypoint.size()); ++kp) {
        const int p = bestForKeypoint[kp].second;
        if (p < 0)
            continue;
        c.object.push_back(points[p]);
        c.image.emplace_back(f.features.keypoints[kp].pt.x, f.features.keypoints[kp].pt.y);
        c.keypoint.push_back(kp);
    }
    return c;
}

std::optional<Estimate> LocalizeInMap(Frame& f, const LocalizationMap& map,
                                      const LocalizerOptions& o) {
    const MatchOptions matchOptions{o.ratio, kMaxMatchDistance};
    std::vector<DescriptorMatch> matches = MatchDescriptors(
        f.features.descriptors, map.descriptors(), map.descriptorPoints(), matchOptions);
    // One keypoint per map point: the closest.
    for (DescriptorMatch& m : matches)
        m.train = static_cast<int>(map.descriptorPoints()[m.train]);
    // By now train holds a point index, not a descriptor row. Matches of one point become
    // neighbours with the closest first, so for a point with distances 30 and 22 the loop below
    // keeps 22. The query index settles ties, which makes the order deterministic.
    std::sort(
        matches.begin(), matches.end(), [](const DescriptorMatch& a, const DescriptorMatch& b) {
            return a.train != b.train
                       ? a.train < b.train
                       : (a.distance != b.distance ? a.distance < b.distance : a.query < b.query);
        });
    Correspondences c;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (i > 0 && matches[i].train == matches[i - 1].train)
            continue;
        c.object.push_back(map.cvPoints()[matches[i].train]);
        const cv::Point2f& pt = f.features.keypoints[matches[i].query].pt;
        c.image.emplace_back(pt.x, pt.y);
        c.keypoint.push_back(matches[i].query);
    }
    if (static_cast<int>(c.object.size()) < o.minInliers)
        return std::nullopt;

    cv::Mat rvecMat, tvecMat;
    std::vector<int> ransacInliers;
    const bool found = cv::solvePnPRansac(c.object, c.image, f.K, cv::noArray(), rvecMat, tvecMat,
                                          false, kRansacIterations, static_cast<float>(f.threshold),
                                          kRansacConfidence, ransacInliers, cv::SOLVEPNP_AP3P);
    if (!found || static_cast<int>(ransacInliers.size()) < o.minInliers)
        return std::nullopt;
    Estimate e;
    // The Vec3d constructors below read raw doubles, so the element type is forced first.
    rvecMat.convertTo(rvecMat, CV_64F);
    tvecMat.convertTo(tvecMat, CV_64F);
    e.rvec = cv::Vec3d(rvecMat.ptr<double>());
    e.tvec = cv::Vec3d(tvecMat.ptr<double>());

    // Refine on the inliers, then re-collect inliers among all matches.
    for (int round = 0; round < 2; ++round) {
        // Inliers are taken from all matches again, not from RANSAC's own list, so a match it left
        // out can return once the pose improves.
        std::vector<int> in = Inliers(c, e.rvec, e.tvec, f.k, f.threshold, nullptr);
        if (static_cast<int>(in.size()) < o.minInliers)
            return std::nullopt;
        Refine(Subset(c, in), f.K, e.rvec, e.tvec);
    }
    if (o.guidedMatching) {
        // The grid depends on the frame alone, so it is built once and reused for later maps.
        if (!f.grid)
            f.grid.emplace(f.features.keypoints, f.width, f.height);
        for (int round = 0; round < 2; ++round) {
            Correspondences g = GuidedMatches(f, map, e.rvec, e.tvec);
            std::vector<int> in = Inliers(g, e.rvec, e.tvec, f.k, f.threshold, nullptr);
            // Too few guided inliers isn't a failure: the pose and correspondences from the
            // previous step stay in use.
            if (static_cast<int>(in.size()) < o.minInliers)
                break;
            Refine(Subset(g, in), f.K, e.rvec, e.tvec);
            c = std::move(g);
        }
    }
    // Counted anew because the last refinement moved the pose after its inliers were chosen.
    std::vector<int> in = Inliers(c, e.rvec, e.tvec, f.k, f.threshold, &e.rms);
    e.inliers = static_cast<int>(in.size());
    if (e.inliers < o.minInliers)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(e.rvec[i]) || !std::isfinite(e.tvec[i]))
            return std::nullopt;
    }
    return e;
}

}  // namespace

// A 0 in param1 to param4 keeps the default from LocalizerOptions, and out is written only on
// success. Some values are also bounded: param1 = 20000 becomes 10000 and param2 = 3 becomes 6.
bool LocalizerOptionsFromParams(int param1, int param2, float param3, float param4, int method,
                                std::int64_t maxPixels, LocalizerOptions& out) {
    if (param1 < 0 || param2 < 0 || !std::isfinite(param3) || !std::isfinite(param4))
        return false;
    if (param3 < 0 || param3 > 1 || param4 < 0 || param4 > 50)
        return false;
    if (method != 0 && method != 1)
        return false;
    if (maxPixels <= 0)
        return false;
    LocalizerOptions o;
    if (param1 > 0)
        o.maxFeatures = std::min(param1, 10000);
    if (param2 > 0)
        o.minInliers = std::max(param2, 6);
    if (param3 > 0)
        o.ratio = param3;
    if (param4 > 0)
        o.maxReprojectionError = param4;
    o.guidedMatching = method == 1;
    o.maxPixels = maxPixels;
    out = o;
    return true;
}

std::optional<LocalizeOutcome> Localizer::Localize(
    const LocalizeImage& image,
    std::span<const std::shared_ptr<const LocalizationMap>> maps) const {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide)
        return std::nullopt;
    for (double v : image.intrinsics) {
        if (!std::isfinite(v))
            return std::nullopt;
    }
    if (!(image.intrinsics[0] > 0) || !(image.intrinsics[1] > 0) || maps.empty())
        return std::nullopt;

    Frame f;
    f.k = image.intrinsics;
    f.width = image.width;
    f.height = image.height;
    f.threshold = m_options.maxReprojectionError;
    // Wraps the caller's buffer without a copy and takes its rows as packed, exactly width bytes
    // apart.
    cv::Mat gray(image.height, image.width, CV_8UC1, const_cast<std::uint8_t*>(image.pixels));
    const std::int64_t pixels = std::int64_t{image.width} * image.height;
    if (pixels > m_options.maxPixels) {
        // The square root spreads the reduction over both sides: 4000 × 3000 with a limit of
        // 3000000 gives s = 0.5 and 2000 × 1500.
        const double s =
            std::sqrt(static_cast<double>(m_options.maxPixels) / static_cast<double>(pixels));
        f.width = std::max(1, static_cast<int>(std::floor(image.width * s)));
        f.height = std::max(1, static_cast<int>(std::floor(image.height * s)));
        cv::Mat small;
        cv::resize(gray, small, cv::Size(f.width, f.height), 0, 0, cv::INTER_AREA);
        gray = small;
        const double sx = static_cast<double>(f.width) / image.width;
        const double sy = static_cast<double>(f.height) / image.height;
        // Pixel centres lie at whole numbers, so the principal point is shifted by half a pixel
        // before and after scaling: 1999.5, the middle of 4000 columns, becomes 999.5 at half
        // size, the middle of 2000.
        f.k = {f.k[0] * sx, f.k[1] * sy, (f.k[2] + 0.5) * sx - 0.5, (f.k[3] + 0.5) * sy - 0.5};
        f.threshold *= std::sqrt(sx * sy);
    }
    f.K = CameraMatrix(f.k);
    OrbOptions orb;
    orb.maxFeatures = m_options.maxFeatures;
    f.features = ExtractOrb(gray, orb);
    if (static_cast<int>(f.features.keypoints.size()) < m_options.minInliers)
        return std::nullopt;

    std::optional<LocalizeOutcome> best;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (!maps[i])
            continue;
        std::optional<Estimate> e = LocalizeInMap(f, *maps[i], m_options);
        // Strictly more inliers are needed to replace the best, so on a tie the earlier map wins.
        if (!e || (best && e->inliers <= best->inliers))
            continue;
        CvExtrinsics x;
        cv::Rodrigues(e->rvec, x.R);
        x.t = e->tvec;
        best = LocalizeOutcome{i, FromCvExtrinsics(x), e->inliers, e->rms};
    }
    return best;
}

}  // namespace platform::poseplugin
