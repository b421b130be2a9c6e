#include "veyla/app/loading_progress.h"

#include <gtest/gtest.h>

#include "veyla/app/terminal_progress.h"

namespace veyla {
namespace {

TEST(LoadingProgressTest, TextsFollowTheLoadingPanel) {
    LoadingProgress progress;
    // Before any progress: a full bar and the unzip text.
    EXPECT_EQ(progress.Text(), "资源解压中...100%");
    EXPECT_EQ(progress.Value(), 1.0f);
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
    EXPECT_EQ(LoadingProgress::Percent(0.0005f), "0.1");
}

TEST(LoadingProgressTest, TheBarFillsWithTheValue) {
    std::string half = TerminalProgress::Render(0.5f, "资源下载中...50%");
    EXPECT_EQ(half.rfind("[############", 0), 0u);
    EXPECT_NE(half.find("] 资源下载中...50%"), std::string::npos);
    EXPECT_EQ(TerminalProgress::Render(2.0f, "x"), "[" + std::string(TerminalProgress::kWidth, '#') + "] x");
}

}  // namespace
}  // namespace veyla
