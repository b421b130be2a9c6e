#pragma once
// The panels of a camera-mode layout that the menu opens or the share view
// state shows:
//   "ToolPanel"       the annotation tool panel (ToolPanelView) along the
//                     bottom: "MarkTog" (opens "ToolList", the mark choices
//                     "Mark_Arrow" … "Mark_Point"), "ColorTog" (opens
//                     "ColorList", "Color_1" … "Color_6"), "FrozenBtn",
//                     "UndoBtn", "CleanBtn", "ExitBtn"; hidden at first. It
//                     slides down out of the screen when it exits.
//   "ShareToolPanel"  the picture controls: "RotateBtn", "CloseBtn";
//                     visible while a picture is shared.
// The icons are the sprites "UI/marks/<mark name>", "UI/tools/..." and
// "UI/share/..." (tools/orvel-icons).
//
// Thread rule: main thread only.

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace kavrin {

class CameraModelView;

// Builds both panels under `layout` and gives them to `view`.
void BuildCameraModePanels(engine::Transform* layout, CameraModelView* view);

}  // namespace kavrin
