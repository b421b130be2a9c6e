#pragma once
// The mode UI templates of the collaboration screen:
//   "prefabs/CameraModelUI" — the camera-mode window (CameraModelWindow) with
//       a portrait and a landscape layout ("Portrait", "Landscape"), each a
//       CameraModelView with its menu ("Menu": "ToolBtn", "ARBtn",
//       "VideoEncodeBtn", "ModelBtn", "InviteBtn", "UsersBtn" with the member
//       counter, "FolderBtn" with the file badge, "CaptureBtn",
//       "PickImageBtn"), the tool panel and picture controls
//       (camera_mode_panels.h), its call bar
//       ("CallBar": "Audio", "ExitBtn") and demo panel ("DemoPanel":
//       "ExitBtn"); under the window the camera zoom slider "ZoomSlider"
//       (hidden), the video quality dialog (when the media side registered
//       "UIPrefab/VideoEncodeDialog") and the mode dialog "ModelDialog"
//       ("Camera", "Whiteboard", "Cancel").
//   "prefabs/ShareModelUI" — the screen-sharing window (ShareModelWindow)
//       with its bar ("Bar": "Audio", "CaptureBtn", "ExitBtn").
// The windows' roots and layouts draw nothing and take no pointer events, so
// taps where the mode UI shows nothing reach the main image below it.
//
// Thread rule: main thread only. Call at start-up (registrations survive
// engine resets), after the media side registered its templates.

namespace kavrin {

void RegisterModeTemplates();

}  // namespace kavrin
