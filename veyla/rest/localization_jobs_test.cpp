/*
 * Runs the jobs end to end against an HTTP server inside the test process. The server's handler
 * records what arrives and replies with m_answer, or with a plain success if none is set. Run
 * starts a job and steps frames until its task is done, because callbacks and completion need the
 * main thread to keep turning. The tests then compare the recorded requests, the callbacks, the
 * task state and the log.
 */
#include "veyla/rest/localization_jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla {
namespace {

using rest::OJson;
using testing_support::HasLog;
using testing_support::HasLogOfType;

// One request as the server saw it. The separate flag is needed because a missing Content-Type
// header and an empty one both read back as an empty string.
struct Received {
    std::string path;
    std::string body;
    std::string contentType;
    bool hasContentType = false;
};

class LocalizationJobsTest : public testing_support::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // One handler takes any single-word path, so a test can check which endpoint the job
        // chose.
        m_server.server().Post(R"(/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers only the recording, so m_answer runs without it.
                std::lock_guard lock(m_mutex);
                m_received.push_back({req.path, req.body, req.get_header_value("Content-Type"),
                                      req.has_header("Content-Type")});
            }
            Answer(req, res);
        });
        ASSERT_TRUE(m_server.Start());
        auto* sdk = engine::GameObject::Create("SDK")->AddComponent<VAZidoviroZavezODO>();
        // Must come before a test makes its job, since the job copies the base URL in its
        // constructor.
        sdk->SetLocalizationServer(m_server.Url(""));
    }

    // Runs the job to its end, stepping frames; false on time-out.
    bool Run(JobAsync& job, engine::Task<void>* out = nullptr) {
        engine::Task<void> task = job.RunJobAsync();
        // Steps frames while waiting; blocking here instead would keep the main thread from
        // running the callbacks the task waits for.
        const bool done = RunUntilReal([&] { return task.IsDone(); }, std::chrono::seconds(10));
        if (out) *out = task;
        return done;
    }

    // Returns a copy made under the lock, because the handler adds entries from the server's side.
    std::vector<Received> received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    // Set it before calling Run: the handler reads it without taking the mutex.
    std::function<void(const httplib::Request&, httplib::Response&)> m_answer;

  private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        if (m_answer) {
            m_answer(req, res);
        } else {
            res.set_content(R"({"error":"none"})", "application/json");
        }
    }

    fixtures::HttpTestServer m_server;
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

// With useGPS the job must pick the geo endpoint and send the place; a second job with default
// fields must fall back to the plain list.
TEST_F(LocalizationJobsTest, ListWithGpsPostsTheGeoRecord) {
    JobListJobsAsync job;
    job.useGPS = true;
    job.latitude = 47.37;
    job.longitude = 8.54;
    job.radius = 200;
    m_answer = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"error":"none","count":1,"jobs":[{"id":3,"name":"hall"}]})", "application/json");
    };
    std::vector<SDKJob> jobs;
    bool onMain = false;
    job.OnResult = [&](const SDKResultBase& r) {
        // Recorded inside the callback, since the thread can only be observed there; it is checked
        // after the run.
        onMain = engine::MainThread::IsCurrent();
        jobs = dynamic_cast<const SDKJobsResult&>(r).jobs;
    };
    ASSERT_TRUE(Run(job));

    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/geolist");
    EXPECT_EQ(got[0].contentType, "text/plain; charset=utf-8");
    const OJson body = OJson::parse(got[0].body);
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    // Compares the keys as a sequence, so a change in member order fails as well as a missing
    // member.
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "bank", "latitude", "longitude", "radius"}));
    EXPECT_EQ(body["radius"], 200.0);
    EXPECT_TRUE(onMain);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, "hall");
    EXPECT_THAT(logs(), HasLog("*************************** JobListJobsAsync ***************************"));

    JobListJobsAsync plain;
    ASSERT_TRUE(Run(plain));
    EXPECT_EQ(received().back().path, "/list");
}

TEST_F(LocalizationJobsTest, BinaryBodiesGoWithoutAContentType) {
    JobLocalizeServerAsync job;
    // Two bytes, neither of them zero, so the first zero byte in the body can only be the
    // separator.
    job.image = {1, 2};
    job.mapIds = {SDKMapId{4}};
    ASSERT_TRUE(Run(job));
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/localize");
    EXPECT_FALSE(got[0].hasContentType) << got[0].contentType;
    const std::size_t zero = got[0].body.find('\0');
    ASSERT_NE(zero, std::string::npos);
    // The separator at index `zero` plus two image bytes: zero + 1 + 2.
    EXPECT_EQ(got[0].body.size(), zero + 3);
    EXPECT_EQ(OJson::parse(got[0].body.substr(0, zero))["mapIds"][0]["id"], 4);
}

// An HTTP error status is an answer, not a failed task: OnError gets the response, OnResult stays
// silent and the task ends without a fault.
TEST_F(LocalizationJobsTest, AnHttpErrorCallsOnlyOnError) {
    m_answer = [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such endpoint", "text/plain");
    };
    JobConstructAsync job;
    int results = 0;
    int errors = 0;
    int status = 0;
    job.OnResult = [&](const SDKResultBase&) { ++results; };
    job.OnError = [&](const platform::net::HttpResponse& r) {
        ++errors;
        status = r.statusCode;
    };
    engine::Task<void> task;
    ASSERT_TRUE(Run(job, &task));
    EXPECT_FALSE(task.IsFaulted());
    EXPECT_EQ(results, 0);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(status, 404);
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "Error: NotFound"));
    EXPECT_THAT(logs(), HasLog("*************************** JobConstructAsync ***************************"));
}

// A chunked answer announces no total length, so no fraction can be worked out. The body must
// still be put together and parsed, here from two writes that split the JSON just before the
// number 42.
TEST_F(LocalizationJobsTest, ChunkedAnswersCompleteWithoutProgress) {
    m_answer = [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string a = R"({"error":"none","imageCount":)";
                sink.write(a.data(), a.size());
                const std::string b = R"(42,"bankMax":4,"imageMax":1000,"eulaAccepted":true})";
                sink.write(b.data(), b.size());
            }
            sink.done();
            return true;
        });
    };
    JobStatusAsync job;
    std::vector<float> reports;
    job.Progress->Changed.Subscribe([&](float v) { reports.push_back(v); });
    int imageCount = 0;
    job.OnResult = [&](const SDKResultBase& r) { imageCount = dynamic_cast<const SDKStatusResult&>(r).imageCount; };
    ASSERT_TRUE(Run(job));
    // Reports are delivered in a later frame, so one more step gives a stray report the chance to
    // show up before the list is checked for being empty.
    Step();
    EXPECT_EQ(imageCount, 42);
    EXPECT_TRUE(reports.empty());
    // The status job has no banner.
    EXPECT_THAT(logs(), ::testing::Not(testing_support::HasLogContaining("JobStatusAsync")));
}

TEST_F(LocalizationJobsTest, LongAnswersReportProgressUpToOne) {
    // Large enough that the download is expected to arrive in several pieces and so give more than
    // one report.
    const std::string b64(400000, 'A');
    m_answer = [b64](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"error":"none","sha256_al":"ab","b64":")" + b64 + "\"}", "application/json");
    };
    JobLoadMapAsync job;
    job.id = 3;
    std::vector<float> reports;
    job.Progress->Changed.Subscribe([&](float v) { reports.push_back(v); });
    std::size_t length = 0;
    job.OnResult = [&](const SDKResultBase& r) { length = dynamic_cast<const SDKMapResult&>(r).b64.size(); };
    ASSERT_TRUE(Run(job));
    // The task may finish before the last posted report has been delivered, so frames are stepped
    // until 1.0 arrives or two seconds pass.
    RunUntilReal([&] { return !reports.empty() && reports.back() == 1.0f; }, std::chrono::seconds(2));
    EXPECT_EQ(length, b64.size());
    ASSERT_GE(reports.size(), 2u);
    // Checks that progress never goes backwards; equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    EXPECT_EQ(OJson::parse(received()[0].body)["id"], 3);
}

// The log must hold the answer's text exactly as received, after the prefix, while the parsed
// record still reaches OnResult with its 13 values.
TEST_F(LocalizationJobsTest, EcefLogsTheRawAnswer) {
    const std::string answer = R"({"error":"none","ecef":[1,2,3,4,5,6,7,8,9,10,11,12,1]})";
    m_answer = [answer](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "application/json"); };
    JobEcefAsync job;
    std::size_t values = 0;
    job.OnResult = [&](const SDKResultBase& r) { values = dynamic_cast<const SDKEcefResult&>(r).ecef.size(); };
    ASSERT_TRUE(Run(job));
    EXPECT_EQ(values, 13u);
    EXPECT_THAT(logs(), HasLog("ECEF: " + answer));
}

// Three ways to fail a task rather than call OnError: an answer that is not JSON, a server that
// cannot be reached, and a body that cannot be built.
TEST_F(LocalizationJobsTest, FailuresFailTheTask) {
    // The status stays a success here, so the job goes on to parse the body and fails there.
    m_answer = [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); };
    JobClearAsync notJson;
    bool called = false;
    notJson.OnResult = [&](const SDKResultBase&) { called = true; };
    engine::Task<void> task;
    ASSERT_TRUE(Run(notJson, &task));
    EXPECT_TRUE(task.IsFaulted());
    EXPECT_FALSE(called);

    JobDeleteMapAsync unreachable;
    // Replaces the URL the constructor copied from the settings. Nothing is expected to listen on
    // this port, so the connection itself fails.
    unreachable.server = "http://127.0.0.1:1";
    ASSERT_TRUE(Run(unreachable, &task));
    EXPECT_TRUE(task.IsFaulted());

    JobCaptureAsync noFile;
    noFile.imagePath = (tempDir() / "none.jpg").string();
    int started = 0;
    noFile.OnStart = [&] { ++started; };
    ASSERT_TRUE(Run(noFile, &task));
    EXPECT_TRUE(task.IsFaulted());
    // OnStart comes before the body is built, so it has run once even though the image file is
    // missing and nothing could be sent.
    EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace veyla
