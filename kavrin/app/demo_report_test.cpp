// The demo's picture report, opened in a real browser.

#include "kavrin/app/demo_report.h"

#include <unistd.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "platform/engine/render/image_codec.h"
#include "testing/child_process.h"

namespace {

namespace fs = std::filesystem;

// Writes a solid w by h picture: every byte gets shade, then each fourth byte, starting at index
// 3, is set to 255 so the pixels are opaque.
void WritePng(const fs::path& file, int w, int h, uint8_t shade) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, shade);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    const auto png = engine::EncodePng(px, w, h, engine::PixelLayout::RGBA32, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

// Gives each test two members with frames folders and traces under a temporary root named by
// process id, so parallel test processes stay apart.
class DemoReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("demo_report_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
        // Two members, each with two saved moments (a screen and its frame).
        for (const std::string name : {"host", "guest"}) {
            fs::create_directories(root / name / "frames");
            std::ofstream trace(root / (name + ".trace"));
            // An event of another kind, which the report must pass over when it collects screens.
            trace << R"({"t":0.5,"kind":"banner","text":"当前正在分享<你>的画面"})" << "\n";
            const bool host = name == "host";
            for (int k = 0; k < 2; ++k) {
                // Gives names such as sent_100000.png and received_1001_100001.png; the sent_
                // prefix decides the caption in the report.
                const std::string frame = (host ? "sent_" : "received_1001_") + std::to_string(100000 + k) + ".png";
                WritePng(root / name / "frames" / frame, 32, 18, 80);
                WritePng(root / name / "frames" / ("screen_" + frame), 18, 32, 160);
                // The host's screens are at 1.0 and 4.0, the guest's at 0.9 and 3.9; the guest's
                // offset of 0.2 moves them to 1.1 and 4.1, so each pair lies 0.1 s apart and forms
                // one moment.
                trace << nlohmann_like(k * 3.0 + (host ? 1.0 : 0.9), frame) << "\n";
            }
            // A line that does not parse must not stop the reading of a trace.
            trace << "not json\n";
            members.push_back({name, root / (name + ".trace"), root / name / "frames", host ? 0.0 : 0.2, 0});
        }
    }
    void TearDown() override { fs::remove_all(root); }

    // Puts the name into the JSON text unescaped, which fits only plain names like those SetUp
    // makes.
    static std::string nlohmann_like(double t, const std::string& frame) {
        return "{\"t\":" + std::to_string(t) + ",\"kind\":\"screen\",\"file\":\"screen_" + frame +
               "\",\"frame\":\"" + frame + "\"}";
    }

    // Opens the report in headless Chromium; the numbers of images on the
    // page and of those that loaded, as the page counted them.
    std::pair<int, int> OpenInBrowser(const fs::path& index) {
        // A new profile per run keeps a second browser from reusing pictures cached by the first;
        // the same number names the output file.
        const fs::path profile = root / ("profile" + std::to_string(++runs));
        fs::create_directories(profile);
        std::vector<std::string> argv = {"/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
                                         "--disable-background-networking", "--disable-component-update",
                                         "--disable-sync", "--user-data-dir=" + profile.string()};
        // Chromium refuses to start as root with its sandbox on.
        if (::geteuid() == 0) argv.push_back("--no-sandbox");
        // Prints the document after its load event, so the counts set by the page's script are in
        // the output.
        argv.push_back("--dump-dom");
        argv.push_back("file://" + fs::absolute(index).string());
        testing_support::ChildProcess browser;
        const fs::path out = root / ("dom" + std::to_string(runs) + ".txt");
        EXPECT_TRUE(browser.Start(argv, out.string())) << "chromium (scripts/install-deps.sh): " << browser.error();
        const auto code = browser.Wait(std::chrono::seconds(90));
        EXPECT_EQ(code, 0) << browser.Output();
        std::smatch m;
        const std::string dom = browser.Output();
        // Matches digits only, so a page whose script has not run, still holding its question
        // marks, lands in the failure branch.
        const std::regex body(R"re(<body data-images="(\d+)" data-images-loaded="(\d+)")re");
        if (!std::regex_search(dom, m, body)) {
            ADD_FAILURE() << "the page did not count its images:\n" << dom.substr(0, 2000);
            return {-1, -1};
        }
        return {std::stoi(m[1]), std::stoi(m[2])};
    }

    fs::path root;
    std::vector<kavrin::ReportMember> members;
    int runs = 0;
};

TEST_F(DemoReportTest, TheReportRendersWithItsFramesInABrowser) {
    const fs::path folder = root / "report";
    // The rows start at 1.0 and 4.0 and take lines up to 1.5 and 4.5, so the first two lines land
    // in rows and the one at 20 in the "later" row checked below.
    const std::vector<kavrin::ReportLine> lines = {{0.7, "host", "banner: 当前正在分享<b>的画面"},
                                                   {3.5, "guest", "toast: 截图保存成功"},
                                                   {20, "host", "log: 离开频道"}};
    ASSERT_EQ(kavrin::WriteDemoReport(folder, "demo", members, lines), "");
    // One folder: the page, every member's pictures, the traces.
    EXPECT_TRUE(fs::exists(folder / "index.html"));
    EXPECT_TRUE(fs::exists(folder / "host" / "screen_sent_100001.png"));
    EXPECT_TRUE(fs::exists(folder / "guest" / "received_1001_100000.png"));
    EXPECT_TRUE(fs::exists(folder / "guest.trace"));
    std::ifstream in(folder / "index.html");
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Texts are shown, not interpreted; two moments, each with both members'
    // screens and frames side by side.
    EXPECT_NE(html.find("当前正在分享&lt;b&gt;的画面"), std::string::npos);
    EXPECT_EQ(html.find("<b>的画面"), std::string::npos);
    EXPECT_NE(html.find("截图保存成功"), std::string::npos);
    EXPECT_NE(html.find("later"), std::string::npos);

    const auto [images, loaded] = OpenInBrowser(folder / "index.html");
    EXPECT_EQ(images, 8);  // 2 moments × 2 members × (screen + frame)
    EXPECT_EQ(loaded, images);

    // A picture that is broken does not pass for loaded.
    std::ofstream(folder / "guest" / "screen_received_1001_100001.png", std::ios::trunc) << "broken";
    const auto [images2, loaded2] = OpenInBrowser(folder / "index.html");
    EXPECT_EQ(images2, 8);
    // The broken file still exists and still gets an image element, but it has no width once
    // decoding fails, so just the loaded count drops.
    EXPECT_EQ(loaded2, 7);
}

TEST_F(DemoReportTest, AnotherFolderIsNeverReplaced) {
    const fs::path mine = root / "mine";
    fs::create_directories(mine);
    std::ofstream(mine / "notes.txt") << "keep me";
    const std::string error = kavrin::WriteDemoReport(mine, "demo", members, {});
    EXPECT_NE(error.find("holds other files"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(mine / "notes.txt"));
    // An earlier report is replaced.
    const fs::path folder = root / "report";
    ASSERT_EQ(kavrin::WriteDemoReport(folder, "demo", members, {}), "");
    // An extra file does not protect a folder that holds the marker; the second run removes it
    // with the rest.
    std::ofstream(folder / "stale.png") << "x";
    ASSERT_EQ(kavrin::WriteDemoReport(folder, "demo", members, {}), "");
    EXPECT_FALSE(fs::exists(folder / "stale.png"));
    // A member name cannot leave the folder.
    auto bad = members;
    // Rejected by the name check, before the folder is touched.
    bad[0].name = "..";
    EXPECT_NE(kavrin::WriteDemoReport(folder, "demo", bad, {}), "");
}

}  // namespace
