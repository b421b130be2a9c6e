#pragma once
// BaseProcedure: one step of the patch chain (patch_manager.h).
//
// The manager makes one procedure per type, calls OnInitialize when the step
// becomes current and starts its RunPatch routine; every frame it calls
// OnUpdate, and it passes focus changes to OnFocusChanged. Dispose is called
// when the step stops being current.
//
// A step owns the routines it starts (StartRoutine): they run on the
// manager's scene object, but they stop when the step is disposed (it stops
// being current, or is replaced) and when it is destroyed, so no routine of
// a step outlives it or goes on working for a step that is no longer
// current. Overrides of Dispose call BaseProcedure::Dispose.
//
// The request steps (names, records, region) share RunPatch: send the
// request made by CreateWebRequest, then
//   - HTTP 403: log "网络拒绝"; the chain stops;
//   - any other network or HTTP error: log the status followed by "网络" and
//     send again after a pause that starts at 1 s and doubles up to 30 s,
//     without limit (the pause goes back to 1 s after an answer);
//   - "resultCode" "200": OnResponseSuccess; "400" and "500": a warning, and
//     the chain stops; any other value: the chain stops silently.
// An answer that cannot be read stops the chain with an error in the log.
// How the chain stopped is recorded on the manager (PatchManager::halt).
//
// Thread rule: main thread only. Ownership: owned by the manager.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/routine.h"
#include "platform/net/http_request.h"
#include "veyla/patch/patch_process.h"

namespace veyla {

class PatchManager;

class BaseProcedure {
public:
    explicit BaseProcedure(PatchManager& manager) : m_manager(&manager) {}
    virtual ~BaseProcedure();
    BaseProcedure(const BaseProcedure&) = delete;
    BaseProcedure& operator=(const BaseProcedure&) = delete;

    // The procedure's base URL, taken from GetUrl() when it is made.
    std::string url;
    // Kept for callers that hang a handler on a step; the chain does not use it.
    std::function<void(const std::string&)> CallBack;

    virtual std::string GetUrl() const { return {}; }
    virtual PatchProcess GetType() const { return PatchProcess::None; }
    virtual void OnInitialize();
    virtual void OnInitEvent() {}
    virtual void OnRemoveEvent() {}
    // Stops the step's routines; overrides call it.
    virtual void Dispose();
    virtual void OnUpdate() {}
    virtual void OnFocusChanged(bool focus) { (void)focus; }
    virtual engine::Routine RunPatch();
    virtual std::optional<platform::net::HttpRequest> CreateWebRequest() { return std::nullopt; }
    // May throw when the answer cannot be read; RunPatch logs it and stops.
    virtual void OnResponseSuccess(const std::string& text) { (void)text; }

    // Starts `routine` on the manager as one of this step's routines.
    engine::Coroutine StartRoutine(engine::Routine routine);
    // Stops every routine of this step (also the calling one, which then
    // ends at its next suspension).
    void StopRoutines();
    // Routines of this step still running.
    size_t RunningRoutines() const;

    // The pause before the next repeat of a failed request, in seconds.
    double retryDelay() const { return m_retryDelay; }

    static constexpr double kFirstRetryDelay = 1.0;
    static constexpr double kMaxRetryDelay = 30.0;

protected:
    PatchManager& manager() const { return *m_manager; }
    std::string TypeName() const { return std::string(PatchProcessName(GetType())); }

private:
    PatchManager* m_manager;
    double m_retryDelay = kFirstRetryDelay;
    std::vector<engine::Coroutine> m_routines;
};

// Cancels an HTTP request when the routine that waits for it is stopped
// (its frame is destroyed) before the answer arrived.
class CancelOnExit {
public:
    explicit CancelOnExit(platform::net::HttpCancel cancel) : m_cancel(std::move(cancel)) {}
    ~CancelOnExit() {
        if (m_armed) m_cancel.Cancel();
    }
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;
    void Release() { m_armed = false; }

private:
    platform::net::HttpCancel m_cancel;
    bool m_armed = true;
};

}  // namespace veyla
