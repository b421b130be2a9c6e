/*
 * Reads a handset description from JSON into a setup that starts out with the default values, so
 * an absent key simply leaves its default in place. Each JSON object is wrapped in a Section,
 * which first rejects unknown keys and then copies values over after checking type and range. The
 * Sections share one error slot: once it is filled, later reads do nothing, and Parse returns that
 * first message. Load only reads the file's text and hands it to Parse with the folder that
 * relative paths start from.
 */
#include "platform/sim/handset_config.h"

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::sim {

using files::Fail;
using files::Result;
using nlohmann::json;

namespace {

// Reads the optional keys of one object; the first problem wins.
struct Section {
    // Both references point at locals of Parse, so a Section must not outlive that call.
    const json& j;
    std::string context;
    std::optional<std::string>& error;

    // Call this before the readers. It returns false only with `error` set, which is what lets
    // Parse dereference the error straight after a failed check.
    bool Check(std::initializer_list<const char*> keys) {
        if (error)
            return false;
        if (!j.is_object()) {
            error = context + ": must be an object";
            return false;
        }
        const std::set<std::string> allowed(keys.begin(), keys.end());
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!allowed.count(it.key())) {
                error = fmt::format("{}: unknown key \"{}\"", context, it.key());
                return false;
            }
        }
        return true;
    }
    // `out` changes only when the value passes, and both bounds are allowed. The contains test has
    // to come before j[key], because indexing a const json object with an absent key is undefined.
    void Number(const char* key, double& out, double lo, double hi) {
        if (error || !j.contains(key))
            return;
        const json& v = j[key];
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
            v.get<double>() > hi) {
            error = fmt::format("{}: \"{}\" must be a number in {} … {}", context, key, lo, hi);
            return;
        }
        out = v.get<double>();
    }
    void Integer(const char* key, int& out, int lo, int hi) {
        if (error || !j.contains(key))
            return;
        const json& v = j[key];
        // A value written as 30.0 is refused, since JSON for Modern C++ stores it as floating
        // point. The range is tested on 64 bits before narrowing: 4294967326 would otherwise wrap
        // to 30 in a 32-bit int and pass as a frame rate.
        if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) {
            error =
                fmt::format("{}: \"{}\" must be a whole number in {} … {}", context, key, lo, hi);
            return;
        }
        out = static_cast<int>(v.get<int64_t>());
    }
    void Flag(const char* key, bool& out) {
        if (error || !j.contains(key))
            return;
        if (!j[key].is_boolean()) {
            error = fmt::format("{}: \"{}\" must be true or false", context, key);
            return;
        }
        out = j[key].get<bool>();
    }
    // Refusing empty strings lets callers read an empty result as "key not given".
    void Text(const char* key, std::string& out) {
        if (error || !j.contains(key))
            return;
        if (!j[key].is_string() || j[key].get<std::string>().empty()) {
            error = fmt::format("{}: \"{}\" must be a non-empty string", context, key);
            return;
        }
        out = j[key].get<std::string>();
    }
};

// On failure `out` may already hold the first one or two components, so use it only after true.
bool Vec3(const json& j, engine::Vector3& out) {
    if (!j.is_array() || j.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!j[i].is_number() || !std::isfinite(j[i].get<double>()))
            return false;
        out[i] = j[i].get<float>();
    }
    return true;
}

}  // namespace

Result<HandsetSetup> HandsetSetup::Parse(std::string_view text,
                                         const std::filesystem::path& baseDir,
                                         const std::string& source) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
        return Fail(fmt::format("{}: not valid JSON: {}", source, e.what()));
    }
    std::optional<std::string> error;
    HandsetSetup setup;
    HandsetConfig& c = setup.config;
    Section top{j, source, error};
    if (!top.Check({"world", "trajectory", "pose", "model", "camera", "arFramework", "handsetAr",
                    "location", "tracking"}))
        return Fail(*error);
    std::string world, trajectory;
    top.Text("world", world);
    top.Text("trajectory", trajectory);
    top.Text("model", c.model);
    // Has to come before the test for a missing world: with "world": 5 the string is still empty,
    // and the message would say missing instead of wrong type.
    if (error)
        return Fail(*error);
    if (world.empty())
        return Fail(source + ": \"world\" is missing");
    // The / operator drops baseDir when the file gives an absolute path; otherwise "/base" and
    // "w.json" make "/base/w.json".
    setup.world = baseDir / world;
    if (!trajectory.empty())
        setup.trajectory = baseDir / trajectory;
    if (j.contains("pose")) {
        if (!trajectory.empty())
            return Fail(source + ": give \"trajectory\" or \"pose\", not both");
        const json& p = j["pose"];
        Section ps{p, source + ": pose", error};
        if (!ps.Check({"position", "lookAt"}))
            return Fail(*error);
        engine::Vector3 pos, at;
        // The order matters: each contains test guards the lookup after it, and the distance is
        // taken only once both points are filled. Points closer than 1e-4 are refused because they
        // give no usable viewing direction.
        if (!p.contains("position") || !Vec3(p["position"], pos) || !p.contains("lookAt") ||
            !Vec3(p["lookAt"], at) || (at - pos).magnitude() < 1e-4f)
            return Fail(
                source +
                ": pose: \"position\" and \"lookAt\" must be two different points [x, y, z]");
        setup.pose = Pose::LookAt(pos, at);
    }
    if (j.contains("camera")) {
        // From here on a failed section does not return at once. Its message stays in `error`, the
        // sections after it skip themselves, and the test before the final return reports it.
        Section s{j["camera"], source + ": camera", error};
        if (s.Check({"horizontalFov", "resolutions", "frameRate", "rowPadding", "noise",
                     "frontCamera"})) {
            s.Number("horizontalFov", c.camera.horizontalFov, 20, 140);
            s.Integer("frameRate", c.camera.frameRate, 1, 240);
            s.Integer("rowPadding", c.camera.rowPadding, 0, 4096);
            s.Number("noise", c.camera.noiseSigma, 0, 50);
            s.Flag("frontCamera", c.camera.frontCamera);
            if (!error && j["camera"].contains("resolutions")) {
                const json& r = j["camera"]["resolutions"];
                // The file's list replaces the default one instead of adding to it. An invalid
                // list leaves this cleared or partly filled, but then Parse fails and the setup is
                // discarded.
                c.camera.resolutions.clear();
                bool ok = r.is_array() && !r.empty();
                for (size_t i = 0; ok && i < r.size(); ++i) {
                    // The tests run from shape to type to range, so [[640]] stops at the size test
                    // before element 1 is looked up. The `ok` in the loop condition ends the loop
                    // at the first bad entry.
                    ok = r[i].is_array() && r[i].size() == 2 && r[i][0].is_number_integer() &&
                         r[i][1].is_number_integer() && r[i][0].get<int>() >= 16 &&
                         r[i][1].get<int>() >= 16 && r[i][0].get<int>() <= 8192 &&
                         r[i][1].get<int>() <= 8192;
                    if (ok)
                        c.camera.resolutions.emplace_back(r[i][0].get<int>(), r[i][1].get<int>());
                }
                if (!ok)
                    error = source +
                            ": camera: \"resolutions\" must be a non-empty array of [width, "
                            "height] (16 … 8192)";
            }
        }
    }
    if (j.contains("arFramework")) {
        Section s{j["arFramework"], source + ": arFramework", error};
        if (s.Check({"supported"}))
            s.Flag("supported", c.arFrameworkSupported);
    }
    if (j.contains("handsetAr")) {
        Section s{j["handsetAr"], source + ": handsetAr", error};
        if (s.Check({"supported", "serviceInstalled", "serviceOutdated", "install"})) {
            s.Flag("supported", c.handsetAr.supported);
            s.Flag("serviceInstalled", c.handsetAr.serviceInstalled);
            s.Flag("serviceOutdated", c.handsetAr.serviceOutdated);
            // Stays empty when the key is absent, and the default install outcome is then kept.
            // Any other word has to match the table exactly, including case.
            std::string install;
            s.Text("install", install);
            static const std::map<std::string, HandsetArInstall> kInstall{
                {"installs", HandsetArInstall::Installs},
                {"declines", HandsetArInstall::UserDeclines},
                {"network", HandsetArInstall::NetworkUnavailable},
                {"device", HandsetArInstall::DeviceNotCompatible},
                {"system", HandsetArInstall::SystemNotCompatible}};
            if (!error && !install.empty()) {
                const auto it = kInstall.find(install);
                if (it == kInstall.end())
                    error = source +
                            ": handsetAr: \"install\" must be installs, declines, network, device "
                            "or system";
                else
                    c.handsetAr.install = it->second;
            }
        }
    }
    if (j.contains("location")) {
        Section s{j["location"], source + ": location", error};
        if (s.Check(
                {"enabled", "firstFixDelay", "horizontalAccuracy", "verticalAccuracy", "noise"})) {
            s.Flag("enabled", c.location.enabledByUser);
            s.Number("firstFixDelay", c.location.firstFixDelay, 0, 600);
            s.Number("horizontalAccuracy", c.location.horizontalAccuracy, 0, 10000);
            s.Number("verticalAccuracy", c.location.verticalAccuracy, 0, 10000);
            s.Number("noise", c.location.noiseMetres, 0, 1000);
        }
    }
    if (j.contains("tracking")) {
        Section s{j["tracking"], source + ": tracking", error};
        if (s.Check({"initializationTime", "planeDetectionTime", "planeGrowth", "planeRange", "drift",
                     "planeNoise", "seed"})) {
            s.Number("initializationTime", c.tracking.initializationTime, 0, 60);
            s.Number("planeDetectionTime", c.tracking.planeDetectionTime, 0, 60);
            s.Number("planeGrowth", c.tracking.planeGrowth, 0.01, 100);
            s.Number("planeRange", c.tracking.planeRange, 0.5, 100);
            s.Number("drift", c.tracking.drift, 0, 0.2);
            s.Number("planeNoise", c.tracking.planeNoise, 0, 0.2);
            // The seed passes through a double to use Number's range check. Starting from the
            // current value keeps the default when the key is absent; a fraction is cut off, so
            // 2.7 gives 2, and the upper limit of 1e9 fits a 32-bit unsigned.
            double seed = static_cast<double>(c.tracking.seed);
            s.Number("seed", seed, 0, 1e9);
            c.tracking.seed = static_cast<unsigned>(seed);
        }
    }
    // Collects whatever the camera, AR, location or tracking sections reported; without it a bad
    // value there would pass unnoticed with the default kept.
    if (error)
        return Fail(*error);
    return setup;
}

// The path serves twice: its folder is the base for the world and trajectory files, and its full
// text opens each error message.
Result<HandsetSetup> HandsetSetup::Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(fmt::format("{}: cannot open the handset file", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path.parent_path(), path.string());
}

}  // namespace platform::sim
