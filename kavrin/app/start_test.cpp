// kavrin refuses to start, clearly, without a font.

#include <gtest/gtest.h>

#include "testing/child_process.h"

namespace {

// Runs the real program as a child process. The output is compared whole, so one extra line would
// fail the test just as a wrong exit code would.
TEST(KavrinStart, AMissingFontIsAClearErrorAtStart) {
    testing_support::ChildProcess kavrin;
    const std::string out = ::testing::TempDir() + "kavrin_start_test.txt";
    ASSERT_TRUE(kavrin.Start({testing_support::ExecutableDir() + "/kavrin", "--demo"}, out,
                             {"ORVEL_FONT=/nonexistent/wqy.ttc"}));
    EXPECT_EQ(kavrin.Wait(std::chrono::seconds(30)), 2);
    EXPECT_EQ(kavrin.Output(), "kavrin: no font for text: ORVEL_FONT=/nonexistent/wqy.ttc: no such font file\n");
}

}  // namespace
