#pragma once
// Utils: preparing a placed content object.
//
// ReplaceEditorStandardShader(object) logs "ReplaceEditorStandardShader:<name>！！！！"
// and re-binds materials made for another renderer: every material (of the
// mesh renderers in the active part of the hierarchy and of every renderer
// on the object itself) whose shader is "Standard" or
// "Hidden/InternalErrorShader" gets this renderer's "Standard" shader,
// keeping its render queue. Our rasterizer shades every shader alike, so
// the repair only makes such materials name the standard shader.
//
// CheckARObjectScripts(object) replaces an ARObject the object carries (and
// its ARObjectUtilities) by a fresh ARObject, so the object starts hidden
// and is shown with the other AR objects.
//
// Thread rule: main thread only.

#include "platform/engine/game_object.h"
#include "platform/engine/render/renderer.h"

namespace veyla::content {

class Utils {
  public:
    static void ReplaceEditorStandardShader(engine::GameObject* object);
    static void CheckARObjectScripts(engine::GameObject* object);
    // One renderer's repair; true when its material was re-bound.
    static bool RepairRenderer(engine::Renderer& renderer);
};

}  // namespace veyla::content
