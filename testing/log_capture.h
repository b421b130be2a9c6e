#pragma once
// Matchers over the captured log (EngineFixture::logs()).
//
//   EXPECT_THAT(logs(), HasLog("连接成功"));
//   EXPECT_THAT(logs(), HasLogContaining("NotFound"));
//   EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error, "..."));
//   EXPECT_EQ(LogCount(logs(), "text"), 1u);

#include <string>

#include <gmock/gmock.h>

#include "platform/engine/debug.h"

namespace testing_support {

// A line equal to `text`.
::testing::Matcher<const engine::CaptureSink&> HasLog(std::string text);
// A line containing `part`.
::testing::Matcher<const engine::CaptureSink&> HasLogContaining(std::string part);
// A line equal to `text` written with `type`.
::testing::Matcher<const engine::CaptureSink&> HasLogOfType(engine::LogType type, std::string text);

size_t LogCount(const engine::CaptureSink& logs, const std::string& text);
// Every captured line, one per row, for failure messages.
std::string DumpLogs(const engine::CaptureSink& logs);

}  // namespace testing_support
