#pragma once
// ProgressSink: where a job reports how far its download has come, as a
// fraction from 0 to 1.
//
// Report may be called from any thread (the download reports from the
// thread that copies the body); `value()` is the latest report, readable
// from any thread. Subscribers of `Changed` are called on the main thread,
// in a later frame, once per report, in order.
//
// Held by shared_ptr: a report in flight keeps the sink alive.

#include <atomic>
#include <memory>

#include "platform/engine/input/signal.h"

namespace veyla::rest {

class ProgressSink : public std::enable_shared_from_this<ProgressSink> {
  public:
    static std::shared_ptr<ProgressSink> Create() { return std::make_shared<ProgressSink>(); }

    void Report(float fraction);
    float value() const { return m_value.load(); }

    // Main thread only.
    engine::Signal<float> Changed;

  private:
    std::atomic<float> m_value{0.0f};
};

}  // namespace veyla::rest
