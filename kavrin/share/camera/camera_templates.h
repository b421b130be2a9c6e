#pragma once
// The plain-camera controller templates of the sharer:
// "prefabs/NatDeviceCameraModel" (device camera, NatDeviceShareController)
// and "prefabs/WebCameraModel" (editor camera, WebCameraShareController).
//
// Both have the same arrangement, under the root that carries the
// controller and its operate-channel handler (ShareControllerMessage):
//
//   Main Camera   the main camera; the controller makes its screen-sized
//                 backTexture its target, which the RTC client pushes
//   MarkRoot      parent of the placed 3D marks and lines, in front of the
//                 canvas (marks lie 1.3 … 1.4 m beyond the near plane)
//   CameraCanvas  a canvas rendered by the main camera at kCanvasDistance:
//     Preview     raw image with the live camera picture, covering the
//                 screen at the picture's aspect (an aspect fitter), with
//                 the camera component (NatDeviceCamera / WebCamera) on it;
//                 black until the camera shows a picture
//     FrozenView  image showing the snapshot while frozen (frozenQuad),
//                 covering the whole screen; hidden
//   PointsCanvas  the points layer (share_stage.h): "PointsRoot" with the
//                 2D point markers, just beyond the near plane
//
// So the main camera renders the live preview, the marks and the points into the render
// target that leaves the device.
//
// Registrations survive engine resets; call once at start-up (repeating is
// harmless). Thread rule: main thread only.

namespace kavrin {

inline constexpr const char* kNatDeviceCameraModel = "prefabs/NatDeviceCameraModel";
inline constexpr const char* kWebCameraModel = "prefabs/WebCameraModel";
// How far in front of the main camera the camera canvas lies, metres.
inline constexpr float kCanvasDistance = 10.0f;

void RegisterCameraTemplates();

}  // namespace kavrin
