/*
 * Checks the texts and numbers shown while content is patched: the loading panel's text and
 * fraction, the terminal bar, and the byte counts and rates of downloads. The cases are plain
 * tables of input and expected text.
 */
#include "veyla/app/loading_progress.h"

#include <gtest/gtest.h>

#include "veyla/app/terminal_progress.h"

namespace veyla {
namespace {

TEST(LoadingProgressTest, TextsFollowTheLoadingPanel) {
    LoadingProgress progress;
    // Before any progress the package lists are still being asked for:
    // nothing is unpacked yet, so no unzip text at 100%.
    EXPECT_EQ(progress.Text(), "资源下载中...0%");
    EXPECT_EQ(progress.Value(), 0.0f);
    struct Case {
        bool download;
        int have, need;
        std::string text;
        float value;
    };
    const Case cases[] = {
        {true, 3, 8, "资源下载中...37.5%", 0.375f},
        {false, 1, 3, "资源解压中...33.3%", 1.0f / 3},
        {false, 2, 3, "资源解压中...66.7%", 2.0f / 3},
        {true, 0, 5, "资源下载中...0%", 0.0f},
        {true, 8, 8, "资源下载中...100%", 1.0f},
        {true, 0, 0, "资源下载中...100%", 1.0f},
        {false, 0, 0, "资源解压中...100%", 1.0f},
    };
    // One object serves all the cases, so they also check that a report replaces the one before,
    // from download to unzip and back.
    for (const Case& c : cases) {
        if (c.download) {
            progress.OnDownload(c.have, c.need);
        } else {
            progress.OnUnzip(c.have, c.need);
        }
        EXPECT_EQ(progress.Text(), c.text);
        EXPECT_FLOAT_EQ(progress.Value(), c.value);
    }
    EXPECT_EQ(LoadingProgress::Percent(0.125f), "12.5");
    EXPECT_EQ(LoadingProgress::Percent(0.00049f), "0");
    // 0.0005 is 0.05 %, or half a tenth, which rounds up to 0.1. The 0.00049 above is 0.49 tenths
    // and rounds down to 0.
    EXPECT_EQ(LoadingProgress::Percent(0.0005f), "0.1");
}

TEST(LoadingProgressTest, TheBarFillsWithTheValue) {
    std::string half = TerminalProgress::Render(0.5f, "资源下载中...50%");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(half.rfind("[############", 0), 0u);
    EXPECT_NE(half.find("] 资源下载中...50%"), std::string::npos);
    // A value above 1 fills the bar and doesn't run past its width.
    EXPECT_EQ(TerminalProgress::Render(2.0f, "x"), "[" + std::string(TerminalProgress::kWidth, '#') + "] x");
}

TEST(LoadingProgressTest, DownloadFiguresReadAsBytesAndRate) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Three significant digits from 1 KiB up: 4075 / 1024 is 3.979, shown as 3.98. The 5 has to be
    // widened before the shift, since 5 << 30 doesn't fit a 32-bit int.
    const Case cases[] = {{0, "0 B"},           {1023, "1023 B"},         {1024, "1.00 KiB"},
                          {4075, "3.98 KiB"},   {12 << 20, "12.0 MiB"},   {uint64_t{150} << 20, "150 MiB"},
                          {uint64_t{5} << 30, "5.00 GiB"}};
    for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(FormatTransfer(3 << 20, 12 << 20, 1.5 * (1 << 20)), "3.00 MiB / 12.0 MiB, 1.50 MiB/s");
    // With a total of 0 and a negative rate both parts are left out of the text.
    EXPECT_EQ(FormatTransfer(512, 0, -1), "512 B");

    RateMeter rate(3.0);
    EXPECT_LT(rate.BytesPerSecond(), 0);
    rate.Add(0.0, 0);
    EXPECT_LT(rate.BytesPerSecond(), 0) << "one sample has no rate";
    rate.Add(1.0, 1000);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 1000);
    // Older samples leave the window: a stall shows as a falling rate.
    rate.Add(2.0, 4000);
    rate.Add(5.0, 4000);
    rate.Add(6.0, 4000);
    // At 6.0 the 3-second window holds the samples of 5.0 and 6.0, both at 4000 bytes, so nothing
    // was gained.
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 0);
}

}  // namespace
}  // namespace veyla
