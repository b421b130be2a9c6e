#pragma once
// CameraFeed: a running camera stream of the camera back end
// (camera_backend.h) — which camera, at what size and zoom — that copies every new camera frame into
// packed RGBA texels (row 0 at the bottom, texture.h) once per engine
// frame. The device camera and the engine camera texture are both built on
// it.
//
// Feeds are pumped at the start of every frame (the Input phase, before the
// Updates) while they are open; a feed closes when its owner drops it.
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/camera/camera_backend.h"

namespace platform::camera {

class CameraFeed {
  public:
    // `onFrame` runs after the texels changed (at the start of the frame).
    CameraFeed(std::shared_ptr<CameraBackend> backend, CameraFacing facing, int width, int height,
               std::function<void()> onFrame);
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    CameraFacing facing() const { return m_facing; }
    // Digital zoom: the picture's focal length is multiplied by it.
    float zoom() const { return m_zoom; }
    void SetZoom(float zoom) { m_zoom = zoom; }

    // Whether the feed copies frames.
    bool open() const { return m_open; }
    void Open();
    void Close();

    // width × height packed RGBA, the latest frame; empty before the first.
    const std::vector<std::uint32_t>& texels() const { return m_texels; }
    std::uint64_t frames() const { return m_frames; }  // frames copied so far
    double lastFrameTime() const { return m_lastTime; }

    // Copies a new frame when the camera has one (the pump calls this).
    void Pump();

  private:
    std::shared_ptr<CameraBackend> m_backend;
    CameraFacing m_facing;
    int m_width, m_height;
    float m_zoom = 1;
    std::function<void()> m_onFrame;
    bool m_open = false;
    std::uint64_t m_lastIndex = ~0ull;
    bool m_lastCovered = false;
    std::vector<std::uint32_t> m_texels;
    std::uint64_t m_frames = 0;
    double m_lastTime = 0;
};

}  // namespace platform::camera
