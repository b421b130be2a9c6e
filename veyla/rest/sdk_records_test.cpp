/*
 * Checks the wire format without a network. The record tests serialise default requests and parse
 * hand-written answers, covering member order, number text, name matching and type errors. The
 * body tests build a job's request and take the bytes apart again at the zero byte, comparing the
 * JSON and the image on either side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/rest/localization_jobs.h"
#include "veyla/rest/sdk_requests.h"
#include "veyla/rest/sdk_results.h"

namespace veyla {
namespace {

using rest::OJson;

// Keeps the document's order, which lets the callers compare order and presence in one step.
std::vector<std::string> Keys(const OJson& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Uses default-made records, so it also shows that unset members are still written and not
// dropped.
TEST(SdkRecordsTest, RequestsCarryEveryMemberInOrder) {
    using Keys_ = std::vector<std::string>;
    EXPECT_EQ(Keys(SDKImageRequest{}.ToJson()),
              (Keys_{"token", "bank", "run", "index", "anchor", "px", "py", "pz", "r00", "r01", "r02", "r10",
                     "r11", "r12", "r20", "r21", "r22", "fx", "fy", "ox", "oy", "latitude", "longitude",
                     "altitude"}));
    EXPECT_EQ(Keys(SDKClearRequest{}.ToJson()), (Keys_{"token", "bank", "anchor"}));
    EXPECT_EQ(Keys(SDKConstructRequest{}.ToJson()),
              (Keys_{"token", "bank", "name", "featureCount", "preservePoses", "windowSize"}));
    EXPECT_EQ(Keys(SDKDeleteMapRequest{}.ToJson()), (Keys_{"token", "bank", "id"}));
    EXPECT_EQ(Keys(SDKJobsRequest{}.ToJson()), (Keys_{"token", "bank"}));
    EXPECT_EQ(Keys(SDKGeoJobsRequest{}.ToJson()), (Keys_{"token", "bank", "latitude", "longitude", "radius"}));
    EXPECT_EQ(Keys(SDKLocalizeRequest{}.ToJson()),
              (Keys_{"token", "bank", "fx", "fy", "ox", "oy", "param1", "param2", "param3", "param4", "mapIds"}));
    // The geo record keeps the base record's members first, including mapIds, and adds its own
    // three after them.
    EXPECT_EQ(Keys(SDKGeoLocalizeRequest{}.ToJson()),
              (Keys_{"token", "bank", "fx", "fy", "ox", "oy", "param1", "param2", "param3", "param4", "mapIds",
                     "latitude", "longitude", "radius"}));
    EXPECT_EQ(SDKStatusRequest{}.ToJson().dump(), R"({"token":"","bank":0})");

    SDKLocalizeRequest localize;
    localize.mapIds = {SDKMapId{3}, SDKMapId{8}};
    // Ids travel as objects holding an "id", not as bare numbers.
    EXPECT_EQ(localize.ToJson()["mapIds"].dump(), R"([{"id":3},{"id":8}])");
}

// Checks the printed text, since that is what the service receives: 0.1 is not exact in binary and
// would show extra digits if merely widened, 519.5 is exact, and the last value takes the exponent
// form.
TEST(SdkRecordsTest, FloatsTravelInTheirShortestForm) {
    EXPECT_EQ(OJson(rest::FloatToWire(0.1f)).dump(), "0.1");
    EXPECT_EQ(OJson(rest::FloatToWire(519.5f)).dump(), "519.5");
    EXPECT_EQ(OJson(rest::FloatToWire(-1.25e-7f)).dump(), "-1.25e-07");
}

// Names differing in case must be found, unknown members ignored, and absent ones left at their
// defaults.
TEST(SdkRecordsTest, ResultsParseByNameIgnoringCase) {
    // "ERROR" and "Success" only match through the lookup that ignores case, while "extra" has no
    // field to go to.
    const OJson answer = OJson::parse(R"({"ERROR":"none","Success":true,"map":12,"px":1.5,"r00":1,"r11":1,
                                           "r22":1,"extra":"ignored"})");
    const SDKLocalizeResult r = SDKLocalizeResult::FromJson(answer);
    EXPECT_TRUE(r.Succeeded());
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.map, 12);
    EXPECT_FLOAT_EQ(r.px, 1.5f);
    // "py" is not in the answer, so this is the field's default.
    EXPECT_FLOAT_EQ(r.py, 0.0f);
    EXPECT_FLOAT_EQ(r.r11, 1.0f);

    const SDKJobsResult jobs = SDKJobsResult::FromJson(OJson::parse(
        R"({"error":"none","count":1,"jobs":[{"id":4,"size":20,"bank":0,"work":"map","status":"done",
            "server":"s","name":"hall","latitude":47.5,"longitude":8.5,"altitude":400,
            "created":"2024-01-01T00:00:00Z","modified":"2024-01-01T00:10:00Z"}]})"));
    ASSERT_EQ(jobs.jobs.size(), 1u);
    EXPECT_EQ(jobs.jobs[0].name, "hall");
    EXPECT_EQ(jobs.jobs[0].size, 20);
    EXPECT_DOUBLE_EQ(jobs.jobs[0].latitude, 47.5);

    const SDKEcefResult ecef = SDKEcefResult::FromJson(OJson::parse(R"({"error":"none","ecef":[1,2,3]})"));
    EXPECT_EQ(ecef.ecef, (std::vector<double>{1, 2, 3}));

    // A missing "error" is not success.
    EXPECT_FALSE(SDKStatusResult::FromJson(OJson::parse("{}")).Succeeded());
}

// Each answer is valid JSON of the wrong shape, so the error must come from reading the fields and
// not from the parser.
TEST(SdkRecordsTest, WrongTypesAreErrors) {
    EXPECT_THROW(SDKLocalizeResult::FromJson(OJson::parse(R"({"success":"yes"})")), rest::JsonFieldError);
    // A fraction is refused for an integer field, not cut to 1.
    EXPECT_THROW(SDKConstructResult::FromJson(OJson::parse(R"({"id":1.5})")), rest::JsonFieldError);
    // This is 2 to the power 32, one past the largest unsigned 32-bit value; plain narrowing would
    // turn it into id 0.
    EXPECT_THROW(SDKConstructResult::FromJson(OJson::parse(R"({"id":4294967296})")), rest::JsonFieldError);
    EXPECT_THROW(SDKJobsResult::FromJson(OJson::parse(R"({"jobs":{}})")), rest::JsonFieldError);
    // ReadField leaves fields alone when the value is not an object, so FromJson has to refuse a
    // top-level list itself.
    EXPECT_THROW(SDKStatusResult::FromJson(OJson::parse("[1]")), rest::JsonFieldError);
}

class JobBodyTest : public testing_support::EngineFixture {};

// Takes the body apart piece by piece: the JSON text, one zero byte, then the file's two bytes
// unchanged.
TEST_F(JobBodyTest, CaptureBodyIsJsonZeroAndTheFile) {
    // The job's constructor looks for this component to get its server URL, so it has to exist
    // first.
    engine::GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
    const std::filesystem::path image = tempDir() / "image.jpg";
    std::ofstream(image, std::ios::binary).write("\xff\xd8", 2);

    JobCaptureAsync job;
    job.run = 7;
    job.index = 2;
    job.anchor = true;
    job.intrinsics = {520.1f, 519.9f, 319.5f, 239.5f};
    job.position = {0.1f, 1.5f, -2.0f};
    // Rows with distinct values make a transposed matrix visible: r01 must be 2, where a swap of
    // rows and columns would give 4.
    job.rotation = engine::Matrix4x4::FromRows({1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1});
    job.imagePath = image.string();
    auto body = job.BuildBody();
    ASSERT_TRUE(body) << body.error();
    EXPECT_TRUE(body->contentType.empty());

    const std::string json = job.Request().ToJson().dump();
    // One separator byte plus the two bytes written to the file above.
    ASSERT_EQ(body->bytes.size(), json.size() + 3);
    EXPECT_EQ(std::string(body->bytes.begin(), body->bytes.begin() + static_cast<long>(json.size())), json);
    EXPECT_EQ(body->bytes[json.size()], 0);
    EXPECT_EQ(body->bytes[json.size() + 1], 0xff);
    EXPECT_EQ(body->bytes[json.size() + 2], 0xd8);

    const OJson sent = OJson::parse(json);
    EXPECT_EQ(sent["run"], 7);
    EXPECT_EQ(sent["anchor"], true);
    EXPECT_EQ(sent["px"].dump(), "0.1");
    EXPECT_EQ(sent["fx"].dump(), "520.1");
    EXPECT_EQ(sent["r01"], 2);
    EXPECT_EQ(sent["r12"], 6);
    EXPECT_EQ(sent["r20"], 7);

    // A missing file gives a failed result, not a body with an empty image.
    job.imagePath = (tempDir() / "missing.jpg").string();
    EXPECT_FALSE(job.BuildBody());
}

// Builds the body twice from one job, flipping only the GPS fields in between, to show that the
// choice is made at each call.
TEST_F(JobBodyTest, LocalizeBodyCarriesIdsOrThePlace) {
    JobLocalizeServerAsync job;
    job.image = {9, 8, 7};
    job.mapIds = {SDKMapId{5}};
    job.intrinsics = {500, 500, 320, 240};
    EXPECT_EQ(job.Endpoint(), "localize");
    auto body = job.BuildBody();
    ASSERT_TRUE(body);
    // The first zero byte is the separator, because JSON text writes a zero character as an escape
    // and never as a raw byte.
    const auto zero = std::find(body->bytes.begin(), body->bytes.end(), 0);
    const OJson sent = OJson::parse(std::string(body->bytes.begin(), zero));
    // Not set by this test, so it shows that the job's own defaults, 12 and 2, reach the request.
    EXPECT_EQ(sent["param2"], 12);
    EXPECT_EQ(sent["param4"], 2.0);
    EXPECT_EQ(sent["mapIds"].dump(), R"([{"id":5}])");
    EXPECT_EQ(std::vector<std::uint8_t>(zero + 1, body->bytes.end()), (std::vector<std::uint8_t>{9, 8, 7}));

    job.useGPS = true;
    job.latitude = 47.1;
    job.radius = 200;
    EXPECT_EQ(job.Endpoint(), "geolocalize");
    body = job.BuildBody();
    const OJson geo = OJson::parse(std::string(body->bytes.begin(), std::find(body->bytes.begin(), body->bytes.end(), 0)));
    // The job still holds id 5 from above, yet the GPS request sends an empty list.
    EXPECT_EQ(geo["mapIds"].dump(), "[]");
    EXPECT_EQ(geo["radius"], 200.0);
    EXPECT_EQ(geo["latitude"], 47.1);
}

}  // namespace
}  // namespace veyla
