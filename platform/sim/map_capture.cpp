/*
 * Turns a capture path file into camera poses and those poses into a serialized localization map.
 * Parse settles the picture times by one of three rules, Load feeds it a file's text, and Poses
 * samples the trajectory at those times. BuildMapFromPath then renders the poses in batches on
 * worker threads, joins them, and adds the pictures to a single MapBuilder in path order before
 * building. Failures come back as a Result whose message names the source or the capture index.
 */
#include "platform/sim/map_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/map_format.h"
#include "platform/sim/camera_frame.h"

namespace platform::sim {

using files::Fail;
using files::Result;
using nlohmann::json;

// Element i belongs to times[i]; BuildMapFromPath relies on this order for its noise seeds, error
// messages and the returned captures.
std::vector<Pose> CapturePath::Poses() const {
    std::vector<Pose> poses;
    poses.reserve(times.size());
    for (double t : times)
        poses.push_back(trajectory.PoseAt(t));
    return poses;
}

Result<CapturePath> CapturePath::Parse(std::string_view text, const std::string& source) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
        return Fail(fmt::format("{}: not valid JSON: {}", source, e.what()));
    }
    // The two names handed over are the top-level keys that this function reads itself further
    // down.
    auto trajectory = Trajectory::FromJson(j, source, {"captureInterval", "captures"});
    if (!trajectory)
        return Fail(trajectory.error());
    CapturePath path;
    path.trajectory = std::move(*trajectory);
    if (j.contains("captureInterval") && j.contains("captures"))
        return Fail(source + ": give \"captureInterval\" or \"captures\", not both");
    if (j.contains("captureInterval")) {
        const json& v = j["captureInterval"];
        // Written as a negated comparison so that a value which does not compare, such as NaN, is
        // refused too.
        if (!v.is_number() || !(v.get<double>() > 0.001))
            return Fail(source + ": \"captureInterval\" must be a number above 0.001");
        const double dt = v.get<double>();
        const double start = path.trajectory.startTime(), end = path.trajectory.endTime();
        // Counts whole intervals; the small term keeps rounding from losing the last picture. With
        // start 0, end 0.3 and dt 0.1 the division gives 2.9999999999999996, which would floor to
        // 2; with the term it gives 3, so pictures fall at 0, 0.1, 0.2 and 0.3.
        const auto n = static_cast<std::int64_t>(std::floor((end - start) / dt + 1e-9));
        if (n > 100000)
            return Fail(source + ": \"captureInterval\" gives more than 100000 captures");
        // Each time is computed from the start instead of by repeated addition, so rounding errors
        // do not build up along a long path. The bound is inclusive because n intervals have n + 1
        // ends.
        for (std::int64_t i = 0; i <= n; ++i)
            path.times.push_back(start + static_cast<double>(i) * dt);
    } else if (j.contains("captures")) {
        const json& v = j["captures"];
        if (!v.is_array() || v.empty())
            return Fail(source + ": \"captures\" must be a non-empty array of times");
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number() || !std::isfinite(v[i].get<double>()))
                return Fail(fmt::format("{}: captures[{}] must be a number", source, i));
            const double t = v[i].get<double>();
            // Equal times are refused as well as earlier ones, which keeps `times` strictly
            // ascending. The first entry has nothing to compare with.
            if (!path.times.empty() && !(t > path.times.back()))
                return Fail(fmt::format("{}: captures[{}] must be later than the capture before",
                                        source, i));
            path.times.push_back(t);
        }
    } else {
        for (const Keyframe& k : path.trajectory.keyframes())
            path.times.push_back(k.time);
    }
    return path;
}

// The file name goes to Parse as the source, so its messages point at the file. An empty file
// opens normally and is then reported as invalid JSON.
Result<CapturePath> CapturePath::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Fail(fmt::format("{}: cannot open the capture path", file.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.string());
}

Result<MapCaptureResult> BuildMapFromPath(const WorldRenderer& renderer, const CapturePath& path,
                                          const MapCaptureOptions& options,
                                          const MapCaptureProgress& progress) {
    const std::vector<Pose> poses = path.Poses();
    // A point's position can only be triangulated from at least two views.
    if (poses.size() < 2)
        return Fail("a map needs at least two captures");
    const int total = static_cast<int>(poses.size());
    // Calling an empty std::function throws, so the check lets callers leave `progress` out.
    auto report = [&](std::string_view stage, int done, int of) {
        if (progress)
            progress(stage, done, of);
    };

    const GeoOrigin& origin = renderer.world().origin();
    // Works on a copy, so the caller's options keep their own mapToEcef.
    poseplugin::MapBuildOptions build = options.build;
    build.mapToEcef = poseplugin::MakeMapToEcef(
        cv::Vec3d(origin.latitude, origin.longitude, origin.altitude), origin.heading);
    poseplugin::MapBuilder builder(build);

    // Pictures are rendered a batch at a time on a few threads (they do not
    // depend on each other) and handed to the builder in path order, which
    // keeps only one batch of pictures in memory however long the path.
    const int threads =
        options.renderThreads > 0
            ? options.renderThreads
            : static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
    // Three threads give a batch of 8 and six give 12. With a batch of 8, 20 poses run as 0 to 7,
    // 8 to 15 and 16 to 19.
    const int batch = std::max(8, 2 * threads);
    std::vector<CameraFrame> frames(static_cast<size_t>(batch));
    report("capture", 0, total);
    for (int first = 0; first < total; first += batch) {
        const int count = std::min(batch, total - first);
        // The shared counter gives each k to exactly one worker, so every slot of `frames` has a
        // single writer and needs no lock. It starts again at 0 for each batch.
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < std::min(threads, count); ++t) {
            pool.emplace_back([&] {
                // Each worker draws into its own target; a shared one would be overwritten by
                // another thread before it was read back.
                auto target =
                    engine::RenderTexture::Create(options.camera.width, options.camera.height, 24);
                for (int k = next++; k < count; k = next++) {
                    const int i = first + k;
                    renderer.Render(poses[i], options.camera, *target);
                    // The noise seed comes from the picture's index in the path, not from the
                    // worker, so thread scheduling cannot change the pictures.
                    frames[k] =
                        CameraFrame::FromTarget(*target, options.camera.width, options.noiseSigma,
                                                static_cast<std::uint64_t>(i) + 1);
                    frames[k].rgb.clear();  // the builder takes luminance only
                    frames[k].camera = options.camera;
                    frames[k].pose = poses[i];
                }
            });
        }
        // The workers hold references to this iteration's locals and write to `frames`, so they
        // must all finish before the frames are read or the iteration ends.
        for (auto& th : pool)
            th.join();
        for (int k = 0; k < count; ++k) {
            const CameraFrame& f = frames[k];
            poseplugin::PosedImage image;
            // Only a pointer is passed here; the pixels stay owned by `frames`, which is not
            // refilled until the next batch.
            image.pixels = f.luminance.data();
            image.width = f.width();
            image.height = f.height();
            image.channels = 1;
            image.intrinsics = {f.camera.fx, f.camera.fy, f.camera.ox, f.camera.oy};
            image.position = {f.pose.position.x, f.pose.position.y, f.pose.position.z};
            image.rotation = {f.pose.rotation.x, f.pose.rotation.y, f.pose.rotation.z,
                              f.pose.rotation.w};
            std::string error;
            // Returning early is possible here because the threads of this batch have already been
            // joined.
            if (!builder.AddImage(image, &error))
                return Fail(fmt::format("capture {}: {}", first + k, error));
            report("capture", first + k + 1, total);
        }
    }
    MapCaptureResult result;
    result.captures = poses;
    // The builder reports a fraction, which becomes per mille: 0.25 is passed on as 250 of 1000.
    const auto map = builder.Build(&result.report, [&](double f) {
        report("build", static_cast<int>(std::lround(f * 1000)), 1000);
    });
    if (!map)
        return Fail("no map point survived construction: the captures do not overlap enough");
    result.mapBytes = poseplugin::SerializeMap(*map);
    return result;
}

}  // namespace platform::sim
