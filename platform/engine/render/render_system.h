#pragma once
// RenderSystem: renders the cameras every frame and lets other libraries
// draw into camera renders.
//
// Every frame, in FramePhase::Render: every enabled camera on an active
// object that has a target texture renders (Camera::Render), in order of
// camera depth, then of enabling; then the after-render hooks run, in the
// order added (also in frames without any camera).
//
// One camera render (the full contract is at the top of render_context.h):
//   clear → opaque renderers (queue <= 2500, nearest first, depth write) →
//   passes record their draws → transparent stage (renderers of queue >
//   2500 and pass DrawQuads, by queue then farthest first, depth test, no
//   depth write) → pass DrawScreenQuads (overlay, in order).
// Triangles are drawn from both sides, except where the far side cannot
// show: a mesh whose triangles close a surface (Mesh::surface), drawn opaque
// (depth test and write) in one colour with alpha 1, untextured, with every
// vertex in front of the near plane, is drawn without the triangles that
// face away from the eye (each of their pixels is covered by a nearer one of
// the same colour).
// Canvases rendered by a camera are drawn by the UI library from a pass:
// it sets each canvas's plane distance as the sort distance and draws the
// canvas's images with DrawQuad.
//
// Passes are code, not state: like Resources registrations they survive
// Engine::Reset, so a library registers its pass once (e.g. from a
// namespace-scope constant or on first use). After-render hooks are state:
// Engine::Reset drops them.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>

namespace engine {

class Camera;
class RenderContext;

class RenderSystem {
public:
    using Pass = std::function<void(Camera&, RenderContext&)>;

    // Returns an id for RemovePass.
    static uint64_t AddPass(Pass pass);
    static void RemovePass(uint64_t id);

    // Runs `hook` once per frame after the cameras have rendered. Returns an
    // id for RemoveAfterRenderHook.
    static uint64_t AddAfterRenderHook(std::function<void()> hook);
    static void RemoveAfterRenderHook(uint64_t id);

    // What the Render phase runs: every camera, then the after-render hooks.
    static void RenderFrame();

    // Hooks the Render phase if it is not hooked yet (cameras and hooks call
    // it when they are enabled or added).
    static void EnsureInstalled();

    // Renders one camera into its target now (Camera::Render).
    static void RenderCamera(Camera& camera);
};

}  // namespace engine
