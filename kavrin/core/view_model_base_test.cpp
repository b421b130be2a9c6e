/*
 * Exercises the notifier through a small derived model whose setters use SetProperty and whose
 * dispose hook calls Dispose again. The cases cover which changes raise and in what order, removal
 * during a raise, single disposal, and what copying and assigning carry over. Handlers record into
 * local variables captured by reference, so each test compares exact names or call counts.
 */
#include "kavrin/core/view_model_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kavrin::ViewModelBase;
using testing::ElementsAre;

class Sample : public ViewModelBase {
public:
    int disposeCalls = 0;
    int count() const { return m_count; }
    void SetCount(int value) { SetProperty(m_count, value, "Count"); }
    bool SetName(const std::string& value) { return SetProperty(m_name, value, "Name"); }
    // The field decides the type: an int argument sets an int64 field.
    void SetJoinTime(int value) { SetProperty(m_joinTime, value, "JoinTime"); }

protected:
    void OnDispose() override {
        // Dispose has already set the flag and released the lock here, so the nested call returns
        // at the flag check and the count stays at 1.
        ++disposeCalls;
        Dispose();  // a hook that disposes again must not recurse
    }

private:
    int m_count = 0;
    std::string m_name;
    std::int64_t m_joinTime = 0;
};

TEST(ViewModelBaseTest, SettersRaiseOnlyRealChangesToEveryHandlerInOrder) {
    Sample model;
    std::vector<std::string> seen;
    model.AddPropertyChanged([&](ViewModelBase& sender, const std::string& name) {
        EXPECT_EQ(&sender, &model);
        seen.push_back("first:" + name);
    });
    model.AddPropertyChanged(
        [&](ViewModelBase&, const std::string& name) { seen.push_back("second:" + name); });

    model.SetCount(0);  // unchanged
    model.SetCount(3);
    model.SetCount(3);
    EXPECT_TRUE(model.SetName("a"));
    EXPECT_FALSE(model.SetName("a"));
    // Equals the field's initial 0, so nothing is raised; only the 9 below adds entries to the
    // list.
    model.SetJoinTime(0);
    model.SetJoinTime(9);
    EXPECT_EQ(model.count(), 3);
    EXPECT_THAT(seen, ElementsAre("first:Count", "second:Count", "first:Name", "second:Name",
                                  "first:JoinTime", "second:JoinTime"));
}

TEST(ViewModelBaseTest, HandlersAreRemovedByIdEvenFromInsideARaise) {
    Sample model;
    int calls = 0;
    ViewModelBase::HandlerId self = 0;
    // The id is known only after AddPropertyChanged returns, so the lambda captures the variable
    // by reference and reads it when the first raise runs.
    self = model.AddPropertyChanged([&](ViewModelBase& sender, const std::string&) {
        ++calls;
        EXPECT_TRUE(sender.RemovePropertyChanged(self));  // no deadlock on the lock
    });
    int other = 0;
    ViewModelBase::HandlerId otherId =
        model.AddPropertyChanged([&](ViewModelBase&, const std::string&) { ++other; });

    // The first raise calls both handlers from its snapshot, giving 1 and 1 although the first
    // removes itself. The second finds only the other one, giving 1 and 2.
    model.SetCount(1);
    model.SetCount(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other, 2);
    EXPECT_FALSE(model.RemovePropertyChanged(self));
    EXPECT_FALSE(model.RemovePropertyChanged(0));
    EXPECT_TRUE(model.RemovePropertyChanged(otherId));
    model.SetCount(3);
    EXPECT_EQ(other, 2);
}

TEST(ViewModelBaseTest, DisposeRunsTheHookOnce) {
    Sample model;
    EXPECT_FALSE(model.disposed());
    model.Dispose();
    model.Dispose();
    EXPECT_TRUE(model.disposed());
    EXPECT_EQ(model.disposeCalls, 1);
}

TEST(ViewModelBaseTest, CopiesTakeTheValuesButNotTheHandlers) {
    Sample original;
    int calls = 0;
    original.AddPropertyChanged([&](ViewModelBase&, const std::string&) { ++calls; });
    original.SetCount(5);
    ASSERT_EQ(calls, 1);

    // The copy holds 5 but no handlers, so changing it to 6 leaves the original's counter at 1.
    Sample copy = original;
    EXPECT_EQ(copy.count(), 5);
    copy.SetCount(6);
    EXPECT_EQ(calls, 1);

    Sample target;
    int targetCalls = 0;
    target.AddPropertyChanged([&](ViewModelBase&, const std::string&) { ++targetCalls; });
    // Assignment moves the target's count from 0 to 6 without going through SetProperty, so
    // nothing is raised. Setting 7 then calls the target's own handler once.
    target = copy;
    target.SetCount(7);
    EXPECT_EQ(targetCalls, 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
