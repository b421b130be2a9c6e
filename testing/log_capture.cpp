/*
 * Searches the captured log for a line and explains a failed search by printing the whole capture.
 * The three factory functions configure one matcher class through two flags, exact or partial text
 * and with or without a type check. DumpLogs supplies the text for mismatch messages.
 */
#include "testing/log_capture.h"

#include <sstream>

namespace testing_support {
namespace {

// Holds its own copy of the wanted text, since gmock may evaluate or describe the matcher after
// the factory has returned.
class LogMatcher : public ::testing::MatcherInterface<const engine::CaptureSink&> {
public:
    LogMatcher(std::string text, bool partial, bool typed, engine::LogType type)
        : m_text(std::move(text)), m_partial(partial), m_typed(typed), m_type(type) {}

    bool MatchAndExplain(const engine::CaptureSink& logs,
                         ::testing::MatchResultListener* listener) const override {
        for (const auto& e : logs.Entries()) {
            if (m_typed && e.type != m_type) continue;
            // Partial matching accepts the text at any position, so an empty part matches every
            // entry that passes the type check; exact matching compares the whole line.
            bool hit = m_partial ? e.text.find(m_text) != std::string::npos : e.text == m_text;
            if (hit) return true;
        }
        *listener << "the log holds:\n" << DumpLogs(logs);
        return false;
    }
    void DescribeTo(std::ostream* os) const override {
        *os << "has a log line " << (m_partial ? "containing " : "equal to ") << "\"" << m_text
            << "\"";
        if (m_typed) *os << " of type " << engine::LogTypeName(m_type);
    }
    void DescribeNegationTo(std::ostream* os) const override {
        *os << "has no log line " << (m_partial ? "containing " : "equal to ") << "\"" << m_text
            << "\"";
    }

private:
    std::string m_text;
    bool m_partial;
    bool m_typed;
    // Read only when m_typed is set; the untyped factories pass LogType::Log merely to fill the
    // argument.
    engine::LogType m_type;
};

}  // namespace

::testing::Matcher<const engine::CaptureSink&> HasLog(std::string text) {
    // MakeMatcher takes ownership of the new object, so nothing here deletes it.
    return ::testing::MakeMatcher(new LogMatcher(std::move(text), false, false, engine::LogType::Log));
}
::testing::Matcher<const engine::CaptureSink&> HasLogContaining(std::string part) {
    return ::testing::MakeMatcher(new LogMatcher(std::move(part), true, false, engine::LogType::Log));
}
::testing::Matcher<const engine::CaptureSink&> HasLogOfType(engine::LogType type, std::string text) {
    return ::testing::MakeMatcher(new LogMatcher(std::move(text), false, true, type));
}

size_t LogCount(const engine::CaptureSink& logs, const std::string& text) { return logs.Count(text); }

std::string DumpLogs(const engine::CaptureSink& logs) {
    std::ostringstream out;
    for (const auto& e : logs.Entries()) {
        out << "  [" << engine::LogTypeName(e.type) << "] " << e.text << "\n";
    }
    return out.str();
}

}  // namespace testing_support
