#include "servers/localization/georeference.h"

#include <cmath>

#include "platform/poseplugin/geodesy.h"

namespace servers::localization {

namespace pp = platform::poseplugin;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Below this horizontal spread (metres) the heading cannot be told.
constexpr double kMinSpread = 1.0;

}  // namespace

std::optional<Georeference> FitGeoreference(const std::vector<GeoSample>& samples) {
    if (samples.empty()) return std::nullopt;
    const cv::Vec3d reference = samples.front().wgs84;
    cv::Vec3d referenceEcef;
    if (!pp::Wgs84ToEcef(reference, referenceEcef)) return std::nullopt;
    const cv::Matx33d enuToEcef = pp::EnuToEcefRotation(reference[0], reference[1]);

    // East, north, up of every fix relative to the first one.
    std::vector<cv::Vec3d> enu;
    enu.reserve(samples.size());
    for (const GeoSample& s : samples) {
        cv::Vec3d ecef;
        if (!pp::Wgs84ToEcef(s.wgs84, ecef)) return std::nullopt;
        enu.push_back(enuToEcef.t() * (ecef - referenceEcef));
    }

    const double n = static_cast<double>(samples.size());
    cv::Vec2d meanMap(0, 0), meanEnu(0, 0);
    double meanUp = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        meanMap += cv::Vec2d(samples[i].mapPosition[0], samples[i].mapPosition[2]) / n;
        meanEnu += cv::Vec2d(enu[i][0], enu[i][1]) / n;
        meanUp += (enu[i][2] - samples[i].mapPosition[1]) / n;
    }

    // The heading h turns map (x, z) into (east, north):
    //   east = x cos h + z sin h,  north = -x sin h + z cos h.
    double c = 0, s = 0, spread = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const cv::Vec2d a = cv::Vec2d(samples[i].mapPosition[0], samples[i].mapPosition[2]) - meanMap;
        const cv::Vec2d b = cv::Vec2d(enu[i][0], enu[i][1]) - meanEnu;
        c += b[0] * a[0] + b[1] * a[1];
        s += b[0] * a[1] - b[1] * a[0];
        spread = std::max(spread, std::hypot(a[0], a[1]));
    }
    const double heading = spread >= kMinSpread ? std::atan2(s, c) : 0.0;
    const double ch = std::cos(heading), sh = std::sin(heading);

    // The map origin in the reference's east/north/up.
    const cv::Vec3d originEnu(meanEnu[0] - (meanMap[0] * ch + meanMap[1] * sh),
                              meanEnu[1] - (-meanMap[0] * sh + meanMap[1] * ch), meanUp);
    cv::Vec3d originWgs84;
    if (!pp::EcefToWgs84(referenceEcef + enuToEcef * originEnu, originWgs84)) return std::nullopt;

    Georeference out;
    out.origin = originWgs84;
    out.headingDegrees = heading * 180.0 / kPi;
    out.mapToEcef = pp::MakeMapToEcef(originWgs84, out.headingDegrees);
    return out;
}

double GroundDistance(const cv::Vec3d& a, const cv::Vec3d& b) {
    const cv::Vec3d flatA(a[0], a[1], 0), flatB(b[0], b[1], 0);
    cv::Vec3d ea, eb;
    if (!pp::Wgs84ToEcef(flatA, ea) || !pp::Wgs84ToEcef(flatB, eb)) return INFINITY;
    return cv::norm(ea - eb);
}

}  // namespace servers::localization
