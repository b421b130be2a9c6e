/*
 * Turns trajectory JSON into timed camera poses and samples them at a given time. Load reads the
 * file and hands its text to Parse, which builds the JSON tree and hands that to FromJson, where
 * the rules are checked. A broken rule comes back as a failed Result that starts with the source
 * name. PoseAt relies on the strictly increasing times that FromJson enforces and that the
 * constructor only asserts.
 */
#include "platform/sim/trajectory.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::sim {

using engine::Quaternion;
using engine::Vector3;
using files::Fail;
using files::Result;
using nlohmann::json;

Trajectory::Trajectory(std::vector<Keyframe> keyframes, bool loop)
    : m_keyframes(std::move(keyframes)), m_loop(loop) {
    // The asserts vanish when NDEBUG is defined, so code that builds a trajectory directly must
    // keep the order itself.
    assert(!m_keyframes.empty());
    for (size_t i = 1; i < m_keyframes.size(); ++i)
        assert(m_keyframes[i].time > m_keyframes[i - 1].time);
}

// Handles the empty and single-keyframe cases first, then wraps t if looping, clamps it to the
// ends, and finally blends the two keyframes around it.
Pose Trajectory::PoseAt(double t) const {
    if (m_keyframes.empty())
        return {};
    if (m_keyframes.size() == 1)
        return m_keyframes[0].pose;
    const double start = startTime(), end = endTime();
    // A t equal to the end is not wrapped, so it still gives the last pose.
    if (m_loop && (t < start || t > end)) {
        // fmod keeps the sign of its first argument, so times before the start need one more
        // period. With keyframes at 0 and 2, t = 2.5 becomes 0.5, while t = -0.5 stays -0.5 and
        // then becomes 1.5.
        t = start + std::fmod(t - start, end - start);
        if (t < start)
            t += end - start;
    }
    if (t <= start)
        return m_keyframes.front().pose;
    if (t >= end)
        return m_keyframes.back().pose;
    // Finds the first keyframe later than t. With t strictly between start and end this is neither
    // the first keyframe nor the end iterator, so the one before it exists.
    const auto next =
        std::upper_bound(m_keyframes.begin(), m_keyframes.end(), t,
                         [](double time, const Keyframe& k) { return time < k.time; });
    const Keyframe& b = *next;
    const Keyframe& a = *(next - 1);
    // Share of the way from a to b: for keyframes at 1 and 3, t = 2 gives 0.5. Strictly increasing
    // times keep the divisor above zero.
    const float f = static_cast<float>((t - a.time) / (b.time - a.time));
    return {Vector3::Lerp(a.pose.position, b.pose.position, f),
            Quaternion::Slerp(a.pose.rotation, b.pose.rotation, f)};
}

namespace {

// Reads exactly n finite numbers into out, which must have room for them. A missing key, a wrong
// length and a wrong element all give false, and out may then be partly written.
bool ReadNumbers(const json& j, const char* key, size_t n, double* out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (!(*it)[i].is_number() || !std::isfinite((*it)[i].get<double>()))
            return false;
        out[i] = (*it)[i].get<double>();
    }
    return true;
}

}  // namespace

Result<Trajectory> Trajectory::FromJson(const json& j, const std::string& source,
                                        std::initializer_list<const char*> extraKeys) {
    if (!j.is_object())
        return Fail(source + ": the trajectory must be a JSON object");
    std::set<std::string> allowed{"loop", "keyframes"};
    // Extra keys are only let through here; their values are not looked at.
    allowed.insert(extraKeys.begin(), extraKeys.end());
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!allowed.count(it.key()))
            return Fail(fmt::format("{}: unknown key \"{}\"", source, it.key()));
    }
    bool loop = false;
    if (j.contains("loop")) {
        if (!j["loop"].is_boolean())
            return Fail(source + ": \"loop\" must be true or false");
        loop = j["loop"].get<bool>();
    }
    if (!j.contains("keyframes") || !j["keyframes"].is_array() || j["keyframes"].empty())
        return Fail(source + ": \"keyframes\" must be a non-empty array");
    std::vector<Keyframe> keys;
    const json& arr = j["keyframes"];
    for (size_t i = 0; i < arr.size(); ++i) {
        const std::string ctx = fmt::format("{}: keyframes[{}]", source, i);
        const json& k = arr[i];
        if (!k.is_object())
            return Fail(ctx + ": must be an object");
        for (auto it = k.begin(); it != k.end(); ++it) {
            static const std::set<std::string> kKeys{"time", "position", "lookAt", "rotation",
                                                     "euler"};
            if (!kKeys.count(it.key()))
                return Fail(fmt::format("{}: unknown key \"{}\"", ctx, it.key()));
        }
        Keyframe key;
        if (!k.contains("time") || !k["time"].is_number() ||
            !std::isfinite(k["time"].get<double>()))
            return Fail(ctx + ": \"time\" must be a number");
        key.time = k["time"].get<double>();
        // Equal times are refused too, since PoseAt divides by the gap between neighbours.
        if (!keys.empty() && !(key.time > keys.back().time))
            return Fail(ctx + ": \"time\" must be later than the keyframe before");
        // Reused for the position and then for the rotation; four slots because a quaternion is
        // the longest of them.
        double p[4];
        if (!ReadNumbers(k, "position", 3, p))
            return Fail(ctx + ": \"position\" must be an array of 3 numbers");
        key.pose.position = Vector3(float(p[0]), float(p[1]), float(p[2]));
        // Counts the rotation keys present, so that none and several are caught by the same test.
        const int ways =
            int(k.contains("lookAt")) + int(k.contains("rotation")) + int(k.contains("euler"));
        if (ways != 1)
            return Fail(ctx + ": give exactly one of \"lookAt\", \"rotation\" and \"euler\"");
        if (k.contains("lookAt")) {
            if (!ReadNumbers(k, "lookAt", 3, p))
                return Fail(ctx + ": \"lookAt\" must be an array of 3 numbers");
            // lookAt is a point in the world, so the position is subtracted to get a direction.
            const Vector3 forward =
                Vector3(float(p[0]), float(p[1]), float(p[2])) - key.pose.position;
            if (forward.magnitude() < 1e-4f)
                return Fail(ctx + ": \"lookAt\" must differ from \"position\"");
            // The cross product of two unit vectors has the sine of their angle as its length, so
            // it nears zero when the view is parallel to the up axis, in either sense.
            if (Vector3::Cross(forward.normalized(), Vector3::up).magnitude() < 1e-4f)
                return Fail(ctx +
                            ": \"lookAt\" straight up or down leaves the roll undefined; give "
                            "\"rotation\"");
            key.pose.rotation = Quaternion::LookRotation(forward, Vector3::up);
        } else if (k.contains("rotation")) {
            if (!ReadNumbers(k, "rotation", 4, p))
                return Fail(ctx + ": \"rotation\" must be an array of 4 numbers");
            const Quaternion q(static_cast<float>(p[0]), static_cast<float>(p[1]),
                               static_cast<float>(p[2]), static_cast<float>(p[3]));
            // Checked before normalizing, which has no direction to keep at zero length. Other
            // lengths are accepted and scaled to 1.
            if (std::sqrt(Quaternion::Dot(q, q)) < 1e-3f)
                return Fail(ctx + ": \"rotation\" must not be zero");
            key.pose.rotation = q.normalized();
        } else {
            if (!ReadNumbers(k, "euler", 3, p))
                return Fail(ctx + ": \"euler\" must be an array of 3 numbers");
            key.pose.rotation = Quaternion::Euler(float(p[0]), float(p[1]), float(p[2]));
        }
        keys.push_back(key);
    }
    // With a single keyframe the loop period would be zero.
    if (loop && keys.size() < 2)
        return Fail(source + ": a looping trajectory needs two keyframes or more");
    return Trajectory(std::move(keys), loop);
}

Result<Trajectory> Trajectory::Parse(std::string_view text, const std::string& source) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number out of range
        return Fail(fmt::format("{}: not valid JSON: {}", source, e.what()));
    }
    return FromJson(j, source);
}

Result<Trajectory> Trajectory::Load(const std::filesystem::path& path) {
    // Binary mode passes the bytes to the parser without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(fmt::format("{}: cannot open the trajectory file", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path.string());
}

}  // namespace platform::sim
