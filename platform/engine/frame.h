#pragma once
// The order of one engine frame.
//
// Every frame runs these phases in this order (Engine::Frame):
//
//   1. Clock     — the clock gives this frame's length; Time is updated.
//   2. Input     — injected touches, mouse and keys; the gesture recognizer.
//   3. Fixed     — zero or more fixed-rate steps (Time::fixedDeltaTime, 0.02 s):
//                  every enabled component's FixedUpdate.
//   4. Start     — Start of every component that became enabled and has not
//                  started yet (so Start always comes before its first Update).
//   5. Update    — every enabled component's Update, then the main-thread
//                  action queue (MainThread::Post) is drained.
//   6. Routines  — delayed calls (Invoke, Timers) that are due; routines waiting
//                  for the next frame, for a time, for a condition, or for a Task
//                  that completed.
//   7. Late      — every enabled component's LateUpdate.
//   8. Tween     — tweens advance.
//   9. Render    — every camera renders into its target; after-render hooks.
//  10. EndFrame  — routines waiting for the end of the frame.
//  11. Destroy   — objects passed to Destroy this frame are destroyed.
//  12. Scene     — a scene load requested this frame replaces the scene and the
//                  scene-loaded notification is raised.
//
// Systems that live outside the core (input, tween, render) hook into their
// phase with Engine::AddPhaseHook. Work added during a phase for the same phase
// (a component enabled in Update, a routine that waits for the next frame while
// being resumed) runs in the next frame.

namespace engine {

enum class FramePhase {
    Clock,
    Input,
    Fixed,
    Start,
    Update,
    Routines,
    Late,
    Tween,
    Render,
    EndFrame,
    Destroy,
    Scene,
};

}  // namespace engine
