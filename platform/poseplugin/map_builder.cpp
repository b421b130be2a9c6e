/*
 * Builds a sparse point map from images whose camera poses are already known. AddImage checks an
 * image and reduces it to a view holding ORB features, intrinsics and OpenCV extrinsics; Build
 * then reads the collected views without changing them. It matches pairs of views, keeps matches
 * that fit the known geometry, joins them into tracks, triangulates each track and writes the
 * survivors as points with one descriptor each. Matching and triangulation run in parallel, with
 * each task writing to its own result slot, while joining and the final collection run serially in
 * a fixed order.
 */
#include "platform/poseplugin/map_builder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/poseplugin/descriptor_matcher.h"
#include "platform/poseplugin/parallel.h"

namespace platform::poseplugin {

namespace {

constexpr int kMaxImageSide = 1 << 15;
constexpr int kMaxMatchDistance = 64;
// Progress is reported between batches, outside the parallel body, so the batch sizes set how
// often the callback runs.
constexpr int kPairBatch = 32;
constexpr int kTrackBatch = 4096;

struct Observation {
    int view = 0;
    int keypoint = 0;
};

bool Finite(std::initializer_list<double> values) {
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Matrix form of the cross product: Skew(v) * x equals v × x.
cv::Matx33d Skew(const cv::Vec3d& v) {
    return cv::Matx33d(0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0);
}

// Closed-form inverse of the pinhole matrix, mapping a pixel to a ray with z = 1. With fx 500 and
// ox 320, pixel x 420 becomes 0.2. The focal lengths must be non-zero, which AddImage ensures.
cv::Matx33d Kinv(const std::array<double, 4>& k) {
    return cv::Matx33d(1 / k[0], 0, -k[2] / k[0], 0, 1 / k[1], -k[3] / k[1], 0, 0, 1);
}

// Distance in pixels from p to the line ax + by + c = 0. A line without a direction, as when two
// cameras share a position and F vanishes, gets a huge distance so that the match is dropped.
double LineDistance(const cv::Vec3d& line, const cv::Point2f& p) {
    const double n = std::hypot(line[0], line[1]);
    if (n < 1e-12)
        return 1e9;
    return std::fabs(line[0] * p.x + line[1] * p.y + line[2]) / n;
}

// Disjoint sets over node ids, used to join matches into tracks. Find rewrites parents as it
// walks, so even lookups must not run concurrently.
class UnionFind {
  public:
    explicit UnionFind(int n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    int Find(int x) {
        while (m_parent[x] != x) {
            // Points x at its grandparent, which shortens the path for later calls. In the chain
            // 4→3→2→1, finding 4 links it to 2, moves there and ends at 1.
            m_parent[x] = m_parent[m_parent[x]];
            x = m_parent[x];
        }
        return x;
    }
    // The smaller id becomes the root, so the result does not depend on the
    // order of the unions.
    void Join(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return;
        if (b < a)
            std::swap(a, b);
        m_parent[b] = a;
    }

  private:
    std::vector<int> m_parent;
};

}  // namespace

MapBuilder::MapBuilder(const MapBuildOptions& options) : m_options(options) {}

// On failure nothing is stored, so the caller may go on with further images. Views are numbered in
// the order of successful calls, and matchWindow in Build compares those numbers, so with a window
// set, images should be added in an order where neighbours overlap.
bool MapBuilder::AddImage(const PosedImage& image, std::string* error) {
    auto fail = [&](const char* message) {
        if (error)
            *error = message;
        return false;
    };
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide)
        return fail("invalid image size or pixels");
    if (image.channels != 1 && image.channels != 3 && image.channels != 4)
        return fail("unsupported channel count");
    const auto& k = image.intrinsics;
    // Later steps divide by both focal lengths, hence the strict positivity.
    if (!Finite({k[0], k[1], k[2], k[3]}) || !(k[0] > 0) || !(k[1] > 0))
        return fail("invalid intrinsics");
    const auto& p = image.position;
    const auto& q = image.rotation;
    if (!Finite({p[0], p[1], p[2], q[0], q[1], q[2], q[3]}))
        return fail("invalid pose");
    // The limit applies to the squared length: a quaternion shorter than 1e-6 gives no usable
    // direction for a rotation.
    if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] < 1e-12)
        return fail("invalid pose");

    const cv::Mat gray = GrayView(image.pixels, image.width, image.height, image.channels);
    View v;
    OrbOptions orb;
    orb.maxFeatures = m_options.featuresPerImage;
    v.features = ExtractOrb(gray, orb);
    v.k = k;
    Pose pose;
    pose.position = {p[0], p[1], p[2]};
    pose.rotation = {q[0], q[1], q[2], q[3]};
    v.extrinsics = ToCvExtrinsics(pose);
    // The centre is flipped into the world frame of the extrinsics, where triangulated points live
    // too. Mixing the frames would spoil the parallax test in Build.
    v.centre = FlipY(pose.position);
    // The optical axis in world coordinates, which is the third row of R.
    v.forward = v.extrinsics.R.t() * cv::Vec3d(0, 0, 1);
    v.width = image.width;
    v.height = image.height;
    m_views.push_back(std::move(v));
    return true;
}

// Returns nothing when no point survives or the map fails validation; the report is filled in
// either way. Progress covers matching up to 0.6 and triangulation from there to 1.
std::optional<MapData> MapBuilder::Build(MapBuildReport* reportOut,
                                         const std::function<void(double)>& progress) const {
    MapBuildReport report;
    report.images = imageCount();
    // Copies the report as it stands, so counters must be final before this is called.
    auto finish = [&](std::optional<MapData> result) {
        if (progress)
            progress(1.0);
        if (reportOut)
            *reportOut = report;
        return result;
    };
    const int n = imageCount();
    // Running totals that give each keypoint a global node id. With 3, 5 and 2 keypoints the
    // offsets are 0, 3, 8, 10, so keypoint 4 of view 1 is node 7; the extra last entry is the node
    // count.
    std::vector<int> nodeOffset(n + 1, 0);
    for (int i = 0; i < n; ++i) {
        report.features += static_cast<int>(m_views[i].features.keypoints.size());
        nodeOffset[i + 1] = nodeOffset[i] + static_cast<int>(m_views[i].features.keypoints.size());
    }
    if (progress)
        progress(0.0);

    // 1. Pairwise matches that agree with the epipolar geometry of the poses.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // j only grows, so the first view beyond the window ends the row. A window of zero or
            // less pairs all views.
            if (m_options.matchWindow > 0 && j - i > m_options.matchWindow)
                break;
            // Cameras facing apart by more than 120° share no view.
            if (m_views[i].forward.dot(m_views[j].forward) < -0.5)
                continue;
            pairs.emplace_back(i, j);
        }
    }
    report.pairs = static_cast<int>(pairs.size());
    // Sized before the parallel part, so workers fill separate slots without a lock or
    // reallocation.
    std::vector<std::vector<std::pair<int, int>>> pairMatches(pairs.size());
    const MatchOptions matchOptions{m_options.ratio, kMaxMatchDistance};
    auto matchPair = [&](std::size_t index) {
        const auto [i, j] = pairs[index];
        const View& a = m_views[i];
        const View& b = m_views[j];
        if (a.features.keypoints.empty() || b.features.keypoints.empty())
            return;
        // x_b = R x_a + t between the two cameras' OpenCV frames.
        const cv::Matx33d R = b.extrinsics.R * a.extrinsics.R.t();
        // Follows from X = R_aᵀ (x_a − t_a) put into x_b = R_b X + t_b.
        const cv::Vec3d t = b.extrinsics.t - R * a.extrinsics.t;
        // Fundamental matrix in pixels: a true match satisfies p_bᵀ F p_a = 0, so F p_a is the
        // line in b on which p_b must lie.
        const cv::Matx33d F = Kinv(b.k).t() * Skew(t) * R * Kinv(a.k);
        std::vector<DescriptorMatch> m =
            MatchDescriptors(a.features.descriptors, b.features.descriptors, {}, matchOptions);
        // One match per keypoint of b: the closest.
        std::sort(m.begin(), m.end(), [](const DescriptorMatch& x, const DescriptorMatch& y) {
            return x.train != y.train
                       ? x.train < y.train
                       : (x.distance != y.distance ? x.distance < y.distance : x.query < y.query);
        });
        auto& out = pairMatches[index];
        for (std::size_t k = 0; k < m.size(); ++k) {
            // The sort puts the closest match of each run first and the rest are skipped. With
            // distances 20 and 31 for one keypoint of b, 31 is never tried, even if 20 then fails
            // the epipolar test.
            if (k > 0 && m[k].train == m[k - 1].train)
                continue;
            const cv::Point2f& pa = a.features.keypoints[m[k].query].pt;
            const cv::Point2f& pb = b.features.keypoints[m[k].train].pt;
            const cv::Vec3d lineB = F * cv::Vec3d(pa.x, pa.y, 1);
            const cv::Vec3d lineA = F.t() * cv::Vec3d(pb.x, pb.y, 1);
            // Tested in both images, since a pixel error can be small in one and large in the
            // other when their scales differ.
            if (LineDistance(lineB, pb) > m_options.maxEpipolarError ||
                LineDistance(lineA, pa) > m_options.maxEpipolarError)
                continue;
            out.emplace_back(m[k].query, m[k].train);
        }
        std::sort(out.begin(), out.end());
    };
    for (std::size_t start = 0; start < pairs.size(); start += kPairBatch) {
        const std::size_t end = std::min(pairs.size(), start + kPairBatch);
        ParallelFor(cv::Range(static_cast<int>(start), static_cast<int>(end)),
                          [&](const cv::Range& r) {
                              for (int p = r.start; p < r.end; ++p)
                                  matchPair(static_cast<std::size_t>(p));
                          });
        // With 80 pairs the batches end at 32, 64 and 80 and report 0.24, 0.48 and 0.6.
        if (progress)
            progress(0.6 * static_cast<double>(end) / static_cast<double>(pairs.size()));
    }

    // 2. Tracks: connected observations across images.
    UnionFind uf(nodeOffset[n]);
    // Kept serial because UnionFind is not made for concurrent use.
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        report.pairMatches += static_cast<int>(pairMatches[p].size());
        for (const auto& [qa, qb] : pairMatches[p])
            uf.Join(nodeOffset[pairs[p].first] + qa, nodeOffset[pairs[p].second] + qb);
    }
    // Inverse of nodeOffset: gives the view for a global node id.
    std::vector<int> viewOfNode(nodeOffset[n]);
    for (int i = 0; i < n; ++i)
        std::fill(viewOfNode.begin() + nodeOffset[i], viewOfNode.begin() + nodeOffset[i + 1], i);
    std::vector<std::vector<Observation>> tracks;
    {
        std::vector<int> trackOfRoot(nodeOffset[n], -1);
        std::vector<int> sizeOfRoot(nodeOffset[n], 0);
        for (int node = 0; node < nodeOffset[n]; ++node)
            ++sizeOfRoot[uf.Find(node)];
        // Walking nodes in ascending order sorts each track by view and then keypoint, which
        // processTrack relies on to spot repeated views. As a root is the smallest id of its set,
        // tracks are also numbered by their first observation.
        for (int node = 0; node < nodeOffset[n]; ++node) {
            const int root = uf.Find(node);
            // A keypoint without a match forms a set of one and cannot be triangulated.
            if (sizeOfRoot[root] < 2)
                continue;
            if (trackOfRoot[root] < 0) {
                trackOfRoot[root] = static_cast<int>(tracks.size());
                tracks.emplace_back();
            }
            const int view = viewOfNode[node];
            tracks[trackOfRoot[root]].push_back({view, node - nodeOffset[view]});
        }
    }
    report.tracks = static_cast<int>(tracks.size());

    // 3. Triangulation with the known poses and outlier rejection.
    enum class Verdict { kKept, kConflict, kReprojection, kParallax };
    // `point` and `observations` are filled in for kKept alone.
    struct Triangulated {
        Verdict verdict = Verdict::kReprojection;
        cv::Vec3d point;
        std::vector<Observation> observations;
    };
    std::vector<Triangulated> results(tracks.size());
    const double maxError2 = m_options.maxReprojectionError * m_options.maxReprojectionError;
    // Compared as a cosine, where a larger value means a smaller angle.
    const double minParallaxCos = std::cos(m_options.minParallaxDegrees * CV_PI / 180.0);
    // One view gives a ray without depth, so two is the floor whatever the options say.
    const int minObservations = std::max(2, m_options.minObservations);

    // Squared pixel error of X in one view. A point behind the camera or almost in its plane has
    // no usable projection and gets 1e18, which makes that observation the first to be thrown out.
    auto reprojError2 = [&](const cv::Vec3d& X, const Observation& o, bool* front) {
        const View& v = m_views[o.view];
        const cv::Vec3d c = v.extrinsics.R * X + v.extrinsics.t;
        *front = c[2] > 1e-6;
        if (!*front)
            return 1e18;
        const cv::Point2f& pt = v.features.keypoints[o.keypoint].pt;
        const double du = v.k[2] + v.k[0] * c[0] / c[2] - pt.x;
        const double dv = v.k[3] + v.k[1] * c[1] / c[2] - pt.y;
        return du * du + dv * dv;
    };
    // Solves for the point linearly, then refines it. Returns false if the point is at infinity,
    // falls behind one of the cameras or is not finite; X may hold a partial result then.
    auto triangulate = [&](const std::vector<Observation>& obs, cv::Vec3d& X) {
        cv::Mat A(static_cast<int>(obs.size()) * 2, 4, CV_64F);
        for (std::size_t i = 0; i < obs.size(); ++i) {
            const View& v = m_views[obs[i].view];
            const cv::Point2f& pt = v.features.keypoints[obs[i].keypoint].pt;
            const double x = (pt.x - v.k[2]) / v.k[0], y = (pt.y - v.k[3]) / v.k[1];
            const cv::Matx33d& R = v.extrinsics.R;
            const cv::Vec3d& t = v.extrinsics.t;
            for (int c = 0; c < 4; ++c) {
                const double p0 = c < 3 ? R(0, c) : t[0], p1 = c < 3 ? R(1, c) : t[1],
                             p2 = c < 3 ? R(2, c) : t[2];
                // With P = [R|t] and normalized coordinates, x = (P0·X)/(P2·X) becomes the linear
                // equation (x P2 − P0)·X = 0. Two views give the four rows needed for a 4-vector.
                A.at<double>(static_cast<int>(2 * i), c) = x * p2 - p0;
                A.at<double>(static_cast<int>(2 * i + 1), c) = y * p2 - p1;
            }
        }
        cv::Mat w, u, vt;
        cv::SVD::compute(A, w, u, vt, cv::SVD::MODIFY_A);
        // The last row of vt belongs to the smallest singular value and is the least-squares
        // solution, known up to scale. Dividing by its fourth component gives the point; near
        // zero, the rays are practically parallel.
        const double h = vt.at<double>(3, 3);
        if (std::fabs(h) < 1e-12)
            return false;
        X = cv::Vec3d(vt.at<double>(3, 0) / h, vt.at<double>(3, 1) / h, vt.at<double>(3, 2) / h);
        // Gauss-Newton on the pixel reprojection error.
        for (int iter = 0; iter < 5; ++iter) {
            cv::Matx33d JtJ = cv::Matx33d::zeros();
            cv::Vec3d Jtr(0, 0, 0);
            for (const Observation& o : obs) {
                const View& v = m_views[o.view];
                const cv::Vec3d c = v.extrinsics.R * X + v.extrinsics.t;
                if (!(c[2] > 1e-6))
                    return false;
                const cv::Point2f& pt = v.features.keypoints[o.keypoint].pt;
                const double iz = 1 / c[2];
                // Derivatives of the projected u and v by the camera-space point; multiplying by R
                // below turns them into derivatives by the world point.
                const cv::Vec3d du(v.k[0] * iz, 0, -v.k[0] * c[0] * iz * iz);
                const cv::Vec3d dv(0, v.k[1] * iz, -v.k[1] * c[1] * iz * iz);
                const cv::Matx13d ju = cv::Matx13d(du[0], du[1], du[2]) * v.extrinsics.R;
                const cv::Matx13d jv = cv::Matx13d(dv[0], dv[1], dv[2]) * v.extrinsics.R;
                const double ru = v.k[2] + v.k[0] * c[0] * iz - pt.x;
                const double rv = v.k[3] + v.k[1] * c[1] * iz - pt.y;
                JtJ += ju.t() * ju + jv.t() * jv;
                Jtr += cv::Vec3d(ju(0, 0), ju(0, 1), ju(0, 2)) * ru +
                       cv::Vec3d(jv(0, 0), jv(0, 1), jv(0, 2)) * rv;
            }
            // A near-singular system gives no reliable step, so the estimate reached so far is
            // kept instead of failing the track.
            if (!(cv::determinant(JtJ) > 1e-18))
                break;
            const cv::Vec3d step = JtJ.solve(-Jtr, cv::DECOMP_CHOLESKY);
            if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2]))
                break;
            X += step;
            if (cv::norm(step) < 1e-9)
                break;
        }
        return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
    };
    // Decides the fate of one track and writes to results[index] alone, so tracks can run in
    // parallel. It works on a copy of the observations because outliers are erased on the way.
    auto processTrack = [&](std::size_t index) {
        Triangulated& r = results[index];
        std::vector<Observation> obs = tracks[index];
        for (std::size_t i = 1; i < obs.size(); ++i) {
            // One scene point cannot appear at two keypoints of an image, so the track has merged
            // different points and is rejected whole.
            if (obs[i].view == obs[i - 1].view) {
                r.verdict = Verdict::kConflict;
                return;
            }
        }
        cv::Vec3d X;
        // Drops the single worst observation and triangulates again, because one outlier shifts
        // the point and inflates the errors of good views. If two observations disagree, one is
        // erased, the loop ends, and the count check below rejects the track.
        while (static_cast<int>(obs.size()) >= 2) {
            if (!triangulate(obs, X)) {
                r.verdict = Verdict::kReprojection;
                return;
            }
            double worst = -1;
            std::size_t worstIndex = 0;
            for (std::size_t i = 0; i < obs.size(); ++i) {
                bool front = false;
                const double e2 = reprojError2(X, obs[i], &front);
                if (e2 > worst) {
                    worst = e2;
                    worstIndex = i;
                }
            }
            if (worst <= maxError2)
                break;
            obs.erase(obs.begin() + static_cast<std::ptrdiff_t>(worstIndex));
        }
        if (static_cast<int>(obs.size()) < minObservations) {
            r.verdict = Verdict::kReprojection;
            return;
        }
        // Finds the widest angle between any two viewing rays. With a minimum of 2° (cosine
        // 0.99939), a track whose widest angle is 1° (0.99985) is rejected, since its depth would
        // be poorly determined.
        double minCos = 1;
        for (std::size_t i = 0; i < obs.size(); ++i) {
            const cv::Vec3d ri = cv::normalize(X - m_views[obs[i].view].centre);
            for (std::size_t j = i + 1; j < obs.size(); ++j) {
                const cv::Vec3d rj = cv::normalize(X - m_views[obs[j].view].centre);
                minCos = std::min(minCos, ri.dot(rj));
            }
        }
        if (minCos > minParallaxCos) {
            r.verdict = Verdict::kParallax;
            return;
        }
        r.verdict = Verdict::kKept;
        r.point = X;
        r.observations = std::move(obs);
    };
    for (std::size_t start = 0; start < tracks.size(); start += kTrackBatch) {
        const std::size_t end = std::min(tracks.size(), start + kTrackBatch);
        ParallelFor(cv::Range(static_cast<int>(start), static_cast<int>(end)),
                          [&](const cv::Range& r) {
                              for (int t = r.start; t < r.end; ++t)
                                  processTrack(static_cast<std::size_t>(t));
                          });
        if (progress)
            progress(0.6 + 0.4 * static_cast<double>(end) / static_cast<double>(tracks.size()));
    }

    // 4. Points ordered by observation count, then by first observation, each
    // with the medoid descriptor of its observations.
    std::vector<std::size_t> kept;
    for (std::size_t t = 0; t < results.size(); ++t) {
        switch (results[t].verdict) {
            case Verdict::kKept:
                kept.push_back(t);
                break;
            case Verdict::kConflict:
                ++report.rejectedConflicting;
                break;
            case Verdict::kReprojection:
                ++report.rejectedReprojection;
                break;
            case Verdict::kParallax:
                ++report.rejectedParallax;
                break;
        }
    }
    // A stable sort keeps tracks of equal size in track order. Points seen most often come first
    // and so survive the kMaxMapPoints cap below.
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
        return results[a].observations.size() > results[b].observations.size();
    });
    MapData map;
    map.mapToEcef = m_options.mapToEcef;
    for (std::size_t t : kept) {
        const Triangulated& r = results[t];
        // Back from the OpenCV world frame to the engine frame of the input poses.
        const cv::Vec3d p = FlipY(r.point);
        if (std::fabs(p[0]) > kMaxMapCoordinate || std::fabs(p[1]) > kMaxMapCoordinate ||
            std::fabs(p[2]) > kMaxMapCoordinate)
            continue;
        // The medoid is the descriptor with the smallest summed distance to the others. With
        // distances 10 (0–1), 30 (0–2) and 25 (1–2) the sums are 40, 35 and 55, so index 1 wins;
        // ties go to the earlier observation.
        std::size_t medoid = 0;
        int bestSum = INT_MAX;
        for (std::size_t i = 0; i < r.observations.size(); ++i) {
            const auto& oi = r.observations[i];
            int sum = 0;
            for (std::size_t j = 0; j < r.observations.size(); ++j) {
                const auto& oj = r.observations[j];
                sum += HammingDistance(m_views[oi.view].features.descriptors.ptr(oi.keypoint),
                                       m_views[oj.view].features.descriptors.ptr(oj.keypoint));
            }
            if (sum < bestSum) {
                bestSum = sum;
                medoid = i;
            }
        }
        MapDescriptor d;
        // Must be read before the point is appended below, so that it equals the index the point
        // is about to get.
        d.pointIndex = static_cast<std::uint32_t>(map.points.size());
        const Observation& o = r.observations[medoid];
        std::memcpy(d.bytes.data(), m_views[o.view].features.descriptors.ptr(o.keypoint),
                    kDescriptorBytes);
        map.descriptors.push_back(d);
        map.points.push_back(
            {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        if (map.points.size() >= kMaxMapPoints)
            break;
    }
    report.points = static_cast<int>(map.points.size());
    if (map.points.empty() || !ValidateMap(map))
        return finish(std::nullopt);
    return finish(std::move(map));
}

}  // namespace platform::poseplugin
