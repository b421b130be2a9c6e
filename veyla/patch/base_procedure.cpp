/*
 * Runs a request step as a coroutine, from building the request to acting on the result code, and
 * keeps the list of coroutines the step has started. A good answer goes to OnResponseSuccess, a
 * failed request leads to a pause and a new RunPatch, and most other outcomes halt the manager
 * with a reason. StartRoutine fills m_routines and StopRoutines empties it, which ties the
 * coroutines to the life of the step.
 */
#include "veyla/patch/base_procedure.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "platform/engine/debug.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/shop_records.h"

namespace veyla {

using engine::Debug;

// Stopping goes through the manager, so the manager must still be alive when a step with running
// routines is destroyed.
BaseProcedure::~BaseProcedure() { StopRoutines(); }

void BaseProcedure::Dispose() { StopRoutines(); }

engine::Coroutine BaseProcedure::StartRoutine(engine::Routine routine) {
    // Finished routines are dropped first; otherwise the list would grow by one with each repeated
    // request.
    std::erase_if(m_routines, [](const engine::Coroutine& c) { return !c.IsRunning(); });
    engine::Coroutine started = m_manager->StartCoroutine(std::move(routine));
    if (started.IsRunning()) m_routines.push_back(started);
    return started;
}

void BaseProcedure::StopRoutines() {
    std::vector<engine::Coroutine> routines;
    // The list is emptied before the first stop. Stopping a routine can destroy its frame and run
    // destructors, and the loop stays valid even if one of them changes m_routines.
    routines.swap(m_routines);
    for (const engine::Coroutine& c : routines) {
        if (c.IsRunning()) m_manager->StopCoroutine(c);
    }
}

size_t BaseProcedure::RunningRoutines() const {
    return static_cast<size_t>(
        std::count_if(m_routines.begin(), m_routines.end(), [](const engine::Coroutine& c) { return c.IsRunning(); }));
}

void BaseProcedure::OnInitialize() {
    Debug::Log("Orvel:BasePatch: OnInitialize");
    m_retryDelay = kFirstRetryDelay;
    OnInitEvent();
}

engine::Routine BaseProcedure::RunPatch() {
    std::optional<platform::net::HttpRequest> request = CreateWebRequest();
    if (!request) {
        // A step that makes no request ends here: the chain is not halted and nothing is tried
        // again.
        Debug::LogWarning("RunPatch(" + TypeName() + "), request == null!!!");
        co_await engine::NextFrame{};
        co_return;
    }
    // The answer is a small record; one that grows past the limit is not
    // read any further.
    struct Answer {
        std::string text;
        bool tooLarge = false;
    };
    // Shared with the chunk callback, which may still exist after this routine's frame has been
    // destroyed.
    auto answer = std::make_shared<Answer>();
    const size_t maxBytes = manager().limits.maxAnswerBytes;
    request->onChunk = [answer, maxBytes](platform::net::ByteView chunk) {
        // Tested before appending, so the text never exceeds the limit: with a limit of 100 and 90
        // bytes held, a chunk of 20 is refused and the text stays at 90.
        if (answer->text.size() + chunk.size() > maxBytes) {
            answer->tooLarge = true;
            return false;
        }
        answer->text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
    // Takes its cancel handle before the request is moved into Send.
    CancelOnExit guard(request->cancel);
    auto sent = manager().http().Send(std::move(*request));
    platform::net::HttpResponse response = co_await sent;
    guard.Release();
    // Comes before the status check, because a transfer broken off by the callback could otherwise
    // pass for a network error and be repeated.
    if (answer->tooLarge) {
        Debug::LogError("RunPatch(" + TypeName() + "), the answer is larger than " + std::to_string(maxBytes) +
                        " bytes");
        manager().Halt(PatchHalt::UnreadableAnswer);
        co_return;
    }
    const std::string text = std::move(answer->text);
    Debug::Log("LoadResourceName:" + text);

    if (!response.IsSuccess()) {
        if (response.HasResponse() && response.statusCode == 403) {
            Debug::Log("网络拒绝");
            manager().Halt(PatchHalt::Refused);
            co_return;
        }
        Debug::Log(std::to_string(response.statusCode) + "网络");
        // Repeated without limit, but not at once: a server that fails fast
        // would otherwise be asked again in every frame.
        const double delay = m_retryDelay;
        // The pause in use was copied first, so the waits run 1, 2, 4, 8, 16, 30 and then stay at
        // 30 seconds.
        m_retryDelay = std::min(m_retryDelay * 2, kMaxRetryDelay);
        co_await engine::WaitForSeconds{delay};
        // Disposing the step stops this routine; a step that is no longer
        // current has nothing to ask for either way.
        if (manager().GetCurrentProceduer() != this) co_return;
        // A new routine takes over, so each attempt builds its request afresh through
        // CreateWebRequest.
        StartRoutine(RunPatch());
        co_return;
    }
    m_retryDelay = kFirstRetryDelay;

    auto code = ResultCodeText(text);
    if (!code) {
        Debug::LogError("RunPatch(" + TypeName() + "), " + code.error());
        manager().Halt(PatchHalt::UnreadableAnswer);
        co_return;
    }
    if (*code == "200") {
        // Overrides may throw on an answer they cannot parse; caught here, that becomes a logged
        // halt and does not escape from the coroutine.
        try {
            OnResponseSuccess(text);
        } catch (const std::exception& e) {
            Debug::LogError("RunPatch(" + TypeName() + "), " + e.what());
            manager().Halt(PatchHalt::UnreadableAnswer);
        }
    } else if (*code == "400") {
        Debug::LogWarning("RunPatch(" + TypeName() + "),参数异常");
        manager().Halt(PatchHalt::BadRequest);
    } else if (*code == "500") {
        Debug::LogWarning("RunPatch(" + TypeName() + "),服务器异常");
        manager().Halt(PatchHalt::ServerError);
    } else {
        manager().Halt(PatchHalt::UnexpectedResult);
    }
}

}  // namespace veyla
