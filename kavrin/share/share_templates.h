#pragma once
// The templates of the sharing side: the mark models under "prefabs/tools/"
// (the nine numbered arrows "Arrow_1" … "Arrow_9", "LuoSiDao", "CeLiang",
// "Cha"; each a ToolComponent with AutoMarkSize and a collider, whose first
// child carries the renderer that takes the mark colour as "_EmissionColor";
// an arrow also shows its number on a badge that faces the camera), the 2D
// marker "prefabs/tools/Point", the AR sharers and the viewer
// "prefabs/Viewer".
//
// "prefabs/ARModel" (AR framework): "AR Session"; "AR Session Origin" with
// the plane manager, the hit tester, the controller (ShareController) and its
// operate-channel handler, the "AR Camera" (main camera: camera manager,
// background, pose driver; the snapshot quad before its far plane) and
// "MarkRoot"; the points layer; the "ARTipsUI" overlay.
// "prefabs/HuaWeiARModel" (handset AR engine): "HuaweiARSession" with the
// session manager; the "AR Camera" driven by the engine's background;
// "MarkRoot"; the points layer; the overlay; the controller
// (HuaweiARShareController) and its handler on the root.
//
// Registrations are code and survive engine resets; call once at start-up.
// Thread rule: main thread only.

namespace kavrin {

void RegisterShareTemplates();

}  // namespace kavrin
