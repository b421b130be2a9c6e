/*
 * Stores the latest fraction for polling, then posts it to the main thread for subscribers.
 */
#include "veyla/rest/progress_sink.h"

#include "platform/engine/main_thread.h"

namespace veyla::rest {

void ProgressSink::Report(float fraction) {
    m_value.store(fraction);
    engine::MainThread::Post([self = shared_from_this(), fraction] { self->Changed.Emit(fraction); });
}

}  // namespace veyla::rest
